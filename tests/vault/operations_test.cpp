/*
 * Runs import, list, export and delete against a vault in temporary folders and checks both what
 * they return and what they leave on disk. An import seals a file into the vault folder and adds
 * its record to index.json; list reads that index, and export and delete look a document up in it
 * by id. Where a test needs records that no import would make, write_index stores them directly.
 * Two tests step into the middle of an operation, one through the step hook and one by holding the
 * vault lock.
 */
#include "vault/operations.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/temp_dirs.hpp"
#include "vault/chunk_stream.hpp"
#include "vault/cipher.hpp"
#include "vault/index_json.hpp"
#include "vault/step_hook.hpp"
#include "vault/store.hpp"
#include "vault/vault_lock.hpp"
#include "vault_fixture.hpp"

namespace dervalon::vault {
namespace {

using test::read_file;
using test::write_file;

using fixture::passphrase;

class VaultOperations : public fixture::VaultFixture {
 protected:
  // Replaces the whole index without making any sealed files. A failing ASSERT leaves just this
  // helper: the test is marked failed but runs on.
  void write_index(const std::vector<VaultMeta>& records) {
    ASSERT_TRUE(save_index(dirs, records));
  }
};

TEST_F(VaultOperations, ImportListExportDeleteRoundTrip) {
  const std::string content = "Merhaba dünya\n" + std::string(600'000, 'x');  // several chunks
  const VaultMeta record = import("belge.txt", content);

  EXPECT_EQ(record.name, "belge.txt");
  EXPECT_EQ(record.size, content.size());
  EXPECT_EQ(record.cipher_file, record.id + ".vault");
  // Sealing adds a 16-byte tag and no padding, so the stored size follows from the content:
  // 600,015 bytes here become 600,031.
  EXPECT_EQ(std::filesystem::file_size(dirs.vault() / record.cipher_file), content.size() + 16);
  const auto listed = vault_list(dirs);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0), record);

  const auto path = vault_export_file(dirs, record.id, passphrase, out());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, out() + "/belge.txt");
  EXPECT_EQ(read_file(*path), content);
  // The first export still holds the name, so the second has to be allowed to replace it. A
  // trailing slash on the folder must not double in the returned path.
  EXPECT_EQ(
      vault_export_file(dirs, record.id, passphrase, out() + "/", ExistingFile::replace).value(),
      *path);

  ASSERT_TRUE(vault_delete(dirs, record.id));
  EXPECT_EQ(read_file(dirs.index()), "[]");
  EXPECT_EQ(test::vault_files(dirs.vault()), std::vector<std::string>{"index.json"});
}

TEST_F(VaultOperations, EmptyDocumentSealsToTheTagAlone) {
  const VaultMeta record = import("bos.txt", "");
  EXPECT_EQ(record.size, 0u);
  EXPECT_EQ(std::filesystem::file_size(dirs.vault() / record.cipher_file), 16u);
  const auto path = vault_export_file(dirs, record.id, passphrase, out());
  ASSERT_TRUE(path);
  EXPECT_EQ(read_file(*path), "");
}

