// What an interrupted or failed export leaves, and the tidy mark that lets a
// command skip the sweep for it: a decrypted file is never left without a note
// that names it, a note stays until its file is known to be gone (the folder
// away counts as not gone, and is said once), and the mark is void beside an
// index that was rewritten, whatever the timestamps say.
#include <gtest/gtest.h>

#include <algorithm>

#include "faults/faulty_file_system.hpp"
#include "support/temp_dirs.hpp"
#include "vault/export_journal.hpp"
#include "vault/operations.hpp"
#include "vault/staged_file.hpp"
#include "vault/tidy.hpp"

namespace dervalon::test {
namespace {

constexpr const char* passphrase = "kalıntı testi parolası";

// TempDirs' folders, with the vault working through a FaultyFileSystem.
class FaultyDirs final : public vault::AppDirs {
 public:
  explicit FaultyDirs(const TempDirs& dirs) : m_dirs(dirs) {}
  std::expected<std::filesystem::path, std::string> data_dir() const override {
    return m_dirs.data_dir();
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return m_dirs.runtime_dir();
  }
  vault::fs::FileSystem& file_system() const override { return files; }
  mutable FaultyFileSystem files{vault::fs::system_file_system()};

 private:
  const TempDirs& m_dirs;
};

bool has_name(const std::filesystem::path& folder, bool (*matches)(std::string_view)) {
  const auto names = list_folder(folder);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return matches(name); });
}

class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(out());
    write_file(dirs.root() / "rapor.bin", document);
    auto imported = vault::vault_import_file(dirs, utf8_of(dirs.root() / "rapor.bin"), passphrase);
    ASSERT_TRUE(imported) << imported.error();
    id = imported->id;
    ASSERT_TRUE(marked()) << "an import that ends cleanly sets the mark";
  }

  std::filesystem::path out() const { return dirs.root() / "out"; }
  bool marked() const { return std::filesystem::exists(dirs.vault() / vault::tidy_mark_name); }
  bool noted() const { return has_name(dirs.vault(), vault::is_export_journal_name); }
  bool hidden_in(const std::filesystem::path& folder) const {
    return has_name(folder, vault::is_staged_name);
  }

  // The state an export killed before its rename leaves: the mark removed, a
  // note flushed, then the hidden decrypted file.
  void leave_interrupted_export() {
    auto& files = vault::fs::system_file_system();
    std::filesystem::remove(dirs.vault() / vault::tidy_mark_name);
    auto vault_folder = vault::fs::adopt(
        files, files.open_folder(vault::fs::at_path, utf8_of(dirs.vault()), vault::fs::Follow::no));
    ASSERT_TRUE(vault_folder);
    auto out_info = files.info_at(vault::fs::at_path, utf8_of(out()), vault::fs::Follow::yes);
    ASSERT_TRUE(out_info);
    const auto hidden = out() / ".dervalon-0123456789abcdef.tmp";
    ASSERT_TRUE(vault::ExportJournal::begin(files, vault_folder->get(), hidden, out_info->id));
    write_file(hidden, document);
  }

  // vault_list, with the folders it reports as holding a leftover it cannot reach.
  std::vector<std::string> list_and_hear() {
    std::vector<std::string> told;
    vault::WorkControl control;
    control.leftover_waiting = [&](const std::string& folder) { told.push_back(folder); };
    auto listed = vault::vault_list(dirs, control);
    EXPECT_TRUE(listed) << listed.error();
    return told;
  }

  TempDirs dirs;
  std::string id;
  const std::string document = std::string(70'000, 'k') + "belgenin sonu";
};

TEST_F(Leftovers, AHiddenFileThatCouldNotBeRemovedKeepsItsNoteUntilTheNextCommandRemovesIt) {
  FaultyDirs faulty(dirs);
  faulty.files.no_unnamed_files = true;
  // The rename that names the export fails, and so does every removal of a
  // hidden name: the hidden file cannot be taken away now.
  faulty.files.fail_when = [](std::string_view call, const std::string& name) {
    return (call == "rename" && name == "rapor.bin") ||
           (call == "remove" && vault::is_staged_name(utf8_of(path_of_utf8(name).filename())));
  };
  auto exported = vault::vault_export_file(faulty, id, passphrase, utf8_of(out()));
  ASSERT_FALSE(exported);
  // Whatever of the decrypted file is left is named by a note (where the system
  // removes a new file with its last handle, nothing is left).
  EXPECT_TRUE(noted() || !hidden_in(out()));
  EXPECT_FALSE(std::filesystem::exists(out() / "rapor.bin"));

  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_FALSE(hidden_in(out()));
  EXPECT_FALSE(noted());
  EXPECT_TRUE(marked());
}

