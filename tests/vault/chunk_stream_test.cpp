/*
 * Runs stream_chunks over real files and compares what lands on disk with a separately computed
 * result. The fixture writes the content to a source file, opens it, stages a destination in
 * "out", streams through the given transform and commits the staged file as "result". One test
 * covers sizes and lengths around chunk boundaries, the other a transform that fails midway.
 */
#include "vault/chunk_stream.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_dirs.hpp"

namespace dervalon::vault {
namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// Without a length the stream runs to the end of the file; with one it stops there, or at the end
// of the file if that comes first.
struct Case {
  std::uint64_t size;
  std::optional<std::uint64_t> length;
};

// Bytes that differ from chunk to chunk, so a chunk in the wrong place shows.
std::string source_bytes(std::uint64_t size) {
  std::string bytes(size, '\0');
  // The fixed, non-zero start value gives the same bytes on every run; this shift-and-XOR
  // generator would stay at zero forever if started there.
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<char>(x);
  }
  return bytes;
}

// The key repeats every 256 positions, so a shift by a whole mebibyte would not change it; the
// varied source bytes are what reveal swapped chunks.
std::uint8_t key_at(std::uint64_t position) { return static_cast<std::uint8_t>(position * 31 + 7); }

class ChunkStream : public ::testing::Test {
 protected:
  ChunkStream() { std::filesystem::create_directory(dirs.root() / "out"); }

  // Streams `size` bytes written to a file, with a transform that XORs each byte
  // with a key taken from its position in the stream and a four-byte trailer.
  std::expected<std::uint64_t, std::string> stream(const std::string& content,
                                                   std::optional<std::uint64_t> length,
                                                   const ChunkTransform& transform) {
    // Kept outside "out", so that folder holds nothing but what staging and committing put there.
    const auto source_path = dirs.root() / "source";
    test::write_file(source_path, content);
    fs::FileSystem& files = dirs.file_system();
    auto source = fs::adopt(files, files.open_file(fs::at_path, source_path.string(),
                                                   fs::Access::read, fs::Follow::yes));
    if (!source) return fs::text_of(source.error());
    auto staged = StagedFile::create(files, dirs.root() / "out");
    if (!staged) return fs::text_of(staged.error());
    // Holds pointers to locals of this function, all of which outlive the call.
    const ChunkStreamRequest request{
        .files = &files,
        .source = source->get(),
        .length = length,
        .destination = &*staged,
        .transform = transform,
        .trailer = [] {
          return std::expected<std::vector<std::uint8_t>, std::string>({'E', 'N', 'D', '!'});
        }};
    auto streamed = stream_chunks(request);
    // Returning before the commit lets the staged file go out of scope without ever getting its
    // final name.
    if (!streamed) return streamed;
    if (auto committed = staged->commit("result", 0600); !committed) {
      return fs::text_of(committed.error());
    }
    return streamed;
  }

  test::TempDirs dirs;
};

TEST_F(ChunkStream, EveryByteArrivesInOrderAndInPlace) {
  const Case cases[] = {
      {0, std::nullopt},
      {1, std::nullopt},
      {4095, std::nullopt},
      {4096 + 5, std::nullopt},
      {1 * mebibyte, std::nullopt},  // exactly one chunk
      {1 * mebibyte + 1, std::nullopt},
      {24 * mebibyte, std::nullopt},
      {28 * mebibyte + 3, std::nullopt},
      {10 * mebibyte, 6 * mebibyte + 7},  // a length that ends inside a chunk
      {8 * mebibyte, 8 * mebibyte},       // a length on a chunk boundary
      {5 * mebibyte + 9, 9 * mebibyte},   // the file ends before the length
  };
  const std::string content = source_bytes(28 * mebibyte + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    std::uint64_t position = 0;
    const auto streamed =
        stream(content.substr(0, c.size), c.length, [&](std::span<std::uint8_t> chunk) {
          // The counter runs across calls, so the result is right only if chunks are transformed
          // one at a time in stream order.
          for (std::uint8_t& byte : chunk) byte ^= key_at(position++);
          return std::expected<void, std::string>{};
        });
    ASSERT_TRUE(streamed) << streamed.error();
    // For 10 MiB with length 6 MiB + 7 this is 6 MiB + 7; for 5 MiB + 9 with length 9 MiB it is 5
    // MiB + 9. The trailer is not counted.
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
    // A plain comparison keeps megabytes of bytes out of the failure message.
    EXPECT_TRUE(written == expected);
  }
}

TEST_F(ChunkStream, AFailureIsPassedOnUnchangedAndNamesNoFile) {
  const std::string content = source_bytes(30 * mebibyte);
  int calls = 0;
  const auto streamed = stream(content, std::nullopt, [&](std::span<std::uint8_t>) {
    if (++calls == 3)
      return std::expected<void, std::string>(std::unexpected("Şifreleme başarısız"));
    return std::expected<void, std::string>{};
  });
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error(), "Şifreleme başarısız");
  // No chunk is transformed after the one that failed.
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(std::filesystem::is_empty(dirs.root() / "out"));
}

}  // namespace
}  // namespace dervalon::vault
