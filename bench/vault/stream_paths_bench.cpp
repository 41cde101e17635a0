// The plain path of large documents (one 1 MiB buffer, writes through the page
// cache) against the asynchronous one (io_uring, six 4 MiB buffers, direct
// writes), for imports and exports of 16 MiB, 64 MiB, 256 MiB and 1 GiB.
//
// Runs are paired and alternate: each round runs both paths back to back, the
// order swapped every round, so that a change in the machine's load or in the
// disk's state falls on both alike. The summary gives, per size and operation,
// the median of the per-round ratios async / plain (below 1: async is faster)
// and their range.
//
//   dervalon_stream_paths_bench [rounds]   (default 5)
//   DERVALON_BENCH_DIR: folder for the documents (default: the current folder;
//   it must be on a disk, not a file system kept in memory)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vault/chunk_stream.hpp"
#include "vault/operations.hpp"

namespace {

namespace fs = std::filesystem;
using dervalon::vault::detail::force_plain_streaming;

constexpr const char* passphrase = "benchmark passphrase";

class BenchDirs final : public dervalon::vault::AppDirs {
 public:
  explicit BenchDirs(fs::path root) : m_root(std::move(root)) {}
  std::expected<fs::path, std::string> data_dir() const override { return m_root / "data"; }
  std::expected<fs::path, std::string> runtime_dir() const override { return m_root / "run"; }

 private:
  fs::path m_root;
};

void write_document(const fs::path& path, std::uint64_t size) {
  std::vector<char> block(std::size_t{1} << 20);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& byte : block) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<char>(x);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t written = 0; written < size; written += block.size()) {
    block[0] = static_cast<char>(written >> 20);  // no two blocks alike
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

template <typename Work>
double seconds_of(Work work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

struct PathTimes {
  double import_seconds = 0;
  double export_seconds = 0;
};

// One import and one export of `document` on the path chosen, the record
// deleted afterwards.
PathTimes run_path(const BenchDirs& dirs, const fs::path& document, const fs::path& out,
                   bool plain) {
  force_plain_streaming(plain);
  PathTimes times;
  std::expected<dervalon::vault::VaultMeta, std::string> record;
  times.import_seconds =
      seconds_of([&] { record = dervalon::vault::vault_import_file(dirs, document, passphrase); });
  if (!record) {
    std::fprintf(stderr, "import failed: %s\n", record.error().c_str());
    std::exit(1);
  }
  std::expected<std::string, std::string> exported;
  times.export_seconds = seconds_of(
      [&] { exported = dervalon::vault::vault_export_file(dirs, record->id, passphrase, out); });
  if (!exported) {
    std::fprintf(stderr, "export failed: %s\n", exported.error().c_str());
    std::exit(1);
  }
  fs::remove(*exported);
  (void)dervalon::vault::vault_delete(dirs, record->id);
  return times;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* bench_dir = std::getenv("DERVALON_BENCH_DIR");
  const fs::path root = fs::absolute(bench_dir != nullptr ? bench_dir : ".") / "stream-paths-bench";
  fs::remove_all(root);
  for (const char* folder : {"data", "run", "out"}) fs::create_directories(root / folder);
  fs::permissions(root / "run", fs::perms::owner_all);
  const BenchDirs dirs(root);

  std::printf("%-8s %-6s %5s %10s %10s %8s\n", "size", "what", "round", "plain s", "async s",
              "ratio");
  struct Row {
    std::string size;
    std::string what;
    double median_ratio;
    double low;
    double high;
    double plain_median;
    double async_median;
  };
  std::vector<Row> rows;
  for (const std::uint64_t mib : {16u, 64u, 256u, 1024u}) {
    const fs::path document = root / "document.bin";
    write_document(document, std::uint64_t{mib} << 20);
    const std::string size = mib < 1024 ? std::to_string(mib) + " MiB" : "1 GiB";
    std::vector<double> import_ratios, export_ratios, plain_imports, async_imports, plain_exports,
        async_exports;
    (void)run_path(dirs, document, root / "out", true);  // warm the page cache and the disk
    for (int round = 0; round < rounds; ++round) {
      PathTimes plain;
      PathTimes async;
      if (round % 2 == 0) {
        plain = run_path(dirs, document, root / "out", true);
        async = run_path(dirs, document, root / "out", false);
      } else {
        async = run_path(dirs, document, root / "out", false);
        plain = run_path(dirs, document, root / "out", true);
      }
      import_ratios.push_back(async.import_seconds / plain.import_seconds);
      export_ratios.push_back(async.export_seconds / plain.export_seconds);
      plain_imports.push_back(plain.import_seconds);
      async_imports.push_back(async.import_seconds);
      plain_exports.push_back(plain.export_seconds);
      async_exports.push_back(async.export_seconds);
      std::printf("%-8s %-6s %5d %10.3f %10.3f %8.2f\n", size.c_str(), "import", round + 1,
                  plain.import_seconds, async.import_seconds, import_ratios.back());
      std::printf("%-8s %-6s %5d %10.3f %10.3f %8.2f\n", size.c_str(), "export", round + 1,
                  plain.export_seconds, async.export_seconds, export_ratios.back());
      std::fflush(stdout);
    }
    const auto range = [](const std::vector<double>& v) {
      return std::pair{*std::min_element(v.begin(), v.end()),
                       *std::max_element(v.begin(), v.end())};
    };
    rows.push_back({size, "import", median(import_ratios), range(import_ratios).first,
                    range(import_ratios).second, median(plain_imports), median(async_imports)});
    rows.push_back({size, "export", median(export_ratios), range(export_ratios).first,
                    range(export_ratios).second, median(plain_exports), median(async_exports)});
    fs::remove(document);
  }
  force_plain_streaming(false);

  std::printf("\nSummary (%d paired rounds; ratio = async / plain, below 1: async faster)\n",
              rounds);
  std::printf("%-8s %-6s %12s %12s %14s %16s\n", "size", "what", "plain med s", "async med s",
              "median ratio", "ratio range");
  for (const Row& row : rows) {
    std::printf("%-8s %-6s %12.3f %12.3f %14.2f %9.2f–%.2f\n", row.size.c_str(), row.what.c_str(),
                row.plain_median, row.async_median, row.median_ratio, row.low, row.high);
  }
  fs::remove_all(root);
  return 0;
}