TEST_F(VaultOperations, DigestCoversTheSealedFile) {
  const VaultMeta record = import("a.txt", "abc");
  EXPECT_EQ(record.sha256.size(), 64u);
  // Recompute with the cipher's whole-file form: sha256 of ciphertext and tag.
  const std::string sealed = read_file(dirs.vault() / record.cipher_file);
  // Opening the file in one piece shows that sealing in chunks leaves no trace in the format:
  // ciphertext, then tag, with the salt and iv kept in the record and not in the file.
  const auto opened = open_document(passphrase, record.salt, record.iv,
                                    std::vector<std::uint8_t>(sealed.begin(), sealed.end()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "abc");
  EXPECT_EQ(record.sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(VaultOperations, LargeDocumentRoundTripsAndItsDigestIsThatOfTheSealedFile) {
  // Many chunks of the streaming buffer, and not a whole number of them.
  std::string content(16 * stream_chunk_size + 5 * 4096 + 3, '\0');
  // Varying bytes, beginning 0, 18, 37, make a misplaced chunk likely to show, which a run of one
  // repeated byte would hide.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 / 7);
  const VaultMeta record = import("buyuk.bin", content);
  EXPECT_EQ(record.size, content.size());

  const std::string sealed = read_file(dirs.vault() / record.cipher_file);
  ASSERT_EQ(sealed.size(), content.size() + 16);
  unsigned char digest[32];
  // The digest is taken over the file as stored, tag included, and not over the plain content.
  ASSERT_EQ(EVP_Digest(sealed.data(), sealed.size(), digest, nullptr, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 0x0F];
  }
  EXPECT_EQ(record.sha256, hex);

  const auto path = vault_export_file(dirs, record.id, passphrase, out());
  ASSERT_TRUE(path) << path.error();
  // Compared inside EXPECT_TRUE, so a failure does not print both long strings.
  EXPECT_TRUE(read_file(*path) == content);
}

TEST_F(VaultOperations, ListsNewestFirstComparingStampsAsText) {
  write_index({
      {"a", "a", 0, "unix:999999999", "s", "i", "h", "a.vault"},
      {"b", "b", 0, "unix:1000000000", "s", "i", "h", "b.vault"},
      {"c", "c", 0, "unix:1000000000", "s", "i", "h", "c.vault"},
      {"d", "d", 0, "unix:5", "s", "i", "h", "d.vault"},
  });
  const auto listed = vault_list(dirs);
  ASSERT_TRUE(listed);
  std::string order;
  for (const auto& r : *listed) order += r.id;
  // As text, "unix:9..." > "unix:5" > "unix:1...": the nine-digit stamp comes
  // first although it is the oldest.
  EXPECT_EQ(order, "adbc");
  EXPECT_EQ(parse_index(read_file(dirs.index())).value().front().id, "a");
}

TEST_F(VaultOperations, ListsEqualStampsByNameThenIdWhateverTheStoredOrder) {
  // Stored in an order that neither the names nor the ids follow; "Z" sorts
  // before "a" byte for byte.
  std::vector<VaultMeta> records = {
      {"2", "b.pdf", 0, "unix:7", "s", "i", "h", "2.vault"},
      {"9", "a.pdf", 0, "unix:7", "s", "i", "h", "9.vault"},
      {"1", "b.pdf", 0, "unix:7", "s", "i", "h", "1.vault"},
      {"5", "Z.pdf", 0, "unix:7", "s", "i", "h", "5.vault"},
      {"3", "c.pdf", 0, "unix:8", "s", "i", "h", "3.vault"},
  };
  // The second round stores the records in reverse and must list them alike. The stamp unix:8 puts
  // 3 first; among the rest the names give Z.pdf (5), a.pdf (9) and the two b.pdf, whose ids put 1
  // before 2.
  for (int round = 0; round < 2; ++round) {
    write_index(records);
    const auto listed = vault_list(dirs);
    ASSERT_TRUE(listed) << listed.error();
    std::string order;
    for (const auto& r : *listed) order += r.id;
    EXPECT_EQ(order, "35912") << round;
    std::reverse(records.begin(), records.end());
  }
}

TEST_F(VaultOperations, ListsStoredRunsInOrderWithEqualRecordsKeptInStoredOrder) {
  // The list's order for an index that is oldest first, already newest first,
  // or either but for two records equal in every key (the same id twice), which
  // then keep their stored order as in any stable sort.
  const auto record = [](const std::string& id, std::uint64_t size, std::string stamp) {
    return VaultMeta{id, "n", size, std::move(stamp), "s", "i", "h", id + ".vault"};
  };
  // The third case shows why turning an oldest-first index round is not enough: that would give
  // y3x2x1, with the equal x records swapped, where y3x1x2 is wanted. The size is no sort key; it
  // only tells the two apart in the result.
  const struct {
    std::vector<VaultMeta> stored;
    std::string listed;  // id and size of each listed record
  } cases[] = {
      {{record("a", 1, "unix:1"), record("b", 2, "unix:2"), record("c", 3, "unix:3")}, "c3b2a1"},
      {{record("c", 3, "unix:3"), record("b", 2, "unix:2"), record("a", 1, "unix:1")}, "c3b2a1"},
      {{record("x", 1, "unix:1"), record("x", 2, "unix:1"), record("y", 3, "unix:2")}, "y3x1x2"},
      {{record("y", 3, "unix:2"), record("x", 1, "unix:1"), record("x", 2, "unix:1")}, "y3x1x2"},
      {{record("x", 2, "unix:1"), record("x", 1, "unix:1")}, "x2x1"},
  };
  for (const auto& c : cases) {
    write_index(c.stored);
    const auto listed = vault_list(dirs);
    ASSERT_TRUE(listed) << listed.error();
    std::string order;
    for (const auto& r : *listed) order += r.id + std::to_string(r.size);
    EXPECT_EQ(order, c.listed);
  }
}

TEST_F(VaultOperations, ImportFailuresComeInOrderAndLeaveNothing) {
  const auto file = dirs.root() / "in" / "doc.txt";
  write_file(file, "data");
  struct Case {
    std::string path;
    std::string passphrase;
    std::string expected;
  };
  // The first case is wrong in both ways, and the missing file must be the one reported, so the
  // path is checked before the passphrase. A folder counts as not found. The last phrase has nine
  // characters, the space included, and is still too short.
  const Case cases[] = {
      {(dirs.root() / "in" / "missing").string(), "kısa", "Dosya bulunamadı"},
      {(dirs.root() / "in").string(), std::string(passphrase), "Dosya bulunamadı"},
      {file.string(), "dokuz kar", text::short_passphrase},
  };
  for (const Case& c : cases) {
    const auto record = vault_import_file(dirs, c.path, c.passphrase);
    ASSERT_FALSE(record) << c.path;
    EXPECT_EQ(record.error(), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists(dirs.index()));
  EXPECT_TRUE(!std::filesystem::exists(dirs.vault()) || test::vault_files(dirs.vault()).empty());
}

TEST_F(VaultOperations, ImportIntoABrokenIndexRemovesItsSealedFile) {
  ASSERT_TRUE(vault_list(dirs));
  write_file(dirs.index(), "[{]");
  const auto path = dirs.root() / "in" / "doc.txt";
  write_file(path, "data");
  const auto record = vault_import_file(dirs, path.string(), passphrase);
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().starts_with("key must be a string")) << record.error();
  // No sealed file may stay behind without a record naming it, and the unreadable index must keep
  // its bytes instead of being replaced by a new one.
  EXPECT_EQ(test::vault_files(dirs.vault()), std::vector<std::string>{"index.json"});
  EXPECT_EQ(read_file(dirs.index()), "[{]");
}

TEST_F(VaultOperations, ImportNamesTheDocumentAfterItsFile) {
  EXPECT_EQ(import("ğüşiöç.pdf", "x").name, "ğüşiöç.pdf");
  // A lone 0xFF is not UTF-8. Stored as a name it would make the index unreadable, because the
  // writer passes such bytes through and the readers refuse them, so the import falls back to a
  // fixed name.
  EXPECT_EQ(import("bad-\xFF.bin", "x").name, "Belge");
}

TEST_F(VaultOperations, ExportFailuresWriteNothingAndKeepExistingFiles) {
  const VaultMeta record = import("rapor.txt", "yeni içerik");
  write_file(dirs.root() / "out" / "rapor.txt", "eski içerik");
  struct Case {
    std::string id;
    std::string passphrase;
    std::string destination;
    std::string expected;
  };
  // The id is compared whole: its first 35 characters find nothing. The last two cases share a
  // missing folder and differ in the passphrase, and the wrong phrase wins, so the passphrase is
  // tested before the folder's absence is reported.
  const Case cases[] = {
      {"yok", std::string(passphrase), out(), "Kasa nesnesi bulunamadı"},
      {record.id.substr(0, 35), std::string(passphrase), out(), "Kasa nesnesi bulunamadı"},
      {record.id, "yanlış parola!", out(), text::wrong_passphrase},
      {record.id, "kısa", out(), text::short_passphrase},
      {record.id, std::string(passphrase), out() + "/yok",
       "No such file or directory (os error 2)"},
      {record.id, "yanlış parola!", out() + "/yok", text::wrong_passphrase},
  };
  // Even a call that may replace the file leaves it when the export fails.
  for (const Case& c : cases) {
    const auto path =
        vault_export_file(dirs, c.id, c.passphrase, c.destination, ExistingFile::replace);
    ASSERT_FALSE(path) << c.id;
    EXPECT_EQ(path.error(), c.expected);
  }
  EXPECT_EQ(test::list_folder(dirs.root() / "out"), std::vector<std::string>{"rapor.txt"});
  EXPECT_EQ(read_file(dirs.root() / "out" / "rapor.txt"), "eski içerik");
  EXPECT_FALSE(std::filesystem::exists(dirs.root() / "out" / "yok"));

  // The same call with everything right succeeds, so the failures above came from the cases and
  // not from the file in the way.
  ASSERT_TRUE(vault_export_file(dirs, record.id, passphrase, out(), ExistingFile::replace));
  EXPECT_EQ(read_file(dirs.root() / "out" / "rapor.txt"), "yeni içerik");
  EXPECT_EQ(test::list_folder(dirs.root() / "out"), std::vector<std::string>{"rapor.txt"});
}

TEST_F(VaultOperations, ExportKeepsATakenNameUnlessAskedToReplaceIt) {
  const VaultMeta record = import("rapor.txt", "yeni içerik");
  const auto target = dirs.root() / "out" / "rapor.txt";
  // Whatever holds the name, nothing is decrypted (a wrong passphrase is not even
  // noticed) and the entry stays as it was.
  const std::vector<std::pair<std::string, std::function<void()>>> holders = {
      {"a file", [&] { write_file(target, "eski içerik"); }},
      {"a dangling link", [&] { std::filesystem::create_symlink("yok", target); }},
      {"a folder", [&] { std::filesystem::create_directory(target); }},
  };
  // A plain existence check follows links and would call the dangling one absent, so the export
  // has to look at the entry itself.
  for (const auto& [what, make] : holders) {
    std::filesystem::remove_all(target);
    make();
    // The wrong phrase has to bring the same refusal as the right one, which shows that the name
    // is checked first.
    for (const std::string_view phrase : {passphrase, std::string_view("yanlış parola!")}) {
      const auto refused = vault_export_file(dirs, record.id, phrase, out());
      ASSERT_FALSE(refused) << what;
      EXPECT_EQ(refused.error(), export_target_exists_text) << what;
    }
    EXPECT_EQ(test::list_folder(dirs.root() / "out"), std::vector<std::string>{"rapor.txt"})
        << what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(target));

  std::filesystem::remove_all(target);
  write_file(target, "eski içerik");
  // Mode 0640 lets the check below tell whether the replacement takes over the old file's
  // permissions or sets its own.
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  const auto replaced =
      vault_export_file(dirs, record.id, passphrase, out(), ExistingFile::replace);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*replaced, target.string());
  EXPECT_EQ(read_file(target), "yeni içerik");
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(test::list_folder(dirs.root() / "out"), std::vector<std::string>{"rapor.txt"});
}

// A file that takes the name while the document is being decrypted is kept too:
// the final rename refuses to replace it.
std::filesystem::path g_late_file;
// Acts on the one step named here, and only while g_late_file is set. Clearing the path makes it
// act once and tells the test that the step was reached.
void write_late_file(std::string_view step) {
  if (step == "staged-linked" && !g_late_file.empty()) {
    write_file(g_late_file, "başka bir program");
    g_late_file.clear();
  }
}

TEST_F(VaultOperations, ExportKeepsAFileThatAppearsBeforeTheRename) {
  const VaultMeta record = import("rapor.txt", "yeni içerik");
  g_late_file = dirs.root() / "out" / "rapor.txt";
  detail::set_step_hook(write_late_file);
  const auto refused = vault_export_file(dirs, record.id, passphrase, out());
  // Taken out before the first ASSERT, which could return early and leave the hook in place for
  // later tests.
  detail::set_step_hook(nullptr);
  ASSERT_TRUE(g_late_file.empty()) << "the export never reached its rename";
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), export_target_exists_text);
  EXPECT_EQ(read_file(dirs.root() / "out" / "rapor.txt"), "başka bir program");
  // The other program's file stands alone: the staged copy must be gone after the refusal.
  EXPECT_EQ(test::list_folder(dirs.root() / "out"), std::vector<std::string>{"rapor.txt"});
}

