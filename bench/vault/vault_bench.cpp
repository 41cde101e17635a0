// Large-document throughput and peak memory of the vault, measured on the real
// dervalon-cli: importing and exporting a 1 GiB document, against
// `openssl dgst -sha256` of the same file (the digest that an import computes
// anyway) and, for reference, `gpg --symmetric`.
//
// Every case runs a child process, so its peak resident memory (ru_maxrss from
// wait4) is the program's own. A summary of ratios and peaks follows the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 2^30 bytes, an exact multiple of the 1 MiB block that make_document writes, so the file comes
// out at exactly this length in 1024 writes. It also serves as the byte count behind the
// throughput figures.
constexpr std::uint64_t document_size = std::uint64_t{1} << 30;
constexpr const char* passphrase = "benchmark passphrase";

struct Measurement {
  // Starts far above any real time, so the first run always replaces it when the minimum is taken.
  double seconds = 1e300;  // fastest run
  double peak_mib = 0;     // largest peak over the runs
};
// Keyed by case name; the summary in main looks entries up by the same strings, so a name changed
// in one place must change in the other. Being a std::map, it also prints in name order.
std::map<std::string, Measurement> measurements;

fs::path work_dir;
// Set by BM_Import and read by BM_Export, so the import has to run first.
std::string record_id;

struct RunResult {
  int exit_code;
  double seconds;
  double peak_mib;
};

// Runs argv with `input` on standard input and standard output into `out_path`.
RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const fs::path& out_path = "/dev/null") {
  const fs::path in_path = work_dir / "stdin.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child opens it.
  std::ofstream(in_path) << input;
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A child ended by a signal gives -1, and one whose program could not be started gives 127, so
  // both count as failures in record. Linux reports ru_maxrss in KiB: 524288 becomes 512 MiB.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Returns before touching `measurements` when the run failed, so a failed run never counts as the
// fastest.
void record(benchmark::State& state, const std::string& name, const RunResult& result) {
  if (result.exit_code != 0) {
    state.SkipWithError((name + " failed").c_str());
    return;
  }
  state.SetIterationTime(result.seconds);
  state.counters["peak_MiB"] = result.peak_mib;
  auto& m = measurements[name];
  m.seconds = std::min(m.seconds, result.seconds);
  m.peak_mib = std::max(m.peak_mib, result.peak_mib);
}

fs::path document() { return work_dir / "document.bin"; }

void BM_OpensslDigest(benchmark::State& state) {
  for (auto _ : state) {
    record(state, "openssl dgst -sha256",
           run({"openssl", "dgst", "-sha256", document().string()}, ""));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document_size));
}

void BM_Import(benchmark::State& state) {
  for (auto _ : state) {
    const auto reply = work_dir / "import.json";
    const auto result = run(
        {DERVALON_CLI, "vault_import_file"},
        R"({"path":")" + document().string() + R"(","passphrase":")" + passphrase + "\"}", reply);
    record(state, "dervalon import", result);
    std::ifstream in(reply);
    // The id is cut out by position: 7 characters are skipped, the length of {"id":" at the start
    // of the reply, and the next 36 are taken. A reply of 43 characters or fewer yields an empty
    // id.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Keep the first record for the export benchmark; delete the others.
    const std::string id = text.size() > 43 ? text.substr(7, 36) : "";
    // If an import gave no id, record_id stays empty and the next repetition's record is kept
    // instead.
    if (record_id.empty()) {
      record_id = id;
    } else {
      // Runs outside the measured time, and keeps the repetitions from piling up 1 GiB records in
      // the vault.
      run({DERVALON_CLI, "vault_delete"}, R"({"id":")" + id + "\"}");
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document_size));
}

