// What the workspace view asks the user: permissions a site requests, named by
// the site and remembered per site and kind for the run (downloads are in
// downloads.hpp). Each answer may come after the event has returned: the event
// is held by its deferral until then.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/platform/webview2/sdk.hpp"

namespace dervalon::shell::webview2 {

// What a permission asks for, as the prompt says it ("kameranızı kullanmak
// istiyor"), and the key its answer is remembered under; nothing for a kind that
// is refused without asking.
struct AskedPermission {
  std::string kind;
  std::string text;
};
[[nodiscard]] std::optional<AskedPermission> asked_permission(COREWEBVIEW2_PERMISSION_KIND kind);

// The user's answers for the run, by site and kind.
using PermissionAnswers = std::map<std::pair<std::string, std::string>, bool>;
// Asks a yes-or-no question (title, message); answers exactly once.
using Confirm =
    std::function<void(std::string title, std::string message, std::function<void(bool)> done)>;

// PermissionRequested: a kept answer is given at once; a new question goes to
// `confirm` naming the site, and its answer is kept; unknown kinds are denied.
HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args,
                                const std::shared_ptr<PermissionAnswers>& answers,
                                const Confirm& confirm);

}  // namespace dervalon::shell::webview2
