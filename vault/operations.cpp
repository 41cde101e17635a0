#include "vault/operations.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/hex.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "vault/chunk_stream.hpp"
#include "vault/cipher.hpp"
#include "vault/export_journal.hpp"
#include "vault/export_name.hpp"
#include "vault/secure_random.hpp"
#include "vault/staged_file.hpp"
#include "vault/step_hook.hpp"
#include "vault/store.hpp"
#include "vault/tidy.hpp"
#include "vault/vault_lock.hpp"

namespace dervalon::vault {
namespace {

constexpr const char* file_not_found_text = "Dosya bulunamadı";
constexpr const char* record_not_found_text = "Kasa nesnesi bulunamadı";
constexpr const char* unsafe_record_text =
    "Kasa kaydı geçersiz: dosya adı bir klasör yolu içeriyor";
constexpr const char* nul_in_path_text = "Dosya yolu geçersiz: NUL karakteri içeriyor";
constexpr const char* export_into_vault_text = "Belge kasa klasörünün içine dışa aktarılamaz";
constexpr const char* source_changed_text = "Dosya okunurken değişti: ";

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 over the sealed bytes as they are written, in lower-case hex.
class Sha256 {
 public:
  Sha256() : m_context(EVP_MD_CTX_new()) {
    if (m_context) m_ok = EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
  }
  void update(std::span<const std::uint8_t> bytes) {
    m_ok = m_ok && EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) == 1;
  }
  std::expected<std::string, std::string> hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1) {
      return std::unexpected(std::string(text::seal_failed));
    }
    return base::to_hex(std::span<const std::uint8_t>(digest, length));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> m_context;
  bool m_ok = false;
};

// The name a document keeps in the vault: the last component of its path when
// that is valid UTF-8, otherwise "Belge".
std::string document_name(const std::string& path) {
  std::string name = base::path_to_utf8(base::path_from_utf8(path).filename());
  if (!is_bare_file_name(name) || !base::is_valid_utf8(name)) {
    return std::string(fallback_document_name);
  }
  return name;
}

// Permission bits for an exported file: those of the file it replaces, without
// set-user-ID, set-group-ID and sticky bits, or the usual ones for a new file
// under the user's defaults. `folder` is the destination, open, or at_path when
// it cannot be opened (the export then fails when it makes its file there).
std::uint32_t export_mode(fs::FileSystem& files, fs::Handle folder, const std::string& name) {
  if (folder == fs::at_path) return files.new_file_mode();
  auto info = files.info_at(folder, name, fs::Follow::yes);
  if (info && info->kind == fs::Kind::regular) return info->mode & 0777;
  return files.new_file_mode();
}

// True when `name` in the folder is an entry of any kind; a link counts even
// when dangling. The name is looked up in the open folder, exactly as the
// export's rename will write it, not through a path the system may rewrite.
bool name_taken(fs::FileSystem& files, fs::Handle folder, const std::string& name) {
  return folder != fs::at_path && files.info_at(folder, name, fs::Follow::no).has_value();
}

// True for a stored name that is no bare name under any system's rules: empty,
// "." or "..", or holding a "/" or a NUL.
bool names_a_path(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
         name.find('\0') != std::string::npos;
}

const VaultMeta* find_record(const std::vector<VaultMeta>& records, const std::string& id) {
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const VaultMeta& r) { return r.id == id; });
  return found == records.end() ? nullptr : &*found;
}

// True when the file is, by every sign the system keeps, as it was when `before`
// was taken: the same length, and neither its content nor its metadata changed.
bool unchanged_since(const fs::FileInfo& before, const fs::FileInfo& now) {
  return now.size == before.size && now.modified_ns == before.modified_ns &&
         now.changed_ns == before.changed_ns;
}

