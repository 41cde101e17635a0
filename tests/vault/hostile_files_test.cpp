// What the vault does with files and folders that an unlucky or hostile user
// left in its way: unreadable or odd indexes, FIFOs, leftovers of crashes, loose
// modes, foreign owners, NUL bytes in paths and exports aimed at the vault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dirs.hpp"
#include "vault/operations.hpp"
#include "vault/store.hpp"
#include "vault_fixture.hpp"

namespace dervalon::vault {
namespace {

using test::list_folder;
using test::read_file;
using test::vault_files;
using test::write_file;

using fixture::passphrase;

class HostileFiles : public fixture::VaultFixture {
 protected:
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
};

TEST_F(HostileFiles, OnlyAMissingIndexMeansAnEmptyVault) {
  const VaultMeta kept = import("a.txt", "birinci");
  const std::string index_text = read_file(dirs.index());
  std::filesystem::rename(dirs.index(), dirs.root() / "index.saved");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;
  };
  const Case cases[] = {
      {"dangling link",
       [&] { std::filesystem::create_symlink(dirs.root() / "gone", dirs.index()); },
       "Too many levels of symbolic links (os error 40)"},
      {"link to the index",
       [&] { std::filesystem::create_symlink(dirs.root() / "index.saved", dirs.index()); },
       "Too many levels of symbolic links (os error 40)"},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", dirs.index()); },
       "Too many levels of symbolic links (os error 40)"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(dirs.index().c_str(), 0600), 0); },
       "Kasa dosyası normal bir dosya değil: index.json"},
      {"folder", [&] { std::filesystem::create_directory(dirs.index()); },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    c.make();
    // Every command fails without blocking, and no import replaces the index
    // that is out of reach with one holding its own record alone.
    EXPECT_EQ(vault_list(dirs).error(), c.error) << c.what;
    write_file(dirs.root() / "in" / "b.txt", "ikinci");
    EXPECT_EQ(vault_import_file(dirs, (dirs.root() / "in" / "b.txt").string(), passphrase).error(),
              c.error)
        << c.what;
    EXPECT_EQ(vault_delete(dirs, kept.id).error(), c.error) << c.what;
    EXPECT_EQ(vault_export_file(dirs, kept.id, passphrase, out()).error(), c.error) << c.what;
    EXPECT_TRUE(std::filesystem::exists(dirs.vault() / kept.cipher_file)) << c.what;
    std::filesystem::remove(dirs.index());
  }
  std::filesystem::rename(dirs.root() / "index.saved", dirs.index());
  EXPECT_EQ(read_file(dirs.index()), index_text);
  EXPECT_EQ(vault_list(dirs).value(), std::vector<VaultMeta>{kept});
}

TEST_F(HostileFiles, SealedFilesThatAreNotRegularFilesFailAtOnce) {
  const VaultMeta record = import("a.txt", "birinci");
  const auto sealed = dirs.vault() / record.cipher_file;
  std::filesystem::remove(sealed);
  ASSERT_EQ(::mkfifo(sealed.c_str(), 0600), 0);
  EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out()).error(),
            "Kasa dosyası normal bir dosya değil: " + record.cipher_file);
  std::filesystem::remove(sealed);
  std::filesystem::create_symlink("/dev/zero", sealed);
  EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out()).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(list_folder(dirs.root() / "out").empty());
  // A FIFO given as the document to import is not a file.
  const auto fifo = dirs.root() / "in" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(vault_import_file(dirs, fifo.string(), passphrase).error(), "Dosya bulunamadı");
}

TEST_F(HostileFiles, ASealedFileOfAnotherLengthThanItsRecordIsNotDecrypted) {
  const VaultMeta record = import("a.txt", "birinci");
  const auto sealed = dirs.vault() / record.cipher_file;
  const std::string original = read_file(sealed);
  for (const std::string& tampered : {original + std::string(1 << 20, 'x'), original.substr(1)}) {
    write_file(sealed, tampered);
    EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out()).error(),
              "Parola hatalı veya veri bozulmuş");
    EXPECT_TRUE(list_folder(dirs.root() / "out").empty());
  }
}

