// Keeps the passphrase and the keys derived from it out of core dumps.
#pragma once

namespace dervalon::vault {

// Makes this process leave no dump of its memory from now on. On Linux: PR_SET_DUMPABLE 0,
// which also keeps other processes of the user from attaching to it, and a core size limit
// of 0 for systems that dump even non-dumpable processes. On Windows: a crash does not
// invoke Windows Error Reporting (SEM_NOGPFAULTERRORBOX), and a report that a machine
// policy forces anyway leaves the heap out (WerSetFlags). The passphrase passes through
// many buffers that the vault does not own (the command's JSON, the bridge's strings, the
// cipher library's key schedule), and copies of it may stay in freed memory after the
// command, so the whole process is kept out of dumps rather than single buffers. It stays
// so for the rest of its life.
void keep_out_of_core_dumps() noexcept;

// True when this process would leave no dump.
[[nodiscard]] bool kept_out_of_core_dumps() noexcept;

}  // namespace dervalon::vault
