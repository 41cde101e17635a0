// How the workspace window shows its downloads on Windows: the progress on the
// window's taskbar button, and once a download has ended a dialog that offers
// "Aç" (the file with its program) and "Klasörde göster" (Explorer with the file
// selected), or says why it stopped.
#pragma once

#include <optional>
#include <string>

#include "shell/platform/webview2/com.hpp"
// After com.hpp, which brings windows.h.
#include <shobjidl.h>

namespace dervalon::shell::webview2 {

// The progress on a window's taskbar button; nothing where the shell has no
// taskbar list.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(HWND window) : m_window(window) {}
  // A fraction from 0 to 1, or a running bar when the size is unknown.
  void show(std::optional<double> fraction);
  void clear();

 private:
  HWND m_window;
  ComPtr<ITaskbarList3> m_taskbar;
  bool m_tried = false;
};

// The dialog for a finished download; carries out the button the user chose.
void offer_finished_file(HWND owner, const std::string& text, const std::string& path);
// The dialog for a download that stopped.
void tell_download_stopped(HWND owner, const std::string& text);

}  // namespace dervalon::shell::webview2