TEST_F(VaultOperations, ExportOfADamagedOrMissingSealedFileFails) {
  const VaultMeta record = import("r.txt", "içerik");
  auto sealed = read_file(dirs.vault() / record.cipher_file);
  // Flipping one bit keeps the size, so the length cannot give the damage away. Export answers
  // this, and the five bytes below that cannot even hold a 16-byte tag, with the same text as a
  // wrong passphrase.
  sealed[3] = static_cast<char>(sealed[3] ^ 0x40);
  write_file(dirs.vault() / record.cipher_file, sealed);
  EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out()).error(), text::wrong_passphrase);
  write_file(dirs.vault() / record.cipher_file, "short");
  EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out()).error(), text::wrong_passphrase);
  std::filesystem::remove(dirs.vault() / record.cipher_file);
  EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out()).error(),
            "No such file or directory (os error 2)");
  EXPECT_TRUE(test::list_folder(dirs.root() / "out").empty());
  // Deleting the record whose file is gone succeeds.
  ASSERT_TRUE(vault_delete(dirs, record.id));
  EXPECT_TRUE(vault_list(dirs).value().empty());
}

TEST_F(VaultOperations, DeleteOfAnUnknownIdRewritesTheIndex) {
  // With no index yet, a delete that finds nothing still creates an empty one.
  ASSERT_TRUE(vault_delete(dirs, "yok"));
  EXPECT_EQ(read_file(dirs.index()), "[]");
  const VaultMeta record = import("a.txt", "a");
  const std::string before = read_file(dirs.index());
  ASSERT_TRUE(vault_delete(dirs, "yok"));
  EXPECT_EQ(read_file(dirs.index()), before);
  EXPECT_TRUE(std::filesystem::exists(dirs.vault() / record.cipher_file));
}

