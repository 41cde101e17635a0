// The vault lock on Windows, between processes. vault_fault_runner holds it ("hold",
// until it is killed) or runs a delete, which waits three seconds for the lock and then
// fails with the busy text. The lock is LockFileEx on "local-vault.lock" beside the
// vault folder. A lock on a file knows no logon sessions: a process of another session
// (a scheduled task, an ssh shell, a remote desktop) that holds it is seen as this
// test's own lock on the file is, which Wine, with one session, cannot show otherwise.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dirs.hpp"
#include "vault/vault_lock.hpp"

namespace dervalon::test {
namespace {

// An exclusive lock that this process takes on a file, as any process could.
class FileLockFromHere {
 public:
  explicit FileLockFromHere(const std::filesystem::path& path)
      : m_file(::CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    OVERLAPPED from_start{};
    if (m_file == INVALID_HANDLE_VALUE) {
      m_error = ::GetLastError();
    } else if (!::LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &from_start)) {
      m_error = ::GetLastError();
    }
  }
  FileLockFromHere(const FileLockFromHere&) = delete;
  FileLockFromHere& operator=(const FileLockFromHere&) = delete;
  ~FileLockFromHere() {
    if (m_file != INVALID_HANDLE_VALUE) ::CloseHandle(m_file);
  }

  // ERROR_SUCCESS when the lock was taken.
  [[nodiscard]] DWORD error() const { return m_error; }

 private:
  HANDLE m_file;
  DWORD m_error = ERROR_SUCCESS;
};

// Removes a folder and everything in it, one pass, with the system's own calls.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        remove_tree(path);
      } else {
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

class VaultLockBetweenProcesses : public ::testing::Test {
 protected:
  // Wine may close an ended child's standard streams a moment after the child is seen
  // to end; a file deleted meanwhile stays listed, and std::filesystem::remove_all (in
  // TempDirs) then never returns. The folder goes here, tried again until it is gone.
  void TearDown() override {
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(dirs.root()) && std::chrono::steady_clock::now() < given_up) {
      remove_tree(dirs.root().wstring());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // A data folder whose name is not in the ANSI code page.
  std::filesystem::path data() const { return dirs.root() / u8"veri-çğış"; }
  std::filesystem::path vault_folder() const { return data() / "local-vault"; }
  std::filesystem::path lock_file() const { return data() / "local-vault.lock"; }

  std::vector<std::string> runner(const std::string& command) const {
    return {utf8_of(beside_this_program(DERVALON_FAULT_RUNNER)), "--data-dir", utf8_of(data()),
            command};
  }

  // A folder for one child's standard streams.
  std::filesystem::path scratch() {
    auto folder = dirs.root() / ("scratch-" + std::to_string(++m_children));
    std::filesystem::create_directory(folder);
    return folder;
  }

  // A delete of an unknown record: it needs the lock and changes nothing.
  ProcessResult delete_in_child() {
    std::vector<std::string> argv = runner("delete");
    argv.emplace_back("x");
    Process process(argv, {}, "", scratch());
    auto result = process.wait();
    std::erase(result.out, '\r');
    return result;
  }

  TempDirs dirs;

 private:
  int m_children = 0;
};

TEST_F(VaultLockBetweenProcesses, ASecondProcessIsRefusedUntilTheHolderIsKilled) {
  Process holder(runner("hold"), {}, "", scratch());
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (holder.out_so_far().find("held") == std::string::npos) {
    ASSERT_TRUE(holder.running()) << holder.out_so_far();
    ASSERT_LT(std::chrono::steady_clock::now(), given_up);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The lock is on the file beside the vault folder, where any process of the user
  // meets it; the folder, which the Linux build reads too, holds nothing of it.
  ASSERT_TRUE(std::filesystem::is_regular_file(lock_file()));
  EXPECT_EQ(FileLockFromHere(lock_file()).error(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_TRUE(std::filesystem::is_empty(vault_folder()));

  const auto started = std::chrono::steady_clock::now();
  const auto refused = delete_in_child();
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, std::string(vault::vault_busy_text) + "\n");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_FALSE(std::filesystem::exists(vault_folder() / "index.json"));

  // The system drops the lock of a process that ends without letting it go.
  holder.kill();
  holder.wait();
  const auto taken = delete_in_child();
  EXPECT_EQ(taken.exit_code, 0) << taken.out;
  EXPECT_EQ(taken.out, "null\n");
}

TEST_F(VaultLockBetweenProcesses, TheLockFileBlocksOnlyWhileAProcessHoldsItsLock) {
  // A lock file left or put there beforehand, read-only and with bytes in it, is
  // opened, not required to be new: it blocks nothing.
  std::filesystem::create_directories(data());
  write_file(lock_file(), "left behind");
  ASSERT_TRUE(::SetFileAttributesW(lock_file().c_str(), FILE_ATTRIBUTE_READONLY));
  const auto free = delete_in_child();
  EXPECT_EQ(free.exit_code, 0) << free.out;
  {
    // Any process that holds a lock on the file keeps the vault's commands out.
    const FileLockFromHere held(lock_file());
    ASSERT_EQ(held.error(), static_cast<DWORD>(ERROR_SUCCESS));
    const auto refused = delete_in_child();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, std::string(vault::vault_busy_text) + "\n");
  }
  const auto again = delete_in_child();
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(read_file(lock_file()), "left behind");
  ::SetFileAttributesW(lock_file().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(VaultLockBetweenProcesses, ANameTakenInTheSessionBlocksNothing) {
  // The lock was once a mutex in the session's namespace, named by the folder's
  // identity, which any process of the session could create first.
  std::filesystem::create_directories(vault_folder());
  const HANDLE folder = ::CreateFileW(vault_folder().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION about{};
  ASSERT_TRUE(::GetFileInformationByHandle(folder, &about));
  ::CloseHandle(folder);
  const std::wstring name =
      L"Local\\dervalon-vault-" + std::to_wstring(about.dwVolumeSerialNumber) + L"-" +
      std::to_wstring(about.nFileIndexHigh) + L"-" + std::to_wstring(about.nFileIndexLow);
  const HANDLE squatter = ::CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(squatter, nullptr);
  const auto taken = delete_in_child();
  EXPECT_EQ(taken.exit_code, 0) << taken.out;
  ::CloseHandle(squatter);
}

}  // namespace
}  // namespace dervalon::test