TEST_F(HostileFiles, PathsWithANulByteAreRefused) {
  const VaultMeta record = import("doc.txt", "belge");
  write_file(dirs.root() / "passwd", "not this one");
  const std::string cut = (dirs.root() / "in" / "doc.txt").string() + std::string(1, '\0') +
                          (dirs.root() / "passwd").string();
  EXPECT_EQ(vault_import_file(dirs, cut, passphrase).error(),
            "Dosya yolu geçersiz: NUL karakteri içeriyor");
  EXPECT_EQ(
      vault_export_file(dirs, record.id, passphrase, out() + std::string(1, '\0') + "/x").error(),
      "Dosya yolu geçersiz: NUL karakteri içeriyor");
  EXPECT_EQ(vault_list(dirs).value(), std::vector<VaultMeta>{record});
  EXPECT_TRUE(list_folder(dirs.root() / "out").empty());
}

TEST_F(HostileFiles, ExportsIntoTheVaultFolderAreRefused) {
  const VaultMeta record = import("index.json", "[\"bu bir indeks değil\"]");
  std::filesystem::create_directory_symlink(dirs.vault(), dirs.root() / "kasa-link");
  for (const std::string& destination :
       {dirs.vault().string(), dirs.vault().string() + "/", (dirs.root() / "kasa-link").string(),
        (dirs.vault() / ".." / "local-vault").string()}) {
    EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, destination).error(),
              "Belge kasa klasörünün içine dışa aktarılamaz")
        << destination;
  }
  EXPECT_EQ(vault_list(dirs).value(), std::vector<VaultMeta>{record});
  EXPECT_EQ(read_file(vault_export_file(dirs, record.id, passphrase, out()).value()),
            "[\"bu bir indeks değil\"]");
}

TEST_F(HostileFiles, ExportOverASetuidFileDropsTheSpecialBits) {
  const VaultMeta record = import("araç", "#!/bin/sh\n");
  const auto target = dirs.root() / "out" / "araç";
  write_file(target, "eski");
  ASSERT_EQ(::chmod(target.c_str(), 06755), 0);
  ASSERT_TRUE(vault_export_file(dirs, record.id, passphrase, out(), ExistingFile::replace));
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_EQ(read_file(target), "#!/bin/sh\n");
}

TEST_F(HostileFiles, TheNextCommandRemovesWhatCrashesLeft) {
  const VaultMeta record = import("a.txt", "birinci");
  const auto vault = dirs.vault();
  // A command that changes the vault removes the tidy mark before anything else,
  // so whatever it leaves is found without it.
  ASSERT_TRUE(std::filesystem::remove(vault / ".dervalon-tidy"));
  const std::string orphan = "0b5c6a34-4d1e-4f7a-9c2b-8e1f2a3b4c5d.vault";
  write_file(vault / orphan, std::string(1000, 'x'));
  write_file(vault / ".dervalon-0123456789abcdef.tmp", "yarım kalmış");
  // An export that died between naming its hidden file and renaming it.
  const auto hidden = dirs.root() / "out" / ".dervalon-fedcba9876543210.tmp";
  write_file(hidden, "çözülmüş belge");
  write_file(vault / ".dervalon-export-fedcba9876543210.pending", hidden.string());
  // A note cannot make the vault remove anything but a hidden staged file.
  write_file(dirs.root() / "out" / "kalmalı.txt", "kullanıcının dosyası");
  write_file(vault / ".dervalon-export-1111111111111111.pending",
             (dirs.root() / "out" / "kalmalı.txt").string());
  write_file(vault / "notlar.txt", "kullanıcının dosyası");

  // With an index that does not load, sealed files stay: nothing tells which
  // are named.
  const std::string index_text = read_file(dirs.index());
  write_file(dirs.index(), "[");
  EXPECT_FALSE(vault_list(dirs));
  EXPECT_TRUE(std::filesystem::exists(vault / orphan));
  EXPECT_FALSE(std::filesystem::exists(hidden));
  write_file(dirs.index(), index_text);

  EXPECT_EQ(vault_list(dirs).value(), std::vector<VaultMeta>{record});
  EXPECT_EQ(list_folder(vault), (std::vector<std::string>{".dervalon-tidy", record.cipher_file,
                                                          "index.json", "notlar.txt"}));
  EXPECT_EQ(list_folder(dirs.root() / "out"), std::vector<std::string>{"kalmalı.txt"});
}

