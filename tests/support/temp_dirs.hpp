// A private temporary folder per test, and AppDirs that point into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "support/files.hpp"
#include "vault/app_dirs.hpp"
#include "vault/tidy.hpp"

namespace dervalon::test {

// Data in "{root}/data", runtime files in "{root}/run".
class TempDirs final : public vault::AppDirs {
 public:
  TempDirs() {
    // A new folder of a random name (what mkdtemp does, which Windows lacks).
    std::random_device random;
    for (int attempt = 0; m_root.empty(); ++attempt) {
      if (attempt == 100) throw std::runtime_error("no temporary folder could be made");
      const auto candidate =
          std::filesystem::temp_directory_path() /
          ("dervalon-test-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) m_root = candidate;
    }
    // Private, as mkdtemp would make it: some tests use it as a runtime folder.
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(m_root / "run");
    std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
  }
  TempDirs(const TempDirs&) = delete;
  TempDirs& operator=(const TempDirs&) = delete;
  ~TempDirs() override {
    std::error_code ignored;
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_root, ignored);
  }

  std::expected<std::filesystem::path, std::string> data_dir() const override {
    if (m_unknown) return std::unexpected(std::string("unknown path"));
    return m_root / "data";
  }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override {
    return m_root / "run";
  }

  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path vault() const { return m_root / "data" / "local-vault"; }
  std::filesystem::path index() const { return vault() / "index.json"; }
  void make_unknown() { m_unknown = true; }

 private:
  std::filesystem::path m_root;
  bool m_unknown = false;
};

// The names in a folder, sorted.
inline std::vector<std::string> list_folder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names in a vault folder, sorted, without the mark that says the folder is
// tidy: what the vault keeps and what a command left behind.
inline std::vector<std::string> vault_files(const std::filesystem::path& folder) {
  std::vector<std::string> names = list_folder(folder);
  std::erase(names, std::string(vault::tidy_mark_name));
  return names;
}

}  // namespace dervalon::test
