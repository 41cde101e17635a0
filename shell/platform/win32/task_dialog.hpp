// TaskDialogIndirect, looked up at run time. It lives in version 6 of the common
// controls, which the program's manifest asks for; looked up rather than linked so
// that the program still starts where it is missing, and its dialogs fall back to a
// plain message box.
#pragma once

// windows.h comes before commctrl.h, which needs its types.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
// clang-format on

namespace dervalon::shell::win32 {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The function, or null where the common controls lack it.
[[nodiscard]] TaskDialogIndirectFunction task_dialog_function();

}  // namespace dervalon::shell::win32
