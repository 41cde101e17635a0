// The vault's commands at scale: vault_list, vault_import_file, vault_export_file
// and vault_delete of the real dervalon-cli on vaults of 10, 1,000, 10,000 and
// 100,000 records, each command a child process (its wall time and peak resident
// memory from wait4), and the time to read and write each index once through the
// vault's functions in a process of its own (dervalon_index_round_trip, less its
// cost at 10 records, which is its start), for comparison. Rounds alternate the order of the sizes,
// so that a change of the machine's load falls on all of them; the summary gives medians and the
// goals:
//   - at 10,000 records each command costs at most 1.3 x its cost at 10 records
//     plus the time to read and write the index once;
//   - vault_list at 100,000 records takes at most 1 s;
//   - a command's peak memory stays under 4 x the index's size.
// The load average is printed before and after. Run by hand:
//   dervalon_vault_scale_bench [rounds] [largest size]
// With DERVALON_BENCH_KEEP set, the vaults stay in /tmp for a closer look. With
// DERVALON_BENCH_BASELINE set to another build's dervalon-cli, every command runs
// with both builds in each round, in alternating order, on the same vaults, and
// the summary compares them; the goals are those of this build.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vault/index_json.hpp"
#include "vault/store.hpp"

namespace {

namespace fs = std::filesystem;
using dervalon::vault::VaultMeta;

constexpr const char* passphrase = "ölçüm için bir parola";
const std::vector<std::string> commands = {"list", "import", "export", "delete"};

struct RunResult {
  int exit_code = -1;
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process
  double peak_mib = 0;
  std::string out;
};

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs `arguments` (the program's path first) with exactly the variables in
// `environment` and `input` on standard input.
RunResult run(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const fs::path& work,
              const std::string& input) {
  const fs::path in_path = work / "stdin.json";
  const fs::path out_path = work / "stdout.json";
  std::ofstream(in_path) << input;
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  RunResult result;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::ifstream in(out_path);
  result.out.assign(std::istreambuf_iterator<char>(in), {});
  return result;
}

// Runs the dervalon-cli at `cli` with COMMAND, `input` on standard input and
// HOME at `home`.
RunResult run_cli(const std::string& cli, const fs::path& work, const fs::path& home,
                  const std::string& command, const std::string& input) {
  return run({cli, command},
             {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (work / "run").string()}, work, input);
}

// The runs of one command at one size with one build.
struct Figures {
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;  // user and system time of the process
  double peak_mib = 0;
};

// A dervalon-cli to measure, and its figures by size and command.
struct Build {
  std::string name;
  std::string cli;
  std::map<std::size_t, std::map<std::string, Figures>> figures;
};

// AppDirs of a benchmark vault, for reading and writing its index in-process.
class BenchDirs final : public dervalon::vault::AppDirs {
 public:
  explicit BenchDirs(fs::path data) : m_data(std::move(data)) {}
  std::expected<fs::path, std::string> data_dir() const override { return m_data; }
  std::expected<fs::path, std::string> runtime_dir() const override { return m_data; }

 private:
  fs::path m_data;
};

// One vault of `size` records: one imported for real (exported by the
// benchmark), the others made up with sealed files of their recorded length.
struct Vault {
  std::size_t size = 0;
  fs::path home;
  fs::path data;
  std::string real_id;
  std::uintmax_t index_bytes = 0;
};

// Runs `work` in a child process and gives the text it returns. What the
// benchmark does in its own process with a large index (making the vault) is
// done in children, so that this process stays
// small: a child inherits its parent's peak memory figure, and the commands'
// figures must be their own.
template <typename Work>
std::string run_in_child(Work work) {
  std::fflush(nullptr);  // or the child could print this process's buffered text again
  int channel[2];
  if (::pipe(channel) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string text = work();
    if (::write(channel[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return text;
}

std::string random_uuid(std::mt19937_64& random) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text.push_back('-');
    unsigned value = static_cast<unsigned>(random() & 15);
    if (i == 12) value = 4;
    if (i == 16) value = 8 + (value & 3);
    text.push_back(digits[value]);
  }
  return text;
}

std::string fill_vault(const Vault& vault);

Vault make_vault(const fs::path& work, std::size_t size) {
  Vault vault;
  vault.size = size;
  vault.home = work / ("home-" + std::to_string(size));
  vault.data = vault.home / ".local" / "share" / DERVALON_IDENTIFIER;
  fs::create_directories(vault.home);
  const fs::path document = work / "document.txt";
  const RunResult imported =
      run_cli(DERVALON_CLI, work, vault.home, "vault_import_file",
              R"({"path":")" + document.string() + R"(","passphrase":")" + passphrase + "\"}");
  if (imported.exit_code != 0) {
    std::fprintf(stderr, "import failed: %s\n", imported.out.c_str());
    std::exit(1);
  }
  vault.real_id = imported.out.substr(7, 36);
  vault.index_bytes = std::stoull(run_in_child([&] { return fill_vault(vault); }));
  return vault;
}

// Adds the made-up records to a vault that holds one real one; gives the
// index's length.
std::string fill_vault(const Vault& vault) {
  const std::size_t size = vault.size;
  const BenchDirs dirs(vault.data);
  auto records = dervalon::vault::load_index(dirs);
  if (!records || records->size() != 1) std::exit(1);
  const VaultMeta real = records->front();
  const fs::path folder = vault.data / "local-vault";
  std::mt19937_64 random(size);
  std::vector<VaultMeta> all;
  all.reserve(size);
  const std::string sealed(16 + 100, 's');
  for (std::size_t i = 1; i < size; ++i) {
    VaultMeta record = real;
    record.id = random_uuid(random);
    record.name = "belge-" + std::to_string(i) + ".txt";
    record.size = 100;
    record.created_at = "unix:" + std::to_string(1'600'000'000 + i);
    record.cipher_file = record.id + ".vault";
    std::ofstream(folder / record.cipher_file, std::ios::binary) << sealed;
    fs::permissions(folder / record.cipher_file, fs::perms::owner_read | fs::perms::owner_write);
    all.push_back(std::move(record));
  }
  all.push_back(real);
  if (!dervalon::vault::save_index(dirs, all)) std::exit(1);
  return std::to_string(fs::file_size(folder / "index.json"));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::size_t largest = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100'000;
  std::vector<std::size_t> sizes;
  for (const std::size_t size :
       {std::size_t{10}, std::size_t{1'000}, std::size_t{10'000}, std::size_t{100'000}}) {
    if (size <= largest) sizes.push_back(size);
  }
  std::printf("vault at scale: %d rounds, %ld processors, load average before: %s\n", rounds,
              ::sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());

  char pattern[] = "/tmp/dervalon-scale-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  fs::create_directories(work / "run");
  fs::permissions(work / "run", fs::perms::owner_all);
  fs::create_directories(work / "out");
  std::ofstream(work / "document.txt") << std::string(1024, 'd');

  std::vector<Vault> vaults;
  for (const std::size_t size : sizes) {
    const auto started = std::chrono::steady_clock::now();
    vaults.push_back(make_vault(work, size));
    std::printf("  made a vault of %zu records (index %.1f MiB) in %.1f s\n", size,
                static_cast<double>(vaults.back().index_bytes) / (1 << 20),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }

  // The build under test and, when asked for, the one it is compared with.
  std::vector<Build> builds = {{"this build", DERVALON_CLI, {}}};
  if (const char* baseline = std::getenv("DERVALON_BENCH_BASELINE"); baseline != nullptr) {
    builds.push_back({"baseline", baseline, {}});
  }
  std::map<std::size_t, std::vector<double>> index_times;
  std::map<std::size_t, std::vector<double>> index_cpu_times;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Vault*> order;
    for (auto& vault : vaults) order.push_back(&vault);
    if (round % 2 == 1) std::reverse(order.begin(), order.end());
    for (Vault* vault : order) {
      std::vector<Build*> build_order;
      for (auto& build : builds) build_order.push_back(&build);
      if (round % 2 == 1) std::reverse(build_order.begin(), build_order.end());
      for (Build* build : build_order) {
        const auto note = [&](const std::string& command, const RunResult& result) {
          if (result.exit_code != 0) {
            std::fprintf(stderr, "%s at %zu (%s) failed: %s\n", command.c_str(), vault->size,
                         build->name.c_str(), result.out.c_str());
            std::exit(1);
          }
          Figures& figures = build->figures[vault->size][command];
          figures.seconds.push_back(result.seconds);
          figures.cpu_seconds.push_back(result.cpu_seconds);
          figures.peak_mib = std::max(figures.peak_mib, result.peak_mib);
        };
        note("list", run_cli(build->cli, work, vault->home, "vault_list", ""));
        const RunResult imported = run_cli(build->cli, work, vault->home, "vault_import_file",
                                           R"({"path":")" + (work / "document.txt").string() +
                                               R"(","passphrase":")" + passphrase + "\"}");
        note("import", imported);
        note("export", run_cli(build->cli, work, vault->home, "vault_export_file",
                               R"({"id":")" + vault->real_id + R"(","passphrase":")" + passphrase +
                                   R"(","destinationDir":")" + (work / "out").string() +
                                   R"(","overwrite":true})"));
        note("delete", run_cli(build->cli, work, vault->home, "vault_delete",
                               R"({"id":")" + imported.out.substr(7, 36) + "\"}"));
      }
      // Reading and writing the index once, by a program of its own as a command
      // does it, on a copy: an index rewritten behind the commands' backs would
      // cost them the sweep that follows a change they did not make.
      const fs::path copy = work / "index-copy";
      fs::remove_all(copy);
      fs::create_directories(copy / "local-vault");
      fs::permissions(copy, fs::perms::owner_all);
      fs::permissions(copy / "local-vault", fs::perms::owner_all);
      fs::copy_file(vault->data / "local-vault" / "index.json",
                    copy / "local-vault" / "index.json");
      // On disk, as the vault's own index is when a command replaces it.
      for (const fs::path& path : {copy / "local-vault" / "index.json", copy / "local-vault"}) {
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        if (descriptor < 0 || ::fsync(descriptor) != 0) std::exit(1);
        ::close(descriptor);
      }
      const RunResult trip = run({DERVALON_INDEX_ROUND_TRIP, copy.string()}, {}, work, "");
      if (trip.exit_code != 0) {
        std::fprintf(stderr, "the index round trip at %zu failed\n", vault->size);
        std::exit(1);
      }
      index_times[vault->size].push_back(trip.seconds);
      index_cpu_times[vault->size].push_back(trip.cpu_seconds);
    }
  }

  // The round trip's own process costs what it costs at the smallest size
  // (where the index is a few hundred bytes): that is its start, not the index.
  const std::size_t smallest = vaults.front().size;
  const auto index_wall = [&](std::size_t size) {
    return median(index_times[size]) - median(index_times[smallest]);
  };
  const auto index_cpu = [&](std::size_t size) {
    return median(index_cpu_times[size]) - median(index_cpu_times[smallest]);
  };
  std::printf("\nthe index round trip's own start, at %zu records: %.1f ms, %.1f ms processor\n",
              smallest, 1000 * median(index_times[smallest]),
              1000 * median(index_cpu_times[smallest]));

  for (Build& build : builds) {
    std::printf("\n%s: median wall time of each command, ms (peak resident memory, MiB)\n",
                build.name.c_str());
    std::printf("%9s %12s", "records", "index r+w");
    for (const auto& command : commands) std::printf(" %20s", command.c_str());
    std::printf("\n");
    for (const Vault& vault : vaults) {
      std::printf("%9zu %12.1f", vault.size, 1000 * index_wall(vault.size));
      for (const auto& command : commands) {
        const Figures& figures = build.figures[vault.size][command];
        std::printf("     %8.1f (%5.1f)", 1000 * median(figures.seconds), figures.peak_mib);
      }
      std::printf("\n");
    }
    std::printf("%s: median processor time (user and system) of each command, ms\n",
                build.name.c_str());
    std::printf("%9s %12s", "records", "index r+w");
    for (const auto& command : commands) std::printf(" %10s", command.c_str());
    std::printf("\n");
    for (const Vault& vault : vaults) {
      std::printf("%9zu %12.1f", vault.size, 1000 * index_cpu(vault.size));
      for (const auto& command : commands) {
        std::printf(" %10.1f", 1000 * median(build.figures[vault.size][command].cpu_seconds));
      }
      std::printf("\n");
    }
  }
  if (builds.size() > 1) {
    std::printf("\nThis build against the baseline, ratio of medians (wall; processor)\n");
    std::printf("%9s", "records");
    for (const auto& command : commands) std::printf(" %15s", command.c_str());
    std::printf("\n");
    for (const Vault& vault : vaults) {
      std::printf("%9zu", vault.size);
      for (const auto& command : commands) {
        const Figures& ours = builds[0].figures[vault.size][command];
        const Figures& theirs = builds[1].figures[vault.size][command];
        std::printf("     %4.2f; %4.2f", median(ours.seconds) / median(theirs.seconds),
                    median(ours.cpu_seconds) / median(theirs.cpu_seconds));
      }
      std::printf("\n");
    }
  }

  std::printf("\nGoals of this build, on wall time and on processor time\n");
  auto& figures = builds[0].figures;
  const auto has = [&](std::size_t size) { return figures.contains(size); };
  if (has(10) && has(10'000)) {
    for (const auto& command : commands) {
      const double small = median(figures[10][command].seconds);
      const double large = median(figures[10'000][command].seconds);
      const double allowed = 1.3 * small + index_wall(10'000);
      std::printf("  %-7s at 10,000: %8.1f ms, allowed 1.3 x %.1f + %.1f = %.1f ms: %s\n",
                  command.c_str(), 1000 * large, 1000 * small, 1000 * index_wall(10'000),
                  1000 * allowed, large <= allowed ? "met" : "NOT MET");
      const double small_cpu = median(figures[10][command].cpu_seconds);
      const double large_cpu = median(figures[10'000][command].cpu_seconds);
      const double allowed_cpu = 1.3 * small_cpu + index_cpu(10'000);
      std::printf("  %-7s at 10,000: %8.1f ms processor, allowed 1.3 x %.1f + %.1f = %.1f ms: %s\n",
                  command.c_str(), 1000 * large_cpu, 1000 * small_cpu, 1000 * index_cpu(10'000),
                  1000 * allowed_cpu, large_cpu <= allowed_cpu ? "met" : "NOT MET");
    }
  }
  if (has(100'000)) {
    const double list = median(figures[100'000]["list"].seconds);
    std::printf("  list at 100,000: %.1f ms, allowed 1000 ms: %s\n", 1000 * list,
                list <= 1.0 ? "met" : "NOT MET");
    const double list_cpu = median(figures[100'000]["list"].cpu_seconds);
    std::printf("  list at 100,000: %.1f ms processor, allowed 1000 ms: %s\n", 1000 * list_cpu,
                list_cpu <= 1.0 ? "met" : "NOT MET");
  }
  // The program's own memory (about 10 MiB, whatever the vault) is no part of
  // what the records cost: besides the whole peak, the growth beyond the peak
  // at the smallest size is set against the index.
  const auto peak_at = [&](std::size_t size) {
    double peak = 0;
    for (const auto& command : commands) peak = std::max(peak, figures[size][command].peak_mib);
    return peak;
  };
  const double own_peak = peak_at(vaults.front().size);
  for (const Vault& vault : vaults) {
    const double peak = peak_at(vault.size);
    const double four_indexes = 4 * static_cast<double>(vault.index_bytes) / (1 << 20);
    std::printf(
        "  peak memory at %zu: %.1f MiB (%s), beyond the %.1f MiB at %zu records %.1f MiB (%s); "
        "4 x index = %.1f MiB\n",
        vault.size, peak, peak < four_indexes ? "met" : "not met", own_peak, vaults.front().size,
        peak - own_peak, peak - own_peak < four_indexes ? "met" : "not met", four_indexes);
  }
  std::printf("\nload average after: %s\n", load_average().c_str());
  if (std::getenv("DERVALON_BENCH_KEEP") != nullptr) {
    std::printf("vaults kept in %s\n", work.c_str());
  } else {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return 0;
}
