// A vault in a temporary data folder, with folders for source documents and
// exports, for the tests of the vault operations.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dirs.hpp"
#include "vault/operations.hpp"

namespace dervalon::vault::fixture {

inline constexpr std::string_view passphrase = "kasa parolası 2024";

class VaultFixture : public ::testing::Test {
 protected:
  VaultFixture() {
    std::filesystem::create_directory(dirs.root() / "in");
    std::filesystem::create_directory(dirs.root() / "out");
  }

  // Writes a source file and imports it.
  VaultMeta import(const std::string& name, std::string_view content) {
    const auto path = dirs.root() / "in" / name;
    test::write_file(path, content);
    auto record = vault_import_file(dirs, path.string(), passphrase);
    EXPECT_TRUE(record) << record.error();
    return record.value_or(VaultMeta{});
  }

  // The export folder.
  std::string out() const { return (dirs.root() / "out").string(); }

  test::TempDirs dirs;
};

}  // namespace dervalon::vault::fixture