// Encrypts the open file, as it was when `at_open` was taken, into a staged file
// in the vault folder and gives it its name; fills in size, salt, IV and digest
// of `record` (whose name must be set). A file that changed while it was read
// fails with source_changed_text before the sealed file gets its name.
std::expected<void, std::string> seal_into_vault(fs::FileSystem& files, fs::Handle source,
                                                 const fs::FileInfo& at_open,
                                                 DocumentSealer& sealer,
                                                 const std::filesystem::path& folder,
                                                 VaultMeta& record, const WorkControl& control) {
  const std::uint64_t total = at_open.size;
  auto staged = StagedFile::create(files, folder);
  if (!staged) return fs::text_of(staged.error());
  Sha256 digest;
  std::uint64_t size = 0;
  const auto encrypt = [&](std::span<std::uint8_t> chunk) -> std::expected<void, std::string> {
    size += chunk.size();
    if (size > gcm_max_plaintext) return std::unexpected(std::string(text::seal_failed));
    if (auto encrypted = sealer.update(chunk, chunk); !encrypted) return encrypted;
    digest.update(chunk);
    return {};
  };
  const auto append_tag = [&]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto tag = sealer.finish();
    if (!tag) return std::unexpected(tag.error());
    digest.update(*tag);
    return std::vector<std::uint8_t>(tag->begin(), tag->end());
  };
  auto streamed = stream_chunks({.files = &files,
                                 .source = source,
                                 .length = std::nullopt,
                                 .destination = &*staged,
                                 .transform = controlled(encrypt, control, total),
                                 .trailer = append_tag});
  if (!streamed) return std::unexpected(streamed.error());
  // Whatever changed the file while it was read (rewritten in place, cut short,
  // grown) made the bytes sealed a mix that no version of the file ever held.
  auto after = files.info(source);
  if (!after) return fs::text_of(after.error());
  if (*streamed != at_open.size || !unchanged_since(at_open, *after)) {
    return std::unexpected(source_changed_text + record.name);
  }
  auto hex = digest.hex();
  if (!hex) return std::unexpected(hex.error());
  detail::reached_step("import-sealed-staged");
  if (auto committed = staged->commit(record.cipher_file, 0600); !committed) {
    return fs::text_of(committed.error());
  }
  record.size = size;
  record.salt = sealer.salt_text();
  record.iv = sealer.iv_text();
  record.sha256 = std::move(*hex);
  return {};
}

// The held vault lock; unless the vault was marked tidy, the folder's names as
// they were when it was taken (less the leftover temporaries removed since),
// for the sweep of sealed files.
struct LockedVault {
  VaultLock lock;
  bool marked_tidy = false;
  // Whether the vault was marked tidy, or the sweep left nothing behind.
  bool swept_clean = true;
  std::vector<std::string> names;
};

// Takes the vault lock and, unless the last command that changed anything ended
// cleanly, removes what an interrupted command left behind. The folder is read
// once for this and for the sweep in load_and_tidy(): nothing else adds or
// removes a sealed file while the lock is held.
std::expected<LockedVault, std::string> lock_vault(const AppDirs& dirs,
                                                   const WorkControl& control) {
  auto lock = VaultLock::acquire(dirs);
  if (!lock) return std::unexpected(lock.error());
  LockedVault vault{
      .lock = std::move(*lock), .marked_tidy = false, .swept_clean = true, .names = {}};
  // A folder found open to others is swept and its files are made private
  // again, whatever the mark says.
  vault.marked_tidy = !vault.lock.found_open() && marked_tidy(vault.lock);
  if (!vault.marked_tidy) {
    auto names = vault.lock.file_system().list_folder(vault.lock.folder_handle());
    if (names) {
      vault.names = std::move(*names);
      vault.swept_clean =
          remove_leftover_temporaries(vault.lock, vault.names, control.leftover_waiting);
      if (vault.lock.found_open()) {
        vault.swept_clean = make_sealed_files_private(vault.lock, vault.names) && vault.swept_clean;
      }
    } else {
      vault.swept_clean = false;  // the folder is read again by the next command
    }
  }
  return vault;
}

// Loads the index and, after a sweep, removes sealed files that no record
// names. The folder's names are not needed after this, and go.
std::expected<std::vector<VaultMeta>, std::string> load_and_tidy(const AppDirs& dirs,
                                                                 LockedVault& vault) {
  auto records = load_index(dirs);
  if (!records) return records;
  if (!vault.marked_tidy) {
    vault.swept_clean =
        remove_unnamed_sealed_files(vault.lock, *records, vault.names) && vault.swept_clean;
    std::vector<std::string>().swap(vault.names);
  }
  if (auto made_private =
          make_private(dirs.file_system(), vault.lock.folder_handle(), index_file_name);
      !made_private) {
    return std::unexpected(made_private.error());
  }
  return records;
}

// Called before a command changes the vault or leaves a hidden file anywhere:
// from here on, a crash leaves the vault for the next command to sweep.
std::expected<void, std::string> begin_changes(LockedVault& vault) {
  if (!vault.marked_tidy) return {};
  if (auto removed = remove_tidy_mark(vault.lock); !removed) return removed;
  vault.marked_tidy = false;
  return {};
}