void BM_Export(benchmark::State& state) {
  // The repetitions all export to this folder, which is why the request sets overwrite.
  fs::create_directories(work_dir / "out");
  for (auto _ : state) {
    record(state, "dervalon export",
           run({DERVALON_CLI, "vault_export_file"},
               R"({"id":")" + record_id + R"(","passphrase":")" + passphrase +
                   R"(","destinationDir":")" + (work_dir / "out").string() +
                   R"(","overwrite":true})"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document_size));
}

// gpg leaves its output in the page cache, while an import has its sealed file on
// the disk before it names it. So each run is also reported with the time that an
// fsync of gpg's output takes afterwards.
void BM_GpgSymmetric(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path output = work_dir / "gpg.out";
    RunResult result =
        run({"gpg", "--batch", "--yes", "--quiet", "--homedir", (work_dir / "gnupg").string(),
             "--pinentry-mode", "loopback", "--passphrase-fd", "0", "--symmetric", "--cipher-algo",
             "AES256", "-z", "0", "-o", output.string(), document().string()},
            passphrase);
    // Must come before the fsync time is added to result.seconds below, so that this entry holds
    // gpg's time alone.
    record(state, "gpg --symmetric", result);
    const auto started = std::chrono::steady_clock::now();
    // A read-only descriptor is enough: fsync writes out the file's dirty pages whichever process
    // wrote them.
    const int fd = ::open(output.c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) result.exit_code = 1;
    result.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Goes into the summary only; the time reported to the benchmark library stays the one without
    // fsync.
    auto& m = measurements["gpg --symmetric + fsync"];
    m.seconds = std::min(m.seconds, result.seconds);
    m.peak_mib = std::max(m.peak_mib, result.peak_mib);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document_size));
}

BENCHMARK(BM_OpensslDigest)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
// Registered ahead of BM_Export because benchmarks run in registration order by default. Each
// repetition calls the function anew for a single iteration, timed by what record passes to
// SetIterationTime.
BENCHMARK(BM_Import)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpgSymmetric)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond);

void make_document() {
  std::vector<char> block(1 << 20);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  std::ofstream out(document(), std::ios::binary);
  for (std::uint64_t written = 0; written < document_size; written += block.size()) {
    // The generator's state carries over from block to block, so the blocks differ and the content
    // barely compresses. The seed must not be zero, or every byte would be zero.
    for (auto& byte : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      byte = static_cast<char>(x);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/dervalon-bench-XXXXXX";
  work_dir = ::mkdtemp(pattern);
  fs::create_directories(work_dir / "home");
  fs::create_directories(work_dir / "run");
  fs::create_directories(work_dir / "gnupg");
  fs::permissions(work_dir / "run", fs::perms::owner_all);
  // gpg warns about a home directory that others can access.
  fs::permissions(work_dir / "gnupg", fs::perms::owner_all);
  ::setenv("HOME", (work_dir / "home").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (work_dir / "run").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  // Needs work_dir, and has to finish before the benchmarks read the document.
  make_document();

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The divisor of every ratio below, so its own row shows 1.00. The reference stays valid even if
  // later lookups add entries to the map.
  const auto& digest = measurements["openssl dgst -sha256"];
  std::printf("\nSummary (fastest run, 1 GiB document, peak resident memory of the process)\n");
  for (const auto& [name, m] : measurements) {
    std::printf("  %-22s %8.3f s  %6.2f x openssl dgst  peak %7.1f MiB\n", name.c_str(), m.seconds,
                m.seconds / digest.seconds, m.peak_mib);
  }
  // No entry exists when every gpg run failed or the case was filtered out, and then the
  // comparison is left out.
  if (measurements.contains("gpg --symmetric")) {
    const double import_seconds = measurements["dervalon import"].seconds;
    std::printf("  import / gpg --symmetric: %.2f\n",
                import_seconds / measurements["gpg --symmetric"].seconds);
    std::printf("  import / gpg --symmetric + fsync of its output: %.2f\n",
                import_seconds / measurements["gpg --symmetric + fsync"].seconds);
  }
  // With an error_code, a failed cleanup does not throw and the summary's exit status stands.
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
  return 0;
}
