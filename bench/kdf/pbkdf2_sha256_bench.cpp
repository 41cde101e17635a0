// Times, in one run, the vault's key derivation (PBKDF2-HMAC-SHA256, 310,000 iterations,
// 32 bytes) on the fastest and on the portable path, OpenSSL's PKCS5_PBKDF2_HMAC on the same
// inputs, and the 620,000 SHA-256 block compressions the derivation consists of, through this
// library and through OpenSSL. A summary of the ratios follows the table.
//
// The summary uses each benchmark's CPU time per iteration (all of them run on one thread), the
// fastest of all repetitions (--benchmark_repetitions=N): the figure least disturbed by other
// work on the machine.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vault/kdf/pbkdf2_sha256.hpp"

namespace {

namespace kdf = dervalon::vault::kdf;

constexpr std::uint32_t vault_iterations = 310000;
constexpr std::size_t vault_key_length = 32;
// Every iteration is two compressions.
constexpr std::size_t derivation_compressions = 2 * std::size_t{vault_iterations};
// The compressions are timed over a buffer small enough to stay in the first-level caches,
// passed repeatedly, so that memory speed does not enter the figure.
constexpr std::size_t blocks_per_pass = 500;
constexpr std::size_t passes = derivation_compressions / blocks_per_pass;
static_assert(blocks_per_pass * passes == derivation_compressions);

const std::vector<std::uint8_t>& password() {
  static const std::string text = "correct horse battery staple";
  static const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return bytes;
}

const std::vector<std::uint8_t>& salt() {
  static const std::vector<std::uint8_t> bytes = {0x8c, 0x1f, 0x52, 0xe0, 0x3a, 0x77, 0xd4, 0x09,
                                                  0x6b, 0xb2, 0x15, 0xc8, 0x40, 0x9e, 0x2d, 0xf1};
  return bytes;
}

const std::vector<std::uint8_t>& blocks() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(blocks_per_pass * 64);
    std::mt19937 random(12345);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
  }();
  return bytes;
}

const char* backend_name(kdf::Sha256Backend backend) {
  return backend == kdf::Sha256Backend::sha_ni ? "sha_ni" : "portable";
}

void derive(benchmark::State& state, kdf::Sha256Backend backend) {
  std::array<std::uint8_t, vault_key_length> key{};
  for (auto _ : state) {
    kdf::pbkdf2_hmac_sha256(backend, password(), salt(), vault_iterations, key);
    benchmark::DoNotOptimize(key.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(backend_name(backend));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(derivation_compressions));
}

void BM_derive_fastest(benchmark::State& state) { derive(state, kdf::fastest_backend()); }
void BM_derive_portable(benchmark::State& state) { derive(state, kdf::Sha256Backend::portable); }

void BM_openssl_pbkdf2(benchmark::State& state) {
  std::array<std::uint8_t, vault_key_length> key{};
  for (auto _ : state) {
    const int ok = PKCS5_PBKDF2_HMAC(
        reinterpret_cast<const char*>(password().data()), static_cast<int>(password().size()),
        salt().data(), static_cast<int>(salt().size()), static_cast<int>(vault_iterations),
        EVP_sha256(), static_cast<int>(key.size()), key.data());
    if (ok != 1) {
      state.SkipWithError("PKCS5_PBKDF2_HMAC failed");
      break;
    }
    benchmark::DoNotOptimize(key.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(derivation_compressions));
}

void compress(benchmark::State& state, kdf::Sha256Backend backend) {
  std::array<std::uint32_t, 8> h{};
  for (auto _ : state) {
    std::copy(std::begin(kdf::sha256_initial_state), std::end(kdf::sha256_initial_state),
              h.begin());
    for (std::size_t pass = 0; pass < passes; ++pass) {
      kdf::compress_blocks(backend, h, blocks());
    }
    benchmark::DoNotOptimize(h.data());
  }
  state.SetLabel(backend_name(backend));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(derivation_compressions));
}

void BM_compress_fastest(benchmark::State& state) { compress(state, kdf::fastest_backend()); }
void BM_compress_portable(benchmark::State& state) {
  compress(state, kdf::Sha256Backend::portable);
}

// OpenSSL's compression through its digest interface: the same cache-resident blocks fed
// repeatedly, so that SHA-256's own block function does the work (one extra padding block at
// the end).
void BM_openssl_sha256_blocks(benchmark::State& state) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::array<std::uint8_t, 32> digest{};
  for (auto _ : state) {
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    for (std::size_t pass = 0; ok && pass < passes; ++pass) {
      ok = EVP_DigestUpdate(ctx, blocks().data(), blocks().size()) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), nullptr) == 1;
    if (!ok) {
      state.SkipWithError("EVP digest failed");
      break;
    }
    benchmark::DoNotOptimize(digest.data());
  }
  EVP_MD_CTX_free(ctx);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(derivation_compressions));
}