// Called when a command has left nothing behind: unless its sweep did, the next
// command may skip the sweep.
void end_changes(LockedVault& vault) {
  if (vault.marked_tidy || !vault.swept_clean) return;
  set_tidy_mark(vault.lock);
  vault.marked_tidy = true;
}

// True when `folder` is the vault folder itself, under whatever path.
bool is_vault_folder(const std::string& folder, const VaultLock& lock) {
  fs::FileSystem& files = lock.file_system();
  auto destination = files.info_at(fs::at_path, folder, fs::Follow::yes);
  auto vault = files.info(lock.folder_handle());
  return destination && vault && destination->id == vault->id;
}

}  // namespace

std::string leftover_waiting_text(const std::string& folder) {
  return "Yarıda kalan bir dışa aktarmanın şifresi çözülmüş dosyası bu klasörde kalmış olabilir: " +
         folder + ". Klasöre yeniden erişilebildiğinde DERVALON onu silecek.";
}

std::expected<std::vector<VaultMeta>, std::string> vault_list(const AppDirs& dirs,
                                                              const WorkControl& control) {
  auto lock = lock_vault(dirs, control);
  if (!lock) return std::unexpected(lock.error());
  auto records = load_and_tidy(dirs, *lock);
  if (!records) return records;
  end_changes(*lock);
  std::vector<VaultMeta>& stored = *records;
  const auto before = [](const VaultMeta& a, const VaultMeta& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  };
  // Imports append their records, so the index is usually oldest first: then
  // the list is the index reversed, found in one pass. Reversing is the stable
  // sort's result only when no two neighbours are equal in order.
  const auto strictly_oldest_first = [&] {
    for (std::size_t i = 1; i < stored.size(); ++i) {
      if (!before(stored[i], stored[i - 1])) return false;
    }
    return true;
  };
  if (std::is_sorted(stored.begin(), stored.end(), before)) return records;
  if (strictly_oldest_first()) {
    std::reverse(stored.begin(), stored.end());
    return records;
  }
  // Otherwise the records are sorted through a list of their places and moved
  // once, so a large vault's records are not moved about a whole record at a time.
  std::vector<std::size_t> order(stored.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return before(stored[left], stored[right]);
  });
  std::vector<VaultMeta> sorted;
  sorted.reserve(order.size());
  for (const std::size_t i : order) sorted.push_back(std::move(stored[i]));
  return sorted;
}

std::expected<VaultMeta, std::string> vault_import_file(const AppDirs& dirs,
                                                        const std::string& path,
                                                        std::string_view passphrase,
                                                        const WorkControl& control) {
  if (has_nul(path)) return std::unexpected(std::string(nul_in_path_text));
  auto lock = lock_vault(dirs, control);
  if (!lock) return std::unexpected(lock.error());

  fs::FileSystem& files = dirs.file_system();
  if (auto found = files.info_at(fs::at_path, path, fs::Follow::yes);
      !found || found->kind != fs::Kind::regular) {
    return std::unexpected(std::string(file_not_found_text));
  }
  // The path may have changed since; a FIFO put there must not block the open.
  auto source =
      fs::adopt(files, files.open_file(fs::at_path, path, fs::Access::read, fs::Follow::yes));
  if (!source) return fs::text_of(source.error());
  auto info = files.info(source->get());
  if (!info) return fs::text_of(info.error());
  if (info->kind != fs::Kind::regular) return std::unexpected(std::string(file_not_found_text));

  auto sealer = DocumentSealer::start(passphrase);
  if (!sealer) return std::unexpected(sealer.error());
  // Refuse a document that cannot be sealed before writing anything.
  if (info->size > gcm_max_plaintext) {
    return std::unexpected(std::string(text::seal_failed));
  }

  VaultMeta record;
  auto id = random_uuid_v4();
  if (!id) return std::unexpected(id.error());
  record.id = std::move(*id);
  record.cipher_file = record.id + ".vault";

  // The index is read before the new sealed file exists, so that tidying cannot
  // take the new file for one that lost its record.
  auto records = load_and_tidy(dirs, *lock);
  if (!records) return std::unexpected(records.error());
  auto folder = vault_dir(dirs);
  if (!folder) return std::unexpected(folder.error());
  record.name = document_name(path);
  if (auto begun = begin_changes(*lock); !begun) return std::unexpected(begun.error());
  if (auto sealed = seal_into_vault(files, source->get(), *info, *sealer, *folder, record, control);
      !sealed) {
    return std::unexpected(sealed.error());
  }
  detail::reached_step("import-sealed-committed");

  record.created_at = unix_stamp();

  // A failed save leaves the old index, which does not name the sealed file, so
  // the file is removed; were the process to die here, the next command would.
  records->push_back(record);
  if (auto saved = save_index(dirs, *records); !saved) {
    (void)files.remove(lock->lock.folder_handle(), record.cipher_file);
    return std::unexpected(saved.error());
  }
  end_changes(*lock);
  return record;
}