// While the mark says that no command was interrupted, the folder is not swept;
// a mark older than the index (which a program that does not know it rewrote)
// counts for nothing.
TEST_F(HostileFiles, TheTidyMarkSparesTheSweepOnlyWhileItIsNewerThanTheIndex) {
  const VaultMeta record = import("a.txt", "birinci");
  const auto vault = dirs.vault();
  const std::string orphan = "0b5c6a34-4d1e-4f7a-9c2b-8e1f2a3b4c5d.vault";
  write_file(vault / orphan, "x");
  ASSERT_TRUE(vault_list(dirs));
  EXPECT_TRUE(std::filesystem::exists(vault / orphan));

  const auto mark_time = std::filesystem::last_write_time(vault / ".dervalon-tidy");
  std::filesystem::last_write_time(dirs.index(), mark_time + std::chrono::seconds(1));
  EXPECT_EQ(vault_list(dirs).value(), std::vector<VaultMeta>{record});
  EXPECT_EQ(list_folder(vault),
            (std::vector<std::string>{".dervalon-tidy", record.cipher_file, "index.json"}));
}

TEST_F(HostileFiles, LooseModesAreTightenedAndForeignFoldersRefused) {
  const VaultMeta record = import("a.txt", "birinci");
  ASSERT_EQ(::chmod(dirs.vault().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dirs.index().c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dirs.vault() / record.cipher_file).c_str(), 0644), 0);
  ASSERT_TRUE(vault_list(dirs));
  EXPECT_EQ(mode_of(dirs.vault()), 0700u);
  EXPECT_EQ(mode_of(dirs.index()), 0600u);
  // A sealed file is made private when a command opens it.
  ASSERT_TRUE(vault_export_file(dirs, record.id, passphrase, out()));
  EXPECT_EQ(mode_of(dirs.vault() / record.cipher_file), 0600u);

  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  ASSERT_EQ(::chown(dirs.vault().c_str(), 4321, 4321), 0);
  EXPECT_EQ(vault_list(dirs).error(),
            "Kasa klasörü başka bir kullanıcıya ait: " + dirs.vault().string());
  ASSERT_EQ(::chown(dirs.vault().c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((dirs.vault() / record.cipher_file).c_str(), 4321, 4321), 0);
  EXPECT_EQ(vault_export_file(dirs, record.id, passphrase, out(), ExistingFile::replace).error(),
            "Kasa dosyası başka bir kullanıcıya ait: " + record.cipher_file);
  ASSERT_EQ(::chown(dirs.index().c_str(), 4321, 4321), 0);
  EXPECT_EQ(vault_list(dirs).error(), "Kasa dosyası başka bir kullanıcıya ait: index.json");
}

}  // namespace
}  // namespace dervalon::vault

namespace dervalon::vault {
namespace {

// Runs `scenario` in a child process with a tmpfs of `kib` KiB mounted over the
// data folder, in a mount namespace of its own. Gives the child's exit status,
// or 77 when the system lets no namespace be made.
template <typename Scenario>
int on_small_disk(const std::filesystem::path& data, int kib, Scenario scenario) {
  std::filesystem::create_directories(data);
  const pid_t child = ::fork();
  if (child == 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
      // Without the right to mount, a user namespace that maps this user gives it.
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
      write_file("/proc/self/setgroups", "deny");
      write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
      write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", data.c_str(), "tmpfs", 0,
                ("size=" + std::to_string(kib) + "k,mode=0700").c_str()) != 0) {
      ::_exit(77);
    }
    ::_exit(scenario() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostileFiles, DeleteOnAFullDiskSucceedsAndFreesTheSpace) {
  const std::string a(300'000, 'a');
  const std::string b(300'000, 'b');
  const int status = on_small_disk(dirs.root() / "data", 1024, [&] {
    const VaultMeta first = import("a.bin", a);
    const VaultMeta second = import("b.bin", b);
    if (first.id.empty() || second.id.empty()) return false;
    // Fill the disk to the last byte.
    {
      const int fd = ::open((dirs.root() / "data" / "dolgu").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string block(4096, 'z');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      while (::write(fd, block.data(), 1) > 0) {
      }
      ::close(fd);
    }
    const auto deleted = vault_delete(dirs, first.id);
    if (!deleted) {
      std::fprintf(stderr, "delete failed: %s\n", deleted.error().c_str());
      return false;
    }
    const auto listed = vault_list(dirs);
    const auto exported = vault_export_file(dirs, second.id, passphrase, out());
    return !std::filesystem::exists(dirs.vault() / first.cipher_file) && listed &&
           *listed == std::vector<VaultMeta>{second} && exported && read_file(*exported) == b;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace dervalon::vault
