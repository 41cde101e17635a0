// The desktop web-view shell as the program sees it: windows found by label, page
// dialogs, the system opener and the event loop with the program's lifecycle. One
// backend per platform implements it (shell/platform/gtk/ for GTK 3 and WebKitGTK).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dervalon::shell {

class PageBridge;

// What a window shows: a remote address, or a path of the built-in page set.
struct PageContent {
  enum class Kind { remote_address, builtin_page };
  Kind kind = Kind::builtin_page;
  std::string target;
};

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0;  // initial inner size, logical pixels
  int height = 0;
  int min_width = 0;  // minimum inner size
  int min_height = 0;
  bool resizable = true;
  PageContent content;
};

// The two buttons of a confirmation question. Their labels are the program's own,
// whatever language the desktop uses.
struct ConfirmButtons {
  std::string accept = "Tamam";
  std::string cancel = "İptal";
};

// Native dialogs for pages. Each answers its callback exactly once, on the UI
// thread, possibly after the call has returned.
class DialogService {
 public:
  virtual ~DialogService() = default;
  // One file or one folder; nothing when the user cancels. The picker opens in the
  // folder of the last path picked in this run, else in the user's home folder.
  virtual void pick_path(std::string_view parent_label, bool folder, std::string title,
                         std::move_only_function<void(std::optional<std::string>)> done) = 0;
  // A save picker opened in `folder` with `name` filled in. It asks the user
  // itself before an existing file is replaced; nothing when the user cancels.
  virtual void pick_save_path(std::string_view parent_label, std::string folder, std::string name,
                              std::move_only_function<void(std::optional<std::string>)> done) = 0;
  // Several files at once, in the order the picker gives them; nothing when the user
  // cancels. It opens where pick_path() would, and moves on the same way.
  virtual void pick_files(
      std::string_view parent_label, std::string title,
      std::move_only_function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // As confirm(), with a check box labelled `check` under the message: answers the
  // button and whether the box was ticked.
  virtual void confirm_with_check(
      std::string_view parent_label, std::string title, std::string message, ConfirmButtons buttons,
      std::string check, std::move_only_function<void(bool accepted, bool checked)> done) = 0;
  // The accepting button (true) or the cancelling one (false); closing the dialog
  // counts as cancelling.
  virtual void confirm(std::string_view parent_label, std::string title, std::string message,
                       ConfirmButtons buttons, std::move_only_function<void(bool)> done) = 0;
};

struct TrayMenuItem {
  std::string id;  // handed to the menu handler when the item is chosen
  std::string text;
  bool enabled = true;
};

struct TraySettings {
  std::vector<TrayMenuItem> menu;
  std::string tooltip;
  bool with_icon = true;  // the application icon, or no image at all
  // Called on the UI thread with the chosen item's id.
  std::function<void(const std::string& id)> on_menu_event;
};

class WebViewShell {
 public:
  virtual ~WebViewShell() = default;

  // Page calls go to this bridge; set before the first window is created.
  virtual void set_bridge(PageBridge* bridge) = 0;
  // Runs `step` once on the UI thread after the event loop has started.
  virtual void on_started(std::move_only_function<void()> step) = 0;
  // Runs the event loop until exit(); returns the exit code.
  [[nodiscard]] virtual int run() = 0;

  [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;
  // Creates and shows a window, focused; fails with the shell's description.
  [[nodiscard]] virtual std::expected<void, std::string> create_window(
      const WindowSettings& settings) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> restore_window(std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;

  // Whether the window `label`, created for a remote address, has gone away from
  // it: it shows a page of another site (site.hpp), or a page of ours in place of
  // one that failed to load or kept crashing. False for built-in page windows and
  // for windows that do not exist.
  [[nodiscard]] virtual bool is_away_from_home(std::string_view label) const = 0;
  // Loads the address the window `label` was created with again, ending any
  // automatic retry; nothing when there is no such window.
  virtual void go_home(std::string_view label) = 0;

  // Whether the tray icon is on screen now: a tray host shows it.
  [[nodiscard]] virtual bool tray_icon_shown() const = 0;
  // Whether a window other than `label` is visible.
  [[nodiscard]] virtual bool other_window_visible(std::string_view label) const = 0;
  // `handler` is asked when the user closes a window, before it goes: true lets it
  // close; false keeps it (the handler quits, or asks first). Without a handler every
  // window closes.
  virtual void on_close_request(std::function<bool(std::string_view label)> handler) = 0;

  // Creates the notification-area icon with its menu. A desktop without a tray
  // host is not a failure: the icon appears when a host does.
  [[nodiscard]] virtual std::expected<void, std::string> create_tray(
      const TraySettings& settings) = 0;

  // Opens an address with the system's default handler.
  [[nodiscard]] virtual std::expected<void, std::string> open_with_system(
      std::string_view address) = 0;

  // Ends the event loop; the process then ends with `code` after the exit clean-up.
  virtual void exit(int code) = 0;

  // Runs `work` on the UI thread soon after. May be called from any thread; work
  // still waiting when the shell goes is dropped without running.
  virtual void post_to_ui(std::move_only_function<void()> work) = 0;

  // Dispatches the DOM event `event` on the document of the built-in page shown
  // in the window `label`, with `detail` (a text) as its detail. Windows that
  // show remote addresses never receive anything. UI thread only.
  virtual void send_page_event(std::string_view label, std::string_view event,
                               std::string_view detail) = 0;

  [[nodiscard]] virtual DialogService& dialogs() = 0;
};

}  // namespace dervalon::shell
