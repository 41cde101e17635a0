// The name an export writes, end to end on the system the tests run on: a
// vault made elsewhere may hold names this system refuses or misreads.
#include <gtest/gtest.h>

#include "support/temp_dirs.hpp"
#include "vault/export_name.hpp"
#include "vault/operations.hpp"
#include "vault/store.hpp"

namespace dervalon::vault {
namespace {

using test::read_file;
using test::utf8_of;
using test::write_file;

constexpr const char* passphrase = "dışa aktarma adı parolası";

// Puts names into the vault that this system might not allow for a real file. The document is
// imported from a plainly named file, and its name is then changed in the saved index.
class ExportedNames : public ::testing::Test {
 protected:
  // A document stored under `name`, as a vault made on another system holds it.
  std::string stored_as(const std::string& name) {
    write_file(dirs.root() / "kaynak.bin", content);
    auto record = vault_import_file(dirs, utf8_of(dirs.root() / "kaynak.bin"), passphrase);
    EXPECT_TRUE(record) << record.error();
    auto records = load_index(dirs).value();
    // Relies on the import having just added its record at the end of the index. Earlier documents
    // stay in the vault, so the returned id is what picks this one.
    records.back().name = name;
    EXPECT_TRUE(save_index(dirs, records));
    return record->id;
  }

  std::filesystem::path out() const { return dirs.root() / "out"; }

  test::TempDirs dirs;
  const std::string content = "belgenin içeriği";
};

TEST_F(ExportedNames, AreWrittenUnderTheFormThisSystemCanShowAndOpen) {
  // The expected name is chosen at run time; the on_linux column serves every system that does not
  // follow the windows rules.
  const bool windows = platform_name_rules() == NameRules::windows;
  const std::string long_name = [] {
    std::string name;
    // Two bytes each, so the name has 506 bytes with its extension, well over 255.
    for (int i = 0; i < 251; ++i) name += "é";
    return name + ".txt";
  }();
  struct Case {
    std::string stored;
    std::string on_linux;
    std::string on_windows;
  };
  const Case cases[] = {
      {"rapor\u202Efdp.exe", "raporfdp.exe", "raporfdp.exe"},
      {"\u2066gizli\u2069.pdf", "gizli.pdf", "gizli.pdf"},
      {"NUL.txt", "NUL.txt", "NUL_.txt"},
      {"a:b.txt", "a:b.txt", "a_b.txt"},
      {"rapor.pdf. ", "rapor.pdf. ", "rapor.pdf"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, because the listing below must show the exported file
    // and nothing else. Removing a folder that does not exist yet is no error.
    std::filesystem::remove_all(out());
    std::filesystem::create_directory(out());
    const std::string expected = windows ? c.on_windows : c.on_linux;
    const auto written = vault_export_file(dirs, stored_as(c.stored), passphrase, utf8_of(out()));
    ASSERT_TRUE(written) << c.stored << ": " << written.error();
    // The returned path must carry the adapted name, as callers open the file through it.
    EXPECT_EQ(*written, join_file_name(utf8_of(out()), expected));
    EXPECT_EQ(test::list_folder(out()), std::vector<std::string>{expected}) << c.stored;
    EXPECT_EQ(read_file(test::path_of_utf8(*written)), content);
  }

  // A name longer than the file systems allow keeps its extension.
  std::filesystem::remove_all(out());
  std::filesystem::create_directory(out());
  const auto written = vault_export_file(dirs, stored_as(long_name), passphrase, utf8_of(out()));
  ASSERT_TRUE(written) << written.error();
  const std::string name = utf8_of(test::path_of_utf8(*written).filename());
  EXPECT_LE(name.size(), 255u);
  // A whole letter before the extension shows that the cut did not split a two-byte character.
  EXPECT_TRUE(name.ends_with("é.txt")) << name;
  EXPECT_EQ(read_file(test::path_of_utf8(*written)), content);
}

TEST_F(ExportedNames, AreTakenOrFreeExactlyAsTheExportWouldWriteThem) {
  std::filesystem::create_directory(out());
  // Holds the name that "rapor.pdf." turns into under the windows rules, while under posix the two
  // names differ.
  write_file(out() / "rapor.pdf", "eski");
  const std::string id = stored_as("rapor.pdf.");
  const auto written = vault_export_file(dirs, id, passphrase, utf8_of(out()));
  if (platform_name_rules() == NameRules::windows) {
    // "rapor.pdf." is written as "rapor.pdf", which is taken.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), export_target_exists_text);
    EXPECT_EQ(read_file(out() / "rapor.pdf"), "eski");
    // The same export succeeds once replacing is asked for, and it overwrites the file under the
    // adapted name.
    const auto replaced =
        vault_export_file(dirs, id, passphrase, utf8_of(out()), ExistingFile::replace);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*replaced, join_file_name(utf8_of(out()), "rapor.pdf"));
    EXPECT_EQ(read_file(out() / "rapor.pdf"), content);
  } else {
    ASSERT_TRUE(written) << written.error();
    // The trailing dot is kept here, so both files exist side by side and the old one is
    // untouched.
    EXPECT_EQ(read_file(out() / "rapor.pdf."), content);
    EXPECT_EQ(read_file(out() / "rapor.pdf"), "eski");
  }
}

}  // namespace
}  // namespace dervalon::vault
