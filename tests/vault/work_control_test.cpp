// Progress and cancellation of import and export, on both streaming paths.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "support/temp_dirs.hpp"
#include "vault/operations.hpp"

namespace dervalon::vault {
namespace {

constexpr const char* passphrase = "uzun bir parola";

std::string document_of(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
  return content;
}

class WorkControlTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  std::filesystem::path write_document() {
    auto path = dirs.root() / "belge.bin";
    test::write_file(path, document_of(GetParam()));
    return path;
  }
  test::TempDirs dirs;
};

TEST_P(WorkControlTest, ProgressClimbsToTheTotal) {
  const auto path = write_document();
  std::vector<std::uint64_t> seen;
  WorkControl control{.progress =
                          [&](std::uint64_t done, std::uint64_t total) {
                            EXPECT_EQ(total, GetParam());
                            seen.push_back(done);
                          },
                      .cancelled = nullptr,
                      .leftover_waiting = {}};
  auto record = vault_import_file(dirs, path.string(), passphrase, control);
  ASSERT_TRUE(record) << record.error();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), GetParam());

  seen.clear();
  const auto out = dirs.root() / "dışa";
  std::filesystem::create_directory(out);
  auto exported =
      vault_export_file(dirs, record->id, passphrase, out.string(), ExistingFile::refuse, control);
  ASSERT_TRUE(exported) << exported.error();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), GetParam());
  // The reply is UTF-8 text; a plain string would be read in the ANSI code page on Windows.
  EXPECT_EQ(test::read_file(base::path_from_utf8(*exported)), document_of(GetParam()));
}

TEST_P(WorkControlTest, ACancelledImportOrExportLeavesNothing) {
  const auto path = write_document();
  // Cancelled as soon as the first chunk is done, as a user's click would be; a
  // document of one chunk is cancelled before it starts.
  const bool one_chunk = GetParam() < (std::size_t{1} << 20);
  std::atomic<bool> cancelled{one_chunk};
  WorkControl control{.progress = [&](std::uint64_t, std::uint64_t) { cancelled = true; },
                      .cancelled = &cancelled,
                      .leftover_waiting = {}};
  auto refused = vault_import_file(dirs, path.string(), passphrase, control);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), cancelled_text);
  auto listed = vault_list(dirs);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  for (const auto& name : test::vault_files(dirs.vault())) {
    EXPECT_FALSE(name.ends_with(".vault")) << name;
  }

  auto record = vault_import_file(dirs, path.string(), passphrase);
  ASSERT_TRUE(record) << record.error();
  const auto out = dirs.root() / "dışa";
  std::filesystem::create_directory(out);
  const auto existing = out / "belge.bin";
  test::write_file(existing, "önceki içerik");
  cancelled = one_chunk;
  auto stopped =
      vault_export_file(dirs, record->id, passphrase, out.string(), ExistingFile::replace, control);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), cancelled_text);
  EXPECT_EQ(test::list_folder(out), std::vector<std::string>{"belge.bin"});
  EXPECT_EQ(test::read_file(existing), "önceki içerik");
}

// One chunk of the plain path, several chunks of it, and the asynchronous path.
INSTANTIATE_TEST_SUITE_P(Sizes, WorkControlTest,
                         ::testing::Values(std::size_t{1000}, std::size_t{3} << 20,
                                           std::size_t{40} << 20));

}  // namespace
}  // namespace dervalon::vault
