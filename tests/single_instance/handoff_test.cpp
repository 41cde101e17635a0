// The handoff payload, byte for byte, and the peer-uid check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/platform/linux/single_instance_guard.hpp"

namespace dervalon::shell {
namespace {

using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD, the replacement character. One stands for each rejected byte in the
// tables below, so every bad byte grows to three.
const std::string fffd = "\xEF\xBF\xBD";

// Each name is the identifier plus its own suffix, so lock and socket can share a folder without
// clashing.
TEST(InstanceNames, DerivedFromTheIdentifier) {
  EXPECT_EQ(instance_lock_name("app.kelo.workspace"), "app.kelo.workspace-sim.lock");
  EXPECT_EQ(instance_socket_name("app.kelo.workspace"), "app.kelo.workspace-siw.sock");
}

struct EncodeCase {
  const char* name;
  std::string cwd;
  std::vector<std::string> argv;
  // Counts the whole payload, separators and the closing NUL included.
  std::size_t limit;
  // Written as a std::string literal with the s suffix, since a plain literal would lose its
  // closing NUL on conversion.
  std::string bytes;
};

// An ill-formed cwd is dropped whole, while an ill-formed argument is repaired byte by byte.
// Arguments are cut at the first one that does not fit: "/c|prog|aaaaaaaaaa" plus NUL is 19 bytes,
// and "|bbbb" brings it to 24. With long_arg, the short "next" behind it is left out too.
TEST(EncodeHandoff, Table) {
  // As long as the whole limit, so it cannot fit once a separator and the NUL are added.
  const std::string long_arg(max_handoff_bytes, 'x');
  const std::vector<EncodeCase> cases = {
      {"plain",
       "/home/u",
       {"/usr/bin/dervalon", "--x"},
       max_handoff_bytes,
       "/home/u|/usr/bin/dervalon|--x\0"s},
      {"empty cwd", "", {"prog"}, max_handoff_bytes, "|prog\0"s},
      {"cwd not UTF-8 is sent empty", "/tmp/\xFF", {"prog"}, max_handoff_bytes, "|prog\0"s},
      {"cwd truncated UTF-8 is sent empty", "/tmp/\xC3", {"prog"}, max_handoff_bytes, "|prog\0"s},
      {"cwd with a surrogate is sent empty", "/\xED\xA0\x80", {"p"}, max_handoff_bytes, "|p\0"s},
      {"UTF-8 cwd kept",
       "/home/\xC3\xBC\xE2\x82\xAC",
       {"p"},
       max_handoff_bytes,
       "/home/\xC3\xBC\xE2\x82\xAC|p\0"s},
      {"bar in cwd and args sent as is",
       "/a|b",
       {"prog", "x|y"},
       max_handoff_bytes,
       "/a|b|prog|x|y\0"s},
      {"empty argument kept", "/w", {"prog", "", "z"}, max_handoff_bytes, "/w|prog||z\0"s},
      {"no arguments", "/w", {}, max_handoff_bytes, "/w|\0"s},
      {"ill-formed argument replaced",
       "/w",
       {"a\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80"},
       max_handoff_bytes,
       "/w|a" + fffd + "|" + fffd + fffd + fffd + "|" + fffd + fffd + fffd + fffd + "\0"s},
      {"NUL inside an argument replaced",
       "/w",
       {"a\0b"s},
       max_handoff_bytes,
       "/w|a" + fffd + "b\0"s},
      {"trailing arguments left out to fit",
       "/c",
       {"prog", "aaaaaaaaaa", "bbbb"},
       19,
       "/c|prog|aaaaaaaaaa\0"s},
      {"exactly at the limit",
       "/c",
       {"prog", "aaaaaaaaaa", "bbbb"},
       24,
       "/c|prog|aaaaaaaaaa|bbbb\0"s},
      {"oversized argument left out",
       "/c",
       {"prog", long_arg, "next"},
       max_handoff_bytes,
       "/c|prog\0"s},
      {"cwd alone too long", "/ccccc", {"p"}, 4, "|p\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode_handoff(c.cwd, c.argv, c.limit);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_LE(bytes.size(), c.limit);
    // The first NUL is also the last byte, which matters because decoding stops at the first one.
    EXPECT_EQ(bytes.find('\0'), bytes.size() - 1);
  }
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  // Holds nullopt when the input has no NUL, which marks an incomplete payload.
  std::optional<Handoff> handoff;
};

// Bars are not escaped, so an argument "a|b" comes back as two. "/w|" gives one empty argument,
// while a lone NUL gives none.
TEST(DecodeHandoff, Table) {
  // The literal split after \xFF keeps the following "a" from being read as another hex digit of
  // the escape.
  const std::vector<DecodeCase> cases = {
      {"plain", "/home/u|prog|--x\0"s, Handoff{"/home/u", {"prog", "--x"}}},
      {"empty cwd", "|prog\0"s, Handoff{"", {"prog"}}},
      {"argument with bars split apart", "/w|prog|a|b|c\0"s,
       Handoff{"/w", {"prog", "a", "b", "c"}}},
      {"empty pieces kept", "/w|prog||\0"s, Handoff{"/w", {"prog", "", ""}}},
      {"missing NUL", "/w|prog"s, std::nullopt},
      {"empty input", ""s, std::nullopt},
      {"bytes after the NUL ignored", "/w|prog\0junk|more\0"s, Handoff{"/w", {"prog"}}},
      {"only a NUL", "\0"s, Handoff{"", {}}},
      {"no arguments", "/w|\0"s, Handoff{"/w", {""}}},
      {"cwd not UTF-8 becomes empty", "/\xFF|prog\0"s, Handoff{"", {"prog"}}},
      {"ill-formed argument replaced",
       "/w|\xFF"
       "a\0"s,
       Handoff{"/w", {fffd + "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_handoff(c.bytes), c.handoff);
  }
}

// The round trip holds only for valid UTF-8 without bars or NULs and with at least one argument;
// an empty list would come back as one empty string.
TEST(DecodeHandoff, ReadsBackWhatWasEncoded) {
  const std::vector<Handoff> cases = {
      {"/home/u", {"/usr/bin/dervalon"}},
      {"", {"prog", "--flag", "file name with spaces"}},
      {"/srv/\xC3\xA7", {"prog", "\xE2\x82\xAC", ""}},
  };
  for (const auto& c : cases) {
    // A failed decode gives nullopt, which never equals a Handoff, so it fails here as well.
    EXPECT_EQ(decode_handoff(encode_handoff(c.cwd, c.args)), c);
  }
}

TEST(CurrentDir, IsTheWorkingDirectory) {
  char buffer[4096];
  // Stops the test on failure, before the unfilled buffer is read.
  ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(current_dir_for_handoff(), std::string(buffer));
}

struct UidCase {
  // Empty when the peer's uid could not be read.
  std::optional<uid_t> peer;
  uid_t own;
  bool allowed;
};

// Root gets no exception in either direction, and an unknown peer is refused even when the own uid
// is 0.
TEST(PeerUid, OnlyTheSameUserIsAllowed) {
  const std::vector<UidCase> cases = {
      {0, 0, true},
      {1000, 1000, true},
      {1000, 0, false},
      {0, 1000, false},
      {1001, 1000, false},
      {std::nullopt, 0, false},
      {std::nullopt, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer ? std::to_string(*c.peer) : "unknown");
    EXPECT_EQ(peer_uid_allowed(c.peer, c.own), c.allowed) << "own " << c.own;
  }
}

TEST(PeerUid, ReadFromAConnectedSocketOnly) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // This process made both ends, so the peer's uid is its own effective uid.
  EXPECT_EQ(socket_peer_uid(pair[0]), ::geteuid());
  ::close(pair[0]);
  ::close(pair[1]);

  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  // A pipe is not a socket and has no peer credentials, so the result is empty rather than some
  // default uid.
  EXPECT_EQ(socket_peer_uid(pipe_ends[0]), std::nullopt);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace dervalon::shell
