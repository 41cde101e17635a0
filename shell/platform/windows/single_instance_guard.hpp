// The single-instance guard on Windows: a named mutex and a message window, with the
// handoff carried by WM_COPYDATA.
//
// The first launch creates the mutex "{identifier}-sim" already owned, registers the
// window class "{identifier}-sic" and creates the invisible message window
// "{identifier}-siw" (a zero-size, non-activating, transparent layered tool window).
// A later launch finds the mutex taken, looks for that window, sends it the handoff
// payload (shell/handoff_payload.hpp) as WM_COPYDATA with the data tag 1542, waits
// until the running instance has handled it and ends. The running instance accepts
// only that tag and a payload whose NUL lies within its first 64 KiB; anything else
// sent to the window is ignored.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/handoff_payload.hpp"
#include "shell/single_instance.hpp"

namespace dervalon::shell::windows {

// The WM_COPYDATA data tag of a handoff.
inline constexpr std::uintptr_t handoff_tag = 1542;

// The system objects' names, derived from the application identifier.
struct InstanceNames {
  std::wstring mutex;         // "{identifier}-sim"
  std::wstring window_class;  // "{identifier}-sic"
  std::wstring window_title;  // "{identifier}-siw"
};
[[nodiscard]] InstanceNames instance_names(std::string_view identifier);

// The handoff in a WM_COPYDATA with data tag `tag` and the bytes `data`, or nothing
// when the tag is another or no NUL lies within the first max_handoff_bytes bytes.
[[nodiscard]] std::optional<Handoff> accept_handoff(std::uintptr_t tag, std::string_view data);

// The current working directory as the handoff sends it: empty when it cannot be read
// or is not valid Unicode.
[[nodiscard]] std::string current_dir_for_handoff();

struct GuardOptions {
  // How long a launch that finds the mutex taken looks for the message window, for a
  // running instance that is still starting.
  std::chrono::milliseconds find_retry{500};
  // How long the sender waits for the running instance to handle the handoff. A
  // running instance that hangs does not hold the later launch for ever.
  std::chrono::milliseconds send_timeout{10'000};
};

class Win32SingleInstanceGuard final : public SingleInstance {
 public:
  // Takes the mutex or hands this launch (`argv`, UTF-8, program first) over to the
  // running instance. Fails only when the mutex or the message window cannot be made.
  [[nodiscard]] static std::expected<std::unique_ptr<Win32SingleInstanceGuard>, std::string>
  acquire(std::string_view identifier, std::span<const std::string> argv,
          const GuardOptions& options = {});

  Win32SingleInstanceGuard(const Win32SingleInstanceGuard&) = delete;
  Win32SingleInstanceGuard& operator=(const Win32SingleInstanceGuard&) = delete;
  // Destroys the message window and releases the mutex.
  ~Win32SingleInstanceGuard() override;

  [[nodiscard]] GuardRole role() const override { return m_role; }
  // For handed_over: whether the running instance handled the handoff in time.
  [[nodiscard]] bool delivered() const { return m_delivered; }

  // For primary: each handoff that reaches the message window calls `handler` on the
  // thread that created the guard, while that thread's message loop runs; the sender
  // waits until it returns. Handoffs that arrive before the first call are dropped.
  void listen(SecondInstanceHandler handler) override;

 private:
  Win32SingleInstanceGuard() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;
  bool receive(const COPYDATASTRUCT& data);

  GuardRole m_role = GuardRole::ordinary;
  bool m_delivered = false;
  HANDLE m_mutex = nullptr;
  HWND m_window = nullptr;
  std::wstring m_window_class;
  SecondInstanceHandler m_handler;
};

}  // namespace dervalon::shell::windows
