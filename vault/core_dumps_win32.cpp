#include <windows.h>

#include "vault/core_dumps.hpp"

// mingw-w64's werapi.h does not compile on its own; these two calls are all that is needed.
extern "C" {
HRESULT WINAPI WerSetFlags(DWORD flags);
HRESULT WINAPI WerGetFlags(HANDLE process, PDWORD flags);
}

namespace dervalon::vault {
namespace {

// WER_FAULT_REPORTING_FLAG_NOHEAP, which werapi.h does not name.
constexpr DWORD wer_fault_reporting_flag_noheap = 0x1;

}  // namespace

void keep_out_of_core_dumps() noexcept {
  // A crash no longer invokes Windows Error Reporting, which would otherwise write a dump of
  // the process. Should a report be made anyway (a machine policy that collects dumps of
  // every program), it leaves the heap, where the passphrase's copies live, out.
  ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  ::WerSetFlags(wer_fault_reporting_flag_noheap);
}

bool kept_out_of_core_dumps() noexcept {
  DWORD flags = 0;
  return (::GetErrorMode() & SEM_NOGPFAULTERRORBOX) != 0 &&
         SUCCEEDED(::WerGetFlags(::GetCurrentProcess(), &flags)) &&
         (flags & wer_fault_reporting_flag_noheap) != 0;
}

}  // namespace dervalon::vault
