// The process's search for libraries loaded by name, on Windows: once restricted, a
// library in the current folder (as a Downloads folder that holds one of a system
// library's name would be) is not loaded, while the program's own folder still is
// searched. The restriction holds for the rest of the process, so this program tests
// nothing else.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/library_search.hpp"
#include "support/process.hpp"

namespace dervalon::base {
namespace {

class LibrarySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = std::filesystem::temp_directory_path() /
               ("dervalon-library-search-" + std::to_string(random()));
    std::filesystem::create_directory(m_folder);
    // The test's library, built beside this program, placed in the current folder
    // under another name.
    std::filesystem::copy_file(test::beside_this_program(DERVALON_LIBRARY_BESIDE_PROGRAM),
                               m_folder / planted);
    ASSERT_TRUE(::SetCurrentDirectoryW(m_folder.c_str()));
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(std::filesystem::temp_directory_path().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  static constexpr const wchar_t* planted = L"dervalon_planted.dll";

 private:
  std::filesystem::path m_folder;
};

TEST_F(LibrarySearch, ALibraryInTheCurrentFolderIsNotLoadedOnceRestricted) {
  // Without the restriction the system's default order finds it there.
  const HMODULE before = ::LoadLibraryW(planted);
  ASSERT_NE(before, nullptr) << "the default search did not look in the current folder";
  ASSERT_TRUE(::FreeLibrary(before));
  ASSERT_EQ(::GetModuleHandleW(planted), nullptr);

  ASSERT_TRUE(restrict_library_search());
  EXPECT_EQ(::LoadLibraryW(planted), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // The program's folder and the system's are searched still.
  const std::wstring beside = test::beside_this_program(DERVALON_LIBRARY_BESIDE_PROGRAM).filename();
  EXPECT_NE(::LoadLibraryW(beside.c_str()), nullptr) << ::GetLastError();
  EXPECT_NE(::LoadLibraryW(L"winhttp.dll"), nullptr) << ::GetLastError();
}

}  // namespace
}  // namespace dervalon::base
