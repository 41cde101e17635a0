// A WebViewShell that records what the program asks of it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/webview_shell.hpp"

namespace dervalon::test {

// Stands in for the program's windows, tray and dialogs without touching the system: requests are
// written down as short text lines in vectors, and answers come from public fields that a test
// sets beforehand. A dialog runs its callback before the call returns, unless a hold flag parks it
// for the test to run later. Work posted to the UI thread waits in a queue until run_posted() runs
// it. Only that queue has a mutex, so the other fields and records belong to one thread at a time.
class ScriptedDialogs final : public shell::DialogService {
 public:
  // The callback runs inside this call, so the caller's state must be ready for it beforehand. An
  // unset `next_path` is passed on as nullopt.
  void pick_path(std::string_view parent, bool folder, std::string /*title*/,
                 std::move_only_function<void(std::optional<std::string>)> done) override {
    calls.push_back(std::string(folder ? "folder@" : "file@") + std::string(parent));
    done(next_path);
  }
  // Folder and name are joined with a slash: parent "main", folder "/tmp" and name "a.txt" are
  // recorded as "save@main:/tmp/a.txt".
  void pick_save_path(std::string_view parent, std::string folder, std::string name,
                      std::move_only_function<void(std::optional<std::string>)> done) override {
    calls.push_back("save@" + std::string(parent) + ":" + folder + "/" + name);
    // The call is already recorded here, so a test can see that the dialog was asked for while its
    // answer is still parked.
    if (hold_saves) {
      held_saves.push_back(std::move(done));
      return;
    }
    done(next_save_path);
  }
  // Records the question with its two buttons: "confirm@parent:message [accept|cancel]".
  // With `hold_answers`, the answer waits in `held` until the test gives it.
  void confirm(std::string_view parent, std::string title, std::string message,
               shell::ConfirmButtons buttons, std::move_only_function<void(bool)> done) override {
    // Titles have a list of their own because the line in `calls` leaves them out. The indexes of
    // the two lists differ once a file or folder dialog has been recorded.
    titles.push_back(std::move(title));
    calls.push_back("confirm@" + std::string(parent) + ":" + message + " [" + buttons.accept + "|" +
                    buttons.cancel + "]");
    if (hold_answers) {
      held.push_back(std::move(done));
      return;
    }
    done(next_answer);
  }
  // Records "files@parent" and answers with `next_paths`, else with `next_path` alone.
  void pick_files(
      std::string_view parent, std::string /*title*/,
      std::move_only_function<void(std::optional<std::vector<std::string>>)> done) override {
    calls.push_back("files@" + std::string(parent));
    // With only `next_path` set to "/a", the answer is the one-element list {"/a"}. An empty but
    // set `next_paths` still wins, and with both unset the answer is nullopt.
    if (!next_paths && next_path) return done(std::vector<std::string>{*next_path});
    done(next_paths);
  }
  // Records the question as confirm() does, with the check box's label after a "+", and
  // answers with `next_answer` and `next_checked`.
  void confirm_with_check(std::string_view parent, std::string title, std::string message,
                          shell::ConfirmButtons buttons, std::string check,
                          std::move_only_function<void(bool, bool)> done) override {
    titles.push_back(std::move(title));
    calls.push_back("confirm@" + std::string(parent) + ":" + message + " [" + buttons.accept + "|" +
                    buttons.cancel + "] +" + check);
    // Answers at once even while `hold_answers` is set; that flag is read by confirm() alone.
    done(next_answer, next_checked);
  }
  std::optional<std::vector<std::string>> next_paths;
  bool next_checked = false;
  std::vector<std::string> titles;  // of each question, in order
  std::optional<std::string> next_path;
  std::optional<std::string> next_save_path;
  // Save dialogs stay open (their answers wait in held_saves) while this is set.
  bool hold_saves = false;
  // In the order asked. Nothing in this class runs or removes these entries; the test calls them
  // itself with the path it wants.
  std::vector<std::move_only_function<void(std::optional<std::string>)>> held_saves;
  bool next_answer = false;
  bool hold_answers = false;
  std::vector<std::move_only_function<void(bool)>> held;
  std::vector<std::string> calls;
};

class FakeShell final : public shell::WebViewShell {
 public:
  bool has_window(std::string_view label) const override {
    return windows.contains(std::string(label));
  }
  // The attempt is logged before `fail_create` is looked at, so a refused window shows up in `log`
  // but not in `windows`. Creating a label again replaces its settings.
  std::expected<void, std::string> create_window(const shell::WindowSettings& settings) override {
    log.push_back("create " + settings.label);
    if (fail_create) return std::unexpected(std::string("cannot create"));
    windows[settings.label] = settings;
    return {};
  }
  std::expected<void, std::string> show_window(std::string_view label) override {
    hidden.erase(std::string(label));
    return record("show", label);
  }
  std::expected<void, std::string> restore_window(std::string_view label) override {
    return record("restore", label);
  }
  std::expected<void, std::string> focus_window(std::string_view label) override {
    return record("focus", label);
  }
  std::expected<void, std::string> hide_window(std::string_view label) override {
    // Only a created window can become hidden, but the request is logged for an unknown label as
    // well.
    if (windows.contains(std::string(label))) hidden.insert(std::string(label));
    return record("hide", label);
  }
  bool is_away_from_home(std::string_view label) const override {
    return away.contains(std::string(label));
  }
  // Nothing here puts a label into `away`; the test inserts it, and this call takes it out again.
  void go_home(std::string_view label) override {
    log.push_back("home " + std::string(label));
    away.erase(std::string(label));
  }
  std::expected<void, std::string> create_tray(const shell::TraySettings& settings) override {
    log.push_back("tray");
    tray = settings;
    return {};
  }
  bool tray_icon_shown() const override { return tray_shown; }
  // A window counts as visible unless its label is in `hidden`. With "main" and "settings" created
  // and "settings" hidden, asking for "main" gives false and asking for "settings" gives true.
  bool other_window_visible(std::string_view label) const override {
    return std::ranges::any_of(windows, [&](const auto& entry) {
      return entry.first != label && !hidden.contains(entry.first);
    });
  }
  void on_close_request(std::function<bool(std::string_view label)> handler) override {
    close_request = std::move(handler);
  }
  std::expected<void, std::string> open_with_system(std::string_view address) override {
    log.push_back("open " + std::string(address));
    return {};
  }
  void exit(int code) override { log.push_back("exit " + std::to_string(code)); }
  // Only queues the work, under the lock, so other threads may post while the test thread drains
  // the queue.
  void post_to_ui(std::move_only_function<void()> work) override {
    const std::lock_guard lock(posted_mutex);
    posted.push_back(std::move(work));
  }
  void send_page_event(std::string_view label, std::string_view event,
                       std::string_view detail) override {
    events.push_back(std::string(label) + " " + std::string(event) + " " + std::string(detail));
  }
  // Runs what was posted to the UI thread, in order, on the calling thread;
  // returns how many ran.
  std::size_t run_posted() {
    // The queue is swapped out so that the work runs without the lock: a step that posts again
    // would otherwise lock the same mutex twice. What it posts waits for the next run_posted() and
    // is not in this count.
    std::vector<std::move_only_function<void()>> due;
    {
      const std::lock_guard lock(posted_mutex);
      due.swap(posted);
    }
    for (auto& work : due) work();
    return due.size();
  }
  void set_bridge(shell::PageBridge* page_bridge) override { bridge = page_bridge; }
  void on_started(std::move_only_function<void()> step) override { started = std::move(step); }
  // There is no event loop: the started step runs on the calling thread and run() then returns.
  int run() override {
    if (started) started();
    return 0;
  }
  shell::DialogService& dialogs() override { return scripted; }

  std::map<std::string, shell::WindowSettings> windows;
  std::set<std::string> away;    // labels of windows that are away from their address
  std::set<std::string> hidden;  // labels of windows that are not visible
  bool tray_shown = false;
  std::function<bool(std::string_view label)> close_request;
  std::vector<std::string> log;
  std::vector<std::string> events;
  std::mutex posted_mutex;
  std::vector<std::move_only_function<void()>> posted;
  shell::TraySettings tray;
  // Borrowed, not owned: it is stored as given and not deleted here.
  shell::PageBridge* bridge = nullptr;
  std::move_only_function<void()> started;
  ScriptedDialogs scripted;
  bool fail_create = false;
  // Makes show, restore, focus and hide return an error; creation has its own flag.
  bool fail_window_ops = false;

 private:
  // Logs first, for example "show main", so that a call made to fail is still on record.
  std::expected<void, std::string> record(const char* what, std::string_view label) {
    log.push_back(std::string(what) + " " + std::string(label));
    if (fail_window_ops) return std::unexpected(std::string("window operation failed"));
    return {};
  }
};

}  // namespace dervalon::test
