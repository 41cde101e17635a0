#include "shell/platform/win32/task_dialog.hpp"

namespace dervalon::shell::win32 {

TaskDialogIndirectFunction task_dialog_function() {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  if (controls == nullptr) controls = LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  // GetProcAddress answers with a generic function pointer; the type is the
  // function's own.
  return reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

}  // namespace dervalon::shell::win32
