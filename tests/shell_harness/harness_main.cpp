// The harness's entry: a private home for WebKit, Mesa and GStreamer caches.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/address_recorder.hpp"
#include "support/temp_dirs.hpp"

// A failure to make the private home ends the test program at once, as it should.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  // WebKit, Mesa and GStreamer write caches under the XDG folders: keep them private.
  static dervalon::test::TempDirs home;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(name, home.root().c_str(), 1);
  }
  // Addresses handed to the system's default handler are recorded, not opened.
  dervalon::test::install_address_recorder(home.root());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
