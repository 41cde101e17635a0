// The table of host commands and the dispatch of one page call.
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "vault/work_control.hpp"

namespace dervalon::commands {

// The answer to one call: success or failure, with a JSON value as compact text.
struct Reply {
  bool success = false;
  std::string json;

  friend bool operator==(const Reply&, const Reply&) = default;
};

// Answered exactly once for every call that the dispatcher handles.
using ReplyChannel = std::move_only_function<void(Reply)>;

// Runs the command `name` with the members of `args` and answers `reply`, then
// returns true. For a name that is not in the table it answers nothing and
// returns false; the caller then rejects the call with unknown_command_text().
// `control` reaches the commands that import and export documents: it receives
// their progress and can cancel them.
bool dispatch(std::string_view name, const rapidjson::Value& args, AppHandle& app,
              ReplyChannel reply, const vault::WorkControl& control = {});

// One row of the command table as others may read it: the name, the argument keys that
// must be present (in the order they are checked), and whether it works on windows.
struct CommandInfo {
  std::string_view name;
  std::span<const std::string_view> keys;
  bool window = false;
};

// The command table, in its order.
[[nodiscard]] std::vector<CommandInfo> command_list();

// Whether `name` is in the command table.
[[nodiscard]] bool is_command(std::string_view name);

// Whether `name` is a window command. Window commands run on the UI thread; the
// others may run on any one thread at a time.
[[nodiscard]] bool is_window_command(std::string_view name);

// "Command {name} not found".
[[nodiscard]] std::string unknown_command_text(std::string_view name);

}  // namespace dervalon::commands