std::expected<std::string, std::string> vault_export_file(
    const AppDirs& dirs, const std::string& id, std::string_view passphrase,
    const std::string& destination_dir, ExistingFile existing, const WorkControl& control) {
  if (has_nul(destination_dir)) return std::unexpected(std::string(nul_in_path_text));
  auto lock = lock_vault(dirs, control);
  if (!lock) return std::unexpected(lock.error());
  auto records = load_and_tidy(dirs, *lock);
  if (!records) return std::unexpected(records.error());
  const VaultMeta* record = find_record(*records, id);
  if (record == nullptr) return std::unexpected(std::string(record_not_found_text));
  // The sealed file's name is joined to the vault folder as it is, so only a bare
  // name may be used. A document's name that would name a path anywhere is
  // refused; one that this system's rules refuse (made under another system's)
  // is exported under a safe form of it.
  const std::string file_name = export_file_name(record->name, platform_name_rules());
  if (!is_bare_file_name(record->cipher_file) || names_a_path(record->name) ||
      !is_bare_file_name(file_name)) {
    return std::unexpected(std::string(unsafe_record_text));
  }
  // A document written into the vault folder could replace the index or a
  // sealed file.
  if (is_vault_folder(destination_dir, lock->lock)) {
    return std::unexpected(std::string(export_into_vault_text));
  }
  // A taken name is reported before the key derivation and the decryption, so
  // that the caller can ask the user without waiting for either.
  fs::FileSystem& files = dirs.file_system();
  std::string output_path = join_file_name(destination_dir, file_name);
  auto destination_handle =
      fs::adopt(files, files.open_folder(fs::at_path, destination_dir, fs::Follow::yes));
  const fs::Handle destination_folder =
      destination_handle ? destination_handle->get() : fs::at_path;
  if (existing == ExistingFile::refuse && name_taken(files, destination_folder, file_name)) {
    return std::unexpected(std::string(export_target_exists_text));
  }

  if (auto made_private = make_private(files, lock->lock.folder_handle(), record->cipher_file);
      !made_private) {
    return std::unexpected(made_private.error());
  }
  auto sealed = open_regular_file(files, lock->lock.folder(), record->cipher_file);
  if (!sealed) return fs::text_of(sealed.error());
  auto info = files.info(sealed->get());
  if (!info) return fs::text_of(info.error());
  const std::uint64_t sealed_length = info->size;

  auto opener = DocumentOpener::start(passphrase, record->salt, record->iv);
  if (!opener) return std::unexpected(opener.error());
  // The sealed file is exactly as long as its record says; anything else is not
  // decrypted at all.
  if (!sealed_length_acceptable(sealed_length) || sealed_length != record->size + vault_tag_len) {
    return std::unexpected(std::string(text::wrong_passphrase));
  }
  GcmTag tag{};
  const std::uint64_t cipher_length = sealed_length - vault_tag_len;
  if (auto got = files.read_at(sealed->get(), cipher_length, tag); !got || *got != tag.size()) {
    return std::unexpected(std::string(text::wrong_passphrase));
  }

  // Before the plaintext gets a name in the destination folder, even a hidden
  // one, a note in the vault folder records it, so that the next command can
  // remove it if this one dies before the rename. The note goes only once no
  // hidden name of the file is left.
  std::optional<ExportJournal> journal;
  const HiddenNameNotice note = [&](const std::filesystem::path& hidden,
                                    const fs::FileId& folder) -> std::expected<void, std::string> {
    if (auto begun = begin_changes(*lock); !begun) return begun;
    // A name tried before this one was not made: its note has nothing to name.
    if (journal) (void)journal->end();
    auto begun = ExportJournal::begin(files, lock->lock.folder_handle(), hidden, folder);
    if (!begun) return std::unexpected(begun.error());
    journal.emplace(std::move(*begun));
    return {};
  };
  std::optional<StagedFile> staged;
  // A failed export removes its hidden file, then its note; a file that could
  // not be removed keeps its note for the next command's sweep.
  const auto abandon = [&](std::string text) -> std::unexpected<std::string> {
    const bool file_gone = !staged || staged->discard();
    if (file_gone && journal) (void)journal->end();
    return std::unexpected(std::move(text));
  };
  const auto decrypt = [&](std::span<std::uint8_t> chunk) { return opener->update(chunk, chunk); };
  const auto decrypt_into = [&](StagedFile* destination) -> std::expected<void, std::string> {
    auto streamed = stream_chunks({.files = &files,
                                   .source = sealed->get(),
                                   .length = cipher_length,
                                   .destination = destination,
                                   .transform = controlled(decrypt, control, cipher_length),
                                   .trailer = {}});
    if (!streamed) return std::unexpected(streamed.error());
    if (*streamed != cipher_length) return std::unexpected(std::string(text::wrong_passphrase));
    return opener->finish(tag);
  };

  // The plaintext goes into an unnamed file in the destination folder, which
  // gets its name only after the tag has matched. When that file cannot be made,
  // the document is still checked first, so that a wrong passphrase is reported
  // before a problem with the folder.
  auto unnamed = StagedFile::create_unnamed(files, base::path_from_utf8(destination_dir), note);
  if (unnamed && *unnamed) {
    staged.emplace(std::move(**unnamed));
    if (auto done = decrypt_into(&*staged); !done) return abandon(done.error());
  } else {
    if (auto checked = decrypt_into(nullptr); !checked) return std::unexpected(checked.error());
    if (unnamed) return fs::text_of(unnamed->error());
    // The file system has no unnamed files, so the file is visible while it is
    // written: the whole document has been checked above, and is checked again
    // as it is written.
    auto named = StagedFile::create(files, base::path_from_utf8(destination_dir), note);
    // Without a file, a note may name a file that its creation left or not:
    // the next command's sweep finds out.
    if (!named) return fs::text_of(named.error());
    staged.emplace(std::move(*named));
    if (auto restarted = opener->restart(); !restarted) return abandon(restarted.error());
    if (auto done = decrypt_into(&*staged); !done) return abandon(done.error());
  }

  const auto replace = existing == ExistingFile::replace ? Replace::yes : Replace::no;
  if (auto committed =
          staged->commit(file_name, export_mode(files, destination_folder, file_name), replace);
      !committed) {
    if (replace == Replace::no && committed.error().kind == fs::ErrorKind::exists) {
      return abandon(std::string(export_target_exists_text));
    }
    return abandon(std::move(committed.error().text));
  }
  // The note stays while a hidden name of the file is left (a rename made as a
  // link kept it), for the next command's sweep to finish.
  if (!journal || (!staged->hidden_name_left() && journal->end())) end_changes(*lock);
  return output_path;
}

