// Replays vault commands to every crash point of a power cut: each command runs
// once through PowerLossFileSystem, which takes a crash point before each call
// that changes the disk and after each reply; for every point, the disk is set
// to what the cut would have kept (strictly only what was flushed, or with all
// metadata kept and only unflushed bytes lost) and then:
// - the next command loads the index and leaves nothing behind: the vault folder
//   holds the index and the listed records' sealed files alone, the destination
//   folder no hidden file;
// - nothing acknowledged is lost and nothing acknowledged as deleted is back;
//   only the command that was running may have done its work or not;
// - an acknowledged export's file holds the document with its final mode, and an
//   export's name never holds anything but the old file or the whole document;
// - every listed record exports to its document's bytes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "faults/power_loss_file_system.hpp"
#include "support/temp_dirs.hpp"
#include "vault/operations.hpp"

namespace dervalon::test {
namespace {

using Model = PowerLossFileSystem::Model;

constexpr std::string_view passphrase = "elektrik kesintisi parolası";

// The vault of a TempDirs, through another file system.
class RecordedDirs final : public vault::AppDirs {
 public:
  RecordedDirs(const TempDirs& dirs, fs::FileSystem& files) : m_dirs(dirs), m_fs(files) {}
  std::expected<std::filesystem::path, std::string> data_dir() const override {
    return m_dirs.data_dir();
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return m_dirs.runtime_dir();
  }
  fs::FileSystem& file_system() const override { return m_fs; }

 private:
  const TempDirs& m_dirs;
  fs::FileSystem& m_fs;
};

struct Step {
  const char* command;  // "import", "export" or "delete"
  const char* name;     // the document
};

struct Scenario {
  const char* title;
  bool new_vault;  // no data folder before the first command
  std::vector<Step> steps;
  Model model;
};

const char* model_name(Model model) {
  switch (model) {
    case Model::strict:
      return "Strict";
    case Model::metadata_survives:
      return "MetadataSurvives";
    case Model::reordered:
      return "Reordered";
  }
  return "";
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.title << " " << model_name(scenario.model);
}

// The permission bits as the system reports them (made up from the attributes on Windows).
std::uint32_t mode_of(const std::filesystem::path& path) {
  auto info = fs::system_file_system().info_at(fs::at_path, utf8_of(path), fs::Follow::no);
  return info ? info->mode & 07777 : 0;
}

class PowerLoss : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    for (const char* folder : {"in", "out"})
      std::filesystem::create_directory(dirs.root() / folder);
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
      std::string bytes(40'000 + documents.size() * 1021, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u + documents.size() * 97) >> 13);
      }
      write_file(dirs.root() / "in" / name, bytes);
      documents[name] = bytes;
    }
    if (!GetParam().new_vault) {
      for (const char* name : {"a.bin", "b.bin"}) {
        auto record =
            vault::vault_import_file(dirs, utf8_of(dirs.root() / "in" / name), passphrase);
        ASSERT_TRUE(record) << record.error();
        ids[name] = record->id;
      }
    }
    // An export of a.bin replaces a file of its own mode (0640 where files have
    // permission bits); one of b.bin makes a new file.
    write_file(dirs.root() / "out" / "a.bin", old_export);
    std::filesystem::permissions(dirs.root() / "out" / "a.bin",
                                 static_cast<std::filesystem::perms>(0640));
    export_modes = {{"a.bin", mode_of(dirs.root() / "out" / "a.bin")}};
  }

  // Runs the scenario's commands through the recorder; `done[i]` is the number of
  // crash points taken before step i replied.
  void run_steps(PowerLossFileSystem& recorder) {
    const RecordedDirs recorded(dirs, recorder);
    for (const Step& step : GetParam().steps) {
      const std::string command = step.command;
      const std::string name = step.name;
      if (command == "import") {
        auto record =
            vault::vault_import_file(recorded, utf8_of(dirs.root() / "in" / name), passphrase);
        ASSERT_TRUE(record) << record.error();
        ids[name] = record->id;
      } else if (command == "export") {
        if (!export_modes.contains(name)) export_modes[name] = recorder.new_file_mode();
        auto path =
            vault::vault_export_file(recorded, ids.at(name), passphrase,
                                     utf8_of(dirs.root() / "out"), vault::ExistingFile::replace);
        ASSERT_TRUE(path) << path.error();
      } else {
        ASSERT_TRUE(vault::vault_delete(recorded, ids.at(name)));
      }
      recorder.take_crash_point();
      done.push_back(recorder.crash_points());
    }
  }

  // Checks what the next commands find after a cut at crash point `point`.
  void check_point(std::size_t point, const std::string& where) {
    // The documents that must be listed, and those that may be.
    std::set<std::string> must;
    std::set<std::string> may;
    if (!GetParam().new_vault) must = {"a.bin", "b.bin"};
    std::map<std::string, bool> exports;  // name -> acknowledged
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
      const Step& step = GetParam().steps[i];
      const bool acknowledged = point + 1 >= done[i];
      const bool running = !acknowledged && (i == 0 || point + 1 >= done[i - 1]);
      if (!acknowledged && !running) break;
      const std::string command = step.command;
      if (command == "import") {
        (acknowledged ? must : may).insert(step.name);
      } else if (command == "delete") {
        must.erase(step.name);
        if (running) may.insert(step.name);
      } else {
        exports[step.name] = acknowledged;
      }
    }

    const auto records = vault::vault_list(dirs);
    ASSERT_TRUE(records) << where << ": " << records.error();
    std::set<std::string> listed;
    std::set<std::string> expected_files = {"index.json"};
    for (const auto& record : *records) {
      listed.insert(record.name);
      expected_files.insert(record.cipher_file);
    }
    for (const auto& name : must)
      EXPECT_TRUE(listed.contains(name)) << where << ": " << name << " lost";
    for (const auto& name : listed) {
      EXPECT_TRUE(must.contains(name) || may.contains(name)) << where << ": " << name << " back";
    }
    auto files = vault_files(dirs.vault());
    if (!std::filesystem::exists(dirs.index())) expected_files.erase("index.json");
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected_files) << where;

    for (const auto& name : list_folder(dirs.root() / "out")) {
      EXPECT_FALSE(name.starts_with(".")) << where << ": " << name;
    }
    for (const auto& [name, acknowledged] : exports) {
      const auto path = dirs.root() / "out" / name;
      const bool written = std::filesystem::exists(path) && read_file(path) == documents[name];
      const bool old =
          name == "a.bin" ? read_file(path) == old_export : !std::filesystem::exists(path);
      EXPECT_TRUE(written || (!acknowledged && old)) << where << ": export of " << name;
      if (written) {
        EXPECT_EQ(mode_of(path), export_modes[name]) << where << ": mode of " << name;
      }
    }

    // Every listed record exports to its bytes; a sealed file already seen to
    // do so is not decrypted again.
    for (const auto& record : *records) {
      const std::string sealed = read_file(dirs.vault() / record.cipher_file);
      if (verified[record.id] == sealed) continue;
      const auto check = dirs.root() / "check";
      std::filesystem::remove_all(check);
      std::filesystem::create_directory(check);
      auto path = vault::vault_export_file(dirs, record.id, passphrase, utf8_of(check));
      ASSERT_TRUE(path) << where << ": " << record.name << ": " << path.error();
      EXPECT_TRUE(read_file(path_of_utf8(*path)) == documents[record.name])
          << where << ": " << record.name;
      verified[record.id] = sealed;
      std::filesystem::remove_all(check);
    }
  }

  TempDirs dirs;
  std::map<std::string, std::string> documents;
  std::map<std::string, std::string> ids;
  std::map<std::string, std::uint32_t> export_modes;
  std::map<std::string, std::string> verified;  // id -> sealed bytes known to export right
  std::vector<std::size_t> done;
  const std::string old_export = "eski içerik";
};