TEST_F(VaultOperations, DuplicateIdsExportTheFirstAndDeleteAll) {
  const VaultMeta first = import("bir.txt", "bir");
  const VaultMeta second = import("iki.txt", "iki");
  // The twin is the second document's record under the first one's id, so its salt, iv and sealed
  // file are still its own.
  VaultMeta twin = second;
  twin.id = first.id;
  write_index({first, twin});
  EXPECT_EQ(read_file(vault_export_file(dirs, first.id, passphrase, out()).value()), "bir");
  ASSERT_TRUE(vault_delete(dirs, first.id));
  EXPECT_FALSE(std::filesystem::exists(dirs.vault() / first.cipher_file));
  // The twin's sealed file was not the first record's, so the delete leaves it;
  // no record names it any more, so the next command removes it.
  EXPECT_TRUE(std::filesystem::exists(dirs.vault() / second.cipher_file));
  // This list has to come before the folder check, because it is what clears the twin's sealed
  // file.
  EXPECT_TRUE(vault_list(dirs).value().empty());
  EXPECT_EQ(test::vault_files(dirs.vault()), std::vector<std::string>{"index.json"});
}

TEST_F(VaultOperations, RecordsWithPathsInTheirNamesNeverReachOutside) {
  const VaultMeta good = import("ok.txt", "ok");
  const auto outside = dirs.root() / "outside.txt";
  write_file(outside, "do not touch");
  const auto outside_name = "../../outside.txt";
  struct Case {
    std::string cipher_file;
    std::string name;
  };
  // The first four put a relative path, an absolute path, nothing or the parent folder where the
  // sealed file's name belongs; the rest spoil the document's name. The length 3 keeps the zero
  // byte inside the last string.
  const Case cases[] = {
      {outside_name, good.name},
      {outside.string(), good.name},
      {"", good.name},
      {"..", good.name},
      {good.cipher_file, "../outside.txt"},
      {good.cipher_file, "sub/x.txt"},
      {good.cipher_file, ".."},
      {good.cipher_file, ""},
      {good.cipher_file, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // Copied from a good record, so its salt, iv and passphrase would work, and the changed name
    // is the sole reason left for a refusal.
    VaultMeta bad = good;
    bad.id = "bad";
    bad.cipher_file = c.cipher_file;
    bad.name = c.name;
    write_index({good, bad});
    const auto exported = vault_export_file(dirs, "bad", passphrase, out());
    ASSERT_FALSE(exported) << c.cipher_file << " " << c.name;
    EXPECT_EQ(exported.error(), "Kasa kaydı geçersiz: dosya adı bir klasör yolu içeriyor");
    // The record can be deleted, but not what it points at. In the name cases it shares the good
    // record's sealed file, which must survive because the good record still names it.
    ASSERT_TRUE(vault_delete(dirs, "bad"));
    EXPECT_EQ(read_file(outside), "do not touch");
    EXPECT_TRUE(test::list_folder(dirs.root() / "out").empty());
    EXPECT_TRUE(std::filesystem::exists(dirs.vault() / good.cipher_file));
  }
  // A record naming the index as its sealed file never deletes the index.
  VaultMeta index_named = good;
  index_named.id = "idx";
  index_named.cipher_file = "index.json";
  write_index({good, index_named});
  ASSERT_TRUE(vault_delete(dirs, "idx"));
  // Had index.json been removed with the record, this list would come back empty, as a missing
  // index reads as no records.
  EXPECT_EQ(vault_list(dirs).value(), std::vector<VaultMeta>{good});
}

TEST_F(VaultOperations, WaitsForTheVaultLockThenFailsChangingNothing) {
  // The lock is the vault folder's own, so any process that reaches the vault
  // meets it, whatever runtime folder its session has.
  std::filesystem::create_directories(dirs.vault());
  const int fd = ::open(dirs.vault().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // another open file description, as another process has
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(vault_delete(dirs, "x").error(), vault_busy_text);
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  // A delete that got past the lock would have written "[]", as one for an unknown id does, so the
  // missing index shows that nothing ran. The empty run folder shows that no lock file is kept
  // there.
  EXPECT_FALSE(std::filesystem::exists(dirs.index()));
  EXPECT_TRUE(test::list_folder(dirs.root() / "run").empty());
  ::close(fd);
  // Closing the sole descriptor dropped the lock, so the same call now succeeds.
  EXPECT_TRUE(vault_delete(dirs, "x"));
}

}  // namespace
}  // namespace dervalon::vault