std::expected<void, std::string> vault_delete(const AppDirs& dirs, const std::string& id,
                                              const WorkControl& control) {
  auto lock = lock_vault(dirs, control);
  if (!lock) return std::unexpected(lock.error());
  auto records = load_and_tidy(dirs, *lock);
  if (!records) return std::unexpected(records.error());

  std::optional<std::string> sealed_name;
  std::size_t erased = 0;
  if (const VaultMeta* record = find_record(*records, id); record != nullptr) {
    const std::string cipher_file = record->cipher_file;
    erased = std::erase_if(*records, [&](const VaultMeta& r) { return r.id == id; });
    // Only a bare name other than the index, which no remaining record still
    // names, is removed; anything else stays where it is.
    const bool still_named = std::any_of(records->begin(), records->end(), [&](const VaultMeta& r) {
      return r.cipher_file == cipher_file;
    });
    if (is_bare_file_name(cipher_file) && cipher_file != index_file_name && !still_named) {
      sealed_name = cipher_file;
    }
  }

  // The index is saved before the sealed file goes, so that a crash in between
  // leaves an unlisted file (which the next command removes) rather than a
  // listed document that cannot be opened. On a full disk the space the index
  // keeps beyond its end is given back first, so the new index still fits.
  if (auto begun = begin_changes(*lock); !begun) return std::unexpected(begun.error());
  fs::FileSystem& files = dirs.file_system();
  auto saved = write_index(dirs, *records);
  if (!saved && saved.error().kind == fs::ErrorKind::no_space) {
    release_index_reserve(files, lock->lock.folder());
    saved = write_index(dirs, *records);
  }
  if (!saved) return fs::text_of(saved.error());
  detail::reached_step("delete-index-saved");
  // A sealed file that cannot be removed is not reported: the next command's
  // sweep tries again. So do the files of further records with the same id,
  // which no record names any more.
  const bool removed = !sealed_name || files.remove(lock->lock.folder_handle(), *sealed_name);
  if (removed && erased <= 1) end_changes(*lock);
  return {};
}

}  // namespace dervalon::vault
