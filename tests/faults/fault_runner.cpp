// Runs one vault command through FaultyFileSystem, for the fault-injection
// tests: the real file system with one call made to fail, the process ended at
// it, or the source of an import changed just before it.
//
//   vault_fault_runner --data-dir DIR [options] import PATH PASSPHRASE
//   vault_fault_runner --data-dir DIR [options] export ID PASSPHRASE FOLDER
//                                                      (replaces a taken name)
//   vault_fault_runner --data-dir DIR [options] delete ID
//   vault_fault_runner --data-dir DIR hold       (takes the vault lock, says "held" on
//                                                 standard output and keeps it until killed)
//
// DIR is the program's data folder (the vault is its "local-vault"); arguments are UTF-8.
//
// Options: --fault-at N[,M...] --action eio|enospc|stop (the Nth call fails or
// stops); --stop-at-step NAME (the process stops at the vault's named step);
// --trace-steps FILE (each step's name, one per line);
// --change-at N --change grow|shrink|rewrite (the import's source changes before
// the Nth call); --trace FILE (each call's name and argument, one per line);
// --no-unnamed (the file system has no unnamed files).
//
// Replies as dervalon-cli does: on success the command's JSON on standard output
// and exit code 0; on failure the text on standard output and exit code 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/faulty_file_system.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "vault/app_dirs.hpp"
#include "vault/operations.hpp"
#include "vault/step_hook.hpp"
#include "vault/vault_lock.hpp"

namespace {

using dervalon::test::FaultyFileSystem;
namespace vault = dervalon::vault;

// The data folder the test gives, with the file system under test. The vault's
// commands keep nothing in the runtime folder.
class RunnerDirs final : public vault::AppDirs {
 public:
  RunnerDirs(std::filesystem::path data, vault::fs::FileSystem& files)
      : m_data(std::move(data)), m_fs(files) {}
  std::expected<std::filesystem::path, std::string> data_dir() const override { return m_data; }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return std::unexpected(std::string("the fault runner has no runtime folder"));
  }
  vault::fs::FileSystem& file_system() const override { return m_fs; }

 private:
  std::filesystem::path m_data;
  vault::fs::FileSystem& m_fs;
};

// Changes the file at `path` the way `how` says, under the vault's feet.
void change_file(const std::filesystem::path& path, const std::string& how) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (how == "grow") {
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(4096, 'g');
  } else if (how == "shrink") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  } else {
    // The same length, other bytes, written in place.
    for (char& byte : bytes) byte = static_cast<char>(~byte);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

// The step at which the process stops, and where the steps reached are written.
std::string stop_at_step;
std::ofstream step_trace;

int fail(const std::string& text) {
  std::cout << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = dervalon::test::program_arguments(argc, argv);
  std::map<std::string, std::string> options;
  std::vector<std::string> command;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--no-unnamed") {
      options[arg] = "1";
    } else if (arg.starts_with("--") && i + 1 < arguments.size()) {
      options[arg] = arguments[++i];
    } else {
      command.push_back(arg);
    }
  }
  if (command.empty() || !options.contains("--data-dir")) {
    return fail("usage: vault_fault_runner --data-dir DIR [options] import|export|delete|hold ...");
  }

  FaultyFileSystem files(vault::fs::system_file_system());
  files.no_unnamed_files = options.contains("--no-unnamed");
  if (options.contains("--fault-at")) {
    const std::string action = options["--action"];
    std::istringstream calls(options["--fault-at"]);
    for (std::string call; std::getline(calls, call, ',');) {
      files.fault_at(std::stoul(call), action == "stop"     ? FaultyFileSystem::Action::stop
                                       : action == "enospc" ? FaultyFileSystem::Action::no_space
                                                            : FaultyFileSystem::Action::io_error);
    }
  }
  stop_at_step = options["--stop-at-step"];
  if (options.contains("--trace-steps")) {
    step_trace.open(dervalon::test::path_of_utf8(options["--trace-steps"]), std::ios::app);
  }
  if (!stop_at_step.empty() || step_trace.is_open()) {
    vault::detail::set_step_hook([](std::string_view step) {
      if (step_trace.is_open()) step_trace << step << std::endl;
      // Ends at once, as a kill does.
      if (step == stop_at_step) std::_Exit(FaultyFileSystem::stopped_exit_code);
    });
  }
  std::ofstream trace;
  if (options.contains("--trace")) {
    trace.open(dervalon::test::path_of_utf8(options["--trace"]), std::ios::app);
  }
  const std::size_t change_at =
      options.contains("--change-at") ? std::stoul(options["--change-at"]) : 0;
  std::size_t call = 0;
  files.observer = [&](std::string_view name, const std::string& argument) {
    ++call;
    if (call == change_at && command[0] == "import") {
      change_file(dervalon::test::path_of_utf8(command[1]), options["--change"]);
    }
    if (trace.is_open()) trace << name << " " << argument << std::endl;
  };
  const RunnerDirs dirs(dervalon::test::path_of_utf8(options["--data-dir"]), files);

  const std::string& operation = command[0];
  if (operation == "import" && command.size() == 3) {
    auto record = vault::vault_import_file(dirs, command[1], command[2]);
    if (!record) return fail(record.error());
    std::cout << R"({"id":")" << record->id << R"(","size":)" << record->size << "}\n";
  } else if (operation == "export" && command.size() == 4) {
    auto path = vault::vault_export_file(dirs, command[1], command[2], command[3],
                                         vault::ExistingFile::replace);
    if (!path) return fail(path.error());
    std::cout << "\"" << *path << "\"\n";
  } else if (operation == "delete" && command.size() == 2) {
    if (auto deleted = vault::vault_delete(dirs, command[1]); !deleted) {
      return fail(deleted.error());
    }
    std::cout << "null\n";
  } else if (operation == "hold" && command.size() == 1) {
    auto lock = vault::VaultLock::acquire(dirs);
    if (!lock) return fail(lock.error());
    std::cout << "held" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  } else {
    return fail("unknown command");
  }
  return 0;
}
