// What a WorkspacePolicy remembers between events; shared by the files that
// implement it. Answers that come after the policy is gone find it expired.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "shell/download_gate.hpp"
#include "shell/notification_rules.hpp"
#include "shell/reload_budget.hpp"
#include "shell/workspace_policy.hpp"

namespace dervalon::shell {

struct WorkspacePolicy::State {
  explicit State(WorkspacePolicy& policy) : owner(&policy) {}

  WorkspacePolicy* owner;
  bool closed = false;
  // The window can load nothing.
  bool refused_to_load = false;

  // The user's last click or key press, and the last launch of the system's handler.
  std::optional<Clock::time_point> last_action;
  std::optional<Clock::time_point> last_launch;

  // The address whose failure our page shows, and whether that page tries again by
  // itself (the workspace's own site only).
  std::string failed_address;
  bool retry_by_itself = false;
  std::chrono::seconds retry_wait = first_retry;
  bool retry_waiting = false;
  // Our page was asked for and has not been committed yet.
  bool own_page_coming = false;

  // Reloads after crashes and hangs, counted together; and returns to the last document
  // after refused loads.
  ReloadBudget reloads;
  ReloadBudget restores;
  bool unresponsive = false;
  bool hang_waiting = false;

  // The last web document the window showed, and whether a refused load waits for it
  // to be shown again.
  std::string last_document;
  bool load_refused = false;

  // The user's permission answers for the run, by host and kind.
  std::map<std::pair<std::string, std::string>, bool> permission_answers;

  // Script dialogs of the document shown: how many it opened, and whether the user
  // stopped them.
  int dialogs_of_document = 0;
  bool dialogs_stopped = false;

  // Downloads waiting for their question or save dialog, one at a time, each with the
  // user's last click or key press when it arrived: a later one is not its.
  struct WaitingDownload {
    DownloadRequest request;
    std::optional<Clock::time_point> action_before;
  };
  std::deque<WaitingDownload> waiting_downloads;
  bool download_dialog_open = false;
  DownloadGate gate;

  NotificationRateLimit notifications;
};

}  // namespace dervalon::shell