TEST_P(PowerLoss, EveryCrashPointKeepsTheVaultWhole) {
  PowerLossFileSystem recorder(fs::system_file_system(), dirs.root(), {"in", "run"});
  run_steps(recorder);
  if (HasFatalFailure()) return;
  const std::size_t points = recorder.crash_points();
  ASSERT_GT(points, 5u);
  for (std::size_t point = 0; point < points; ++point) {
    recorder.materialize(point, GetParam().model);
    check_point(point,
                "crash point " + std::to_string(point + 1) + " of " + std::to_string(points));
    if (HasFailure()) break;  // one broken point tells enough
  }
}

std::vector<Scenario> scenarios() {
  const std::vector<std::pair<const char*, std::vector<Step>>> commands = {
      {"Import", {{"import", "c.bin"}}},
      {"ExportOverAFile", {{"export", "a.bin"}}},
      {"ExportNew", {{"export", "b.bin"}}},
      {"Delete", {{"delete", "a.bin"}}},
      {"FiveCommands",
       {{"import", "c.bin"},
        {"export", "c.bin"},
        {"delete", "a.bin"},
        {"import", "d.bin"},
        {"delete", "b.bin"}}},
  };
  std::vector<Scenario> all;
  for (const Model model : {Model::strict, Model::metadata_survives, Model::reordered}) {
    for (const auto& [title, steps] : commands) all.push_back({title, false, steps, model});
    all.push_back({"FirstImport", true, {{"import", "c.bin"}}, model});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Commands, PowerLoss, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param_info) {
                           return std::string(param_info.param.title) + "_" +
                                  model_name(param_info.param.model);
                         });

}  // namespace
}  // namespace dervalon::test
