// Reads the vault index in DATA_DIR/local-vault and writes it back once, through
// the vault's own functions, as a command does: the scale benchmark runs it as a
// process of its own to learn what one read and write of an index costs.
//   dervalon_index_round_trip DATA_DIR
#include <cstdio>
#include <filesystem>

#include "vault/app_dirs.hpp"
#include "vault/store.hpp"

namespace {

class DataDir final : public dervalon::vault::AppDirs {
 public:
  explicit DataDir(std::filesystem::path data) : m_data(std::move(data)) {}
  std::expected<std::filesystem::path, std::string> data_dir() const override { return m_data; }
  std::expected<std::filesystem::path, std::string> runtime_dir() const override { return m_data; }

 private:
  std::filesystem::path m_data;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dervalon_index_round_trip DATA_DIR\n");
    return 2;
  }
  const DataDir dirs(argv[1]);
  auto records = dervalon::vault::load_index(dirs);
  if (!records) {
    std::fprintf(stderr, "%s\n", records.error().c_str());
    return 1;
  }
  if (auto saved = dervalon::vault::save_index(dirs, *records); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}