TEST_F(Leftovers, ARenameThatKeptTheHiddenNameSucceedsAndTheSweepTakesTheName) {
  FaultyDirs faulty(dirs);
  faulty.files.no_unnamed_files = true;
  faulty.files.rename_keeps_old_name = [](const std::string& to) { return to == "rapor.bin"; };
  // The hidden name cannot be removed by the export either.
  faulty.files.fail_when = [](std::string_view call, const std::string& name) {
    return call == "remove" && vault::is_staged_name(name);
  };
  auto exported = vault::vault_export_file(faulty, id, passphrase, utf8_of(out()));
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(read_file(out() / "rapor.bin"), document);
  // The hidden name is left (unless the system removed it with the file's last
  // handle), and the export cannot know it is gone.
  EXPECT_TRUE(noted()) << "a second name of the decrypted file is left without a note";
  EXPECT_FALSE(marked());

  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_EQ(list_folder(out()), std::vector<std::string>{"rapor.bin"});
  EXPECT_FALSE(noted());
  EXPECT_TRUE(marked());
}

TEST_F(Leftovers, ADestinationThatIsAwayKeepsItsNoteIsToldOnceAndIsCleanedWhenBack) {
  leave_interrupted_export();
  const auto away = dirs.root() / "away";
  std::filesystem::rename(out(), away);

  EXPECT_EQ(list_and_hear(), std::vector<std::string>{utf8_of(out())});
  EXPECT_TRUE(noted());
  EXPECT_TRUE(hidden_in(away));
  EXPECT_FALSE(marked()) << "a vault with a leftover it cannot reach is not tidy";
  EXPECT_TRUE(list_and_hear().empty()) << "told once";

  // Another folder under the same path is not the one the file was left in.
  std::filesystem::create_directory(out());
  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_TRUE(noted());
  EXPECT_FALSE(marked());

  std::filesystem::remove(out());
  std::filesystem::rename(away, out());
  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_FALSE(hidden_in(out()));
  EXPECT_FALSE(noted());
  EXPECT_TRUE(marked());
}

TEST_F(Leftovers, ALeftoverInAFolderThatIsThereIsRemovedWithoutAWord) {
  leave_interrupted_export();
  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_FALSE(hidden_in(out()));
  EXPECT_FALSE(noted());
  EXPECT_TRUE(marked());
}

TEST_F(Leftovers, AMarkBesideAnIndexRewrittenWithTheSameTimesCountsForNothing) {
  // A program that does not know the mark left a staged file and rewrote the
  // index by a rename; the clock (or a coarse file system) gave the new index
  // the mark's own time.
  const auto left = dirs.vault() / ".dervalon-00000000000000aa.tmp";
  write_file(left, "yarım");
  const auto staged = dirs.vault() / "index.new";
  write_file(staged, read_file(dirs.index()));
  std::filesystem::rename(staged, dirs.index());
  const auto mark_time = std::filesystem::last_write_time(dirs.vault() / vault::tidy_mark_name);
  std::filesystem::last_write_time(dirs.index(), mark_time);

  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_FALSE(std::filesystem::exists(left)) << "the sweep was skipped";
  EXPECT_TRUE(marked());
  // The mark set now holds for the next command.
  write_file(left, "yarım");
  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_TRUE(std::filesystem::exists(left));
  std::filesystem::remove(left);
}

TEST_F(Leftovers, AFolderFoundOpenIsSweptAndItsSealedFilesAreMadePrivate) {
  namespace stdfs = std::filesystem;
  const auto sealed = dirs.vault() / (id + ".vault");
  stdfs::permissions(dirs.vault(), stdfs::perms::all);
  stdfs::permissions(sealed, stdfs::perms::owner_read | stdfs::perms::owner_write |
                                 stdfs::perms::group_read | stdfs::perms::group_write |
                                 stdfs::perms::others_read | stdfs::perms::others_write);
  auto folder = vault::fs::system_file_system().info_at(vault::fs::at_path, utf8_of(dirs.vault()),
                                                        vault::fs::Follow::no);
  ASSERT_TRUE(folder);
  if ((folder->mode & 077) == 0) GTEST_SKIP() << "this system keeps no permission bits";
  ASSERT_TRUE(marked());
  EXPECT_TRUE(list_and_hear().empty());
  EXPECT_EQ(stdfs::status(dirs.vault()).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_EQ(stdfs::status(sealed).permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_TRUE(marked());
}

}  // namespace
}  // namespace dervalon::test