// OpenSSL's one-block compression, called once per block (deprecated since OpenSSL 3.0 but
// still exported; the nearest thing to a bare compression call it offers).
void BM_openssl_sha256_transform(benchmark::State& state) {
  SHA256_CTX ctx{};
  const std::uint8_t* data = blocks().data();
  for (auto _ : state) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA256_Init(&ctx);
    for (std::size_t pass = 0; pass < passes; ++pass) {
      for (std::size_t b = 0; b < blocks_per_pass; ++b) {
        SHA256_Transform(&ctx, data + 64 * b);
      }
    }
#pragma GCC diagnostic pop
    benchmark::DoNotOptimize(&ctx);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(derivation_compressions));
}

BENCHMARK(BM_derive_fastest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_derive_portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_openssl_pbkdf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compress_fastest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compress_portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_openssl_sha256_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_openssl_sha256_transform)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps the fastest CPU time per iteration of each benchmark for
// the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
        continue;
      }
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      auto [it, inserted] = m_best.try_emplace(run.run_name.function_name, seconds);
      if (!inserted && seconds < it->second) it->second = seconds;
    }
  }

  [[nodiscard]] double best(const std::string& name) const {
    const auto it = m_best.find(name);
    return it == m_best.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
  }

 private:
  std::map<std::string, double> m_best;
};

void print_ratio(const char* what, double numerator, double denominator, const char* target) {
  std::printf("  %-58s %6.3f   %s\n", what, numerator / denominator, target);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double derive_fast = reporter.best("BM_derive_fastest");
  const double derive_portable = reporter.best("BM_derive_portable");
  const double openssl_pbkdf2 = reporter.best("BM_openssl_pbkdf2");
  const double compress_fast = reporter.best("BM_compress_fastest");
  const double compress_portable = reporter.best("BM_compress_portable");
  const double openssl_blocks = reporter.best("BM_openssl_sha256_blocks");
  const double openssl_transform = reporter.best("BM_openssl_sha256_transform");

  std::printf(
      "\nSummary (CPU time, fastest repetition; %u iterations = %zu compressions, %zu-byte key)\n",
      vault_iterations, derivation_compressions, vault_key_length);
  std::printf("  fastest backend here: %s\n", backend_name(kdf::fastest_backend()));
  std::printf("  derivation, fastest path      %9.2f ms\n", derive_fast * 1e3);
  std::printf("  derivation, portable path     %9.2f ms\n", derive_portable * 1e3);
  std::printf("  OpenSSL PKCS5_PBKDF2_HMAC     %9.2f ms\n", openssl_pbkdf2 * 1e3);
  std::printf("  compressions, fastest own     %9.2f ms\n", compress_fast * 1e3);
  std::printf("  compressions, portable own    %9.2f ms\n", compress_portable * 1e3);
  std::printf("  compressions, OpenSSL EVP     %9.2f ms\n", openssl_blocks * 1e3);
  std::printf("  compressions, OpenSSL SHA256_Transform %9.2f ms\n", openssl_transform * 1e3);
  std::printf("Ratios\n");
  print_ratio("derivation (fastest) / own compressions (fastest)", derive_fast, compress_fast,
              "target <= 1.15");
  print_ratio("derivation (fastest) / OpenSSL compressions (EVP)", derive_fast, openssl_blocks, "");
  print_ratio("OpenSSL PBKDF2 / derivation (fastest)", openssl_pbkdf2, derive_fast,
              "target >= 2.3");
  print_ratio("derivation (portable) / own compressions (portable)", derive_portable,
              compress_portable, "");
  print_ratio("OpenSSL PBKDF2 / derivation (portable)", openssl_pbkdf2, derive_portable, "");
  if (kdf::fastest_backend() != kdf::Sha256Backend::sha_ni) {
    std::printf("  note: no SHA extensions here; the targets apply to processors that have them\n");
  }
  return 0;
}
