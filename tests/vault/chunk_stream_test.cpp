#include "vault/chunk_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/temp_dirs.hpp"
#include "vault/async_chunk_stream.hpp"
#include "vault/file_descriptor.hpp"

namespace dervalon::vault {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

enum class Path { plain, async };

struct Case {
  std::uint64_t size;
  std::optional<std::uint64_t> length;
};

// Bytes that differ from chunk to chunk, so a chunk in the wrong place shows.
std::string source_bytes(std::uint64_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<char>(x);
  }
  return bytes;
}

std::uint8_t key_at(std::uint64_t position) { return static_cast<std::uint8_t>(position * 31 + 7); }

class ChunkStream : public ::testing::TestWithParam<Path> {
 protected:
  ChunkStream() { std::filesystem::create_directory(dirs.root() / "out"); }

  // Streams `size` bytes written to a file, with a transform that XORs each byte
  // with a key taken from its position in the stream and a four-byte trailer.
  std::expected<std::uint64_t, std::string> stream(const std::string& content,
                                                   std::optional<std::uint64_t> length,
                                                   const ChunkTransform& transform) {
    const auto source_path = dirs.root() / "source";
    test::write_file(source_path, content);
    const FileDescriptor source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
    auto staged = StagedFile::create(dirs.root() / "out");
    if (!staged) return std::unexpected(staged.error());
    const ChunkStreamRequest request{
        .source_fd = source.get(),
        .length = length,
        .destination = &*staged,
        .transform = transform,
        .trailer = [] {
          return std::expected<std::vector<std::uint8_t>, std::string>({'E', 'N', 'D', '!'});
        }};
    std::expected<std::uint64_t, std::string> streamed;
    if (GetParam() == Path::plain) {
      detail::force_plain_streaming(true);
      streamed = stream_chunks(request);
      detail::force_plain_streaming(false);
    } else {
      auto async = detail::stream_chunks_async(request);
      if (!async) {
        skipped = true;
        return std::unexpected(std::string("not available here"));
      }
      streamed = std::move(*async);
    }
    if (!streamed) return streamed;
    if (auto committed = staged->commit("result", 0600); !committed) {
      return std::unexpected(committed.error());
    }
    return streamed;
  }

  test::TempDirs dirs;
  bool skipped = false;  // the asynchronous path declined this system
};

TEST_P(ChunkStream, EveryByteArrivesInOrderAndInPlace) {
  const Case cases[] = {
      {0, std::nullopt},
      {1, std::nullopt},
      {4095, std::nullopt},
      {4096 + 5, std::nullopt},
      {4 * MiB, std::nullopt},  // exactly one chunk of the asynchronous path
      {4 * MiB + 1, std::nullopt},
      {24 * MiB, std::nullopt},      // every buffer used once
      {28 * MiB + 3, std::nullopt},  // buffers reused
      {10 * MiB, 6 * MiB + 7},       // a length that ends inside a chunk
      {8 * MiB, 8 * MiB},            // a length on a chunk boundary
      {5 * MiB + 9, 9 * MiB},        // the file ends before the length
  };
  const std::string content = source_bytes(28 * MiB + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    std::uint64_t position = 0;
    const auto streamed =
        stream(content.substr(0, c.size), c.length, [&](std::span<std::uint8_t> chunk) {
          for (std::uint8_t& byte : chunk) byte ^= key_at(position++);
          return std::expected<void, std::string>{};
        });
    if (skipped) GTEST_SKIP() << "no io_uring or direct writes for the temporary folder";
    ASSERT_TRUE(streamed) << streamed.error();
    const std::uint64_t expected_count = std::min(c.size, c.length.value_or(c.size));
    EXPECT_EQ(*streamed, expected_count);
    EXPECT_EQ(position, expected_count);

    std::string expected = content.substr(0, expected_count);
    for (std::uint64_t i = 0; i < expected.size(); ++i) {
      expected[i] = static_cast<char>(static_cast<std::uint8_t>(expected[i]) ^ key_at(i));
    }
    expected += "END!";
    const std::string written = test::read_file(dirs.root() / "out" / "result");
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
}

TEST_P(ChunkStream, AFailureIsPassedOnUnchangedAndNamesNoFile) {
  const std::string content = source_bytes(30 * MiB);
  int calls = 0;
  const auto streamed = stream(content, std::nullopt, [&](std::span<std::uint8_t>) {
    if (++calls == 3)
      return std::expected<void, std::string>(std::unexpected("Şifreleme başarısız"));
    return std::expected<void, std::string>{};
  });
  if (skipped) GTEST_SKIP() << "no io_uring or direct writes for the temporary folder";
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error(), "Şifreleme başarısız");
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(std::filesystem::is_empty(dirs.root() / "out"));
}

// Direct writes refused with EINVAL, as by a file system that takes O_DIRECT
// opens but not the writes: every one already in flight comes back refused.
int refused_direct_writes = 0;
int refuse_direct_writes(bool direct, int result) {
  if (!direct) return result;
  ++refused_direct_writes;
  return -EINVAL;
}

TEST_P(ChunkStream, DirectWritesRefusedInFlightGoThroughThePageCache) {
  if (GetParam() == Path::plain) GTEST_SKIP() << "only the asynchronous path writes directly";
  const std::string content = source_bytes(28 * MiB + 3);
  refused_direct_writes = 0;
  detail::set_write_completion_filter(refuse_direct_writes);
  const auto streamed = stream(content, std::nullopt, [](std::span<std::uint8_t>) {
    return std::expected<void, std::string>{};
  });
  detail::set_write_completion_filter(nullptr);
  if (skipped) GTEST_SKIP() << "no io_uring or direct writes for the temporary folder";
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_GT(refused_direct_writes, 1);
  EXPECT_TRUE(test::read_file(dirs.root() / "out" / "result") == content + "END!");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ChunkStream, ::testing::Values(Path::plain, Path::async),
                         [](const ::testing::TestParamInfo<Path>& param_info) {
                           return std::string(param_info.param == Path::plain ? "Plain" : "Async");
                         });

}  // namespace
}  // namespace dervalon::vault
