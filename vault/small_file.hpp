// The vault's own small files beside its index (the tidy mark, an export's note):
// written whole under a staged name and renamed, read whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault/fs/file_system.hpp"

namespace dervalon::vault {

// Whether a small file's bytes and name are flushed before the write counts as done.
enum class Durable { no, yes };

// Writes `text` as the file `name` in `folder`: under a staged name first, then
// renamed (a staged file may go with its handle where the system can do that; the
// rename makes the file outlive the process), so the file is whole whenever it
// exists. With Durable::yes the bytes are flushed before the rename and the
// folder's entry after it. On a failure the staged file is removed.
[[nodiscard]] fs::Result<void> write_small_file(fs::FileSystem& files, fs::Handle folder,
                                                const std::string& name, std::string_view text,
                                                fs::Replace replace, Durable durable);

// The whole of the regular file `name` in `folder`; nothing when it is another kind
// of entry, longer than `max_length` or shorter than it was a moment before; a
// failure when it cannot be opened or read.
[[nodiscard]] fs::Result<std::optional<std::string>> read_small_file(fs::FileSystem& files,
                                                                     fs::Handle folder,
                                                                     const std::string& name,
                                                                     std::uint64_t max_length);

}  // namespace dervalon::vault
