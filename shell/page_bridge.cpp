#include "shell/page_bridge.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>

#include "base/json_string.hpp"
#include "base/log.hpp"
#include "commands/arguments_json.hpp"
#include "dervalon/identity.hpp"
#include "shell/pages/permissions.hpp"
#include "vault/operations.hpp"

namespace dervalon::shell {
namespace {

using pages::ShellOperation;

using base::json_string;

commands::Reply failure(std::string_view text) { return {false, json_string(text)}; }

std::string string_member(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return {};
  const auto found = object.FindMember(key);
  if (found == object.MemberEnd() || !found->value.IsString()) return {};
  return std::string(found->value.GetString(), found->value.GetStringLength());
}

bool bool_member(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return false;
  const auto found = object.FindMember(key);
  return found != object.MemberEnd() && found->value.IsBool() && found->value.GetBool();
}

void ignore(std::string_view why) { base::log_warning("page call ignored: " + std::string(why)); }

// Compares without stopping at the first difference, so the time taken tells a
// caller nothing about how much of a guessed key was right.
bool same_key(std::string_view given, std::string_view key) noexcept {
  if (given.size() != key.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ key[i]);
  }
  return difference == 0;
}

// The commands that a user may stop while they run.
bool cancellable(std::string_view name) {
  return name == "vault_import_file" || name == "vault_export_file";
}

// Progress at most this often, so that a fast disk does not flood the page.
constexpr auto progress_interval = std::chrono::milliseconds(50);

std::string progress_detail(std::string_view command, std::uint64_t done, std::uint64_t total) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("command");
  writer.String(command.data(), static_cast<rapidjson::SizeType>(command.size()));
  writer.Key("done");
  writer.Uint64(done);
  writer.Key("total");
  writer.Uint64(total);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

PageBridge::PageBridge(WebViewShell& shell, commands::AppHandle& app, std::string key)
    : m_shell(shell), m_app(app), m_key(std::move(key)) {}

PageBridge::~PageBridge() = default;

bool PageBridge::long_command_running() const {
  return std::ranges::any_of(m_cancellable_by_window,
                             [](const auto& window) { return window.second > 0; });
}

void PageBridge::when_long_commands_done(std::move_only_function<void()> done) {
  if (!long_command_running()) {
    done();
    return;
  }
  m_when_done.push_back(std::move(done));
}

void PageBridge::window_closed(std::string_view label) {
  const auto found = m_cancellable_by_window.find(label);
  if (found != m_cancellable_by_window.end() && found->second > 0) m_worker.cancel();
}

void PageBridge::run_host_command(std::string name, const rapidjson::Value& args,
                                  const CallerPage& caller, commands::ReplyChannel reply) {
  // Window commands work on windows, which live on the UI thread; names that are
  // not commands are answered here, since the dispatcher leaves them to its caller.
  if (commands::is_window_command(name) || !commands::is_command(name)) {
    auto* pending = &reply;
    bool answered = false;
    const bool handled = commands::dispatch(name, args, m_app, [&](commands::Reply r) {
      answered = true;
      (*pending)(std::move(r));
    });
    if (!handled && !answered) reply(failure(commands::unknown_command_text(name)));
    return;
  }
  // The rest runs on the worker, with a copy of its arguments; the reply and the
  // progress come back to the UI thread.
  auto copied = std::make_shared<rapidjson::Document>();
  copied->CopyFrom(args, copied->GetAllocator());
  const bool can_cancel = cancellable(name);
  const std::string label = caller.window_label;
  if (can_cancel) ++m_cancellable_by_window[label];
  m_worker.post(
      [this, name = std::move(name), copied, label, can_cancel,
       reply = std::move(reply)](const std::atomic<bool>& cancelled) mutable {
        auto last_report = std::chrono::steady_clock::now() - progress_interval;
        vault::WorkControl control;
        control.cancelled = &cancelled;
        control.progress = [&](std::uint64_t done, std::uint64_t total) {
          const auto now = std::chrono::steady_clock::now();
          if (now - last_report < progress_interval && done != total) return;
          last_report = now;
          m_shell.post_to_ui(
              [shell = &m_shell, label, detail = progress_detail(name, done, total)] {
                shell->send_page_event(label, progress_event, detail);
              });
        };
        control.leftover_waiting = [&](const std::string& folder) {
          m_shell.post_to_ui([shell = &m_shell, label,
                              detail = base::json_string(vault::leftover_waiting_text(folder))] {
            shell->send_page_event(label, leftover_event, detail);
          });
        };
        commands::Reply answer;
        commands::dispatch(
            name, *copied, m_app, [&](commands::Reply r) { answer = std::move(r); }, control);
        m_shell.post_to_ui([this, label, can_cancel, reply = std::move(reply),
                            answer = std::move(answer)]() mutable {
          if (can_cancel) --m_cancellable_by_window[label];
          reply(std::move(answer));
          if (!long_command_running()) {
            for (auto& done : std::exchange(m_when_done, {})) done();
          }
        });
      },
      can_cancel);
}

bool PageBridge::handle(std::string_view message, const CallerPage& caller,
                        commands::ReplyChannel reply) {
  // Size and key come first: a message from a frame the shell did not initialise
  // gets no answer, and nothing of it is parsed.
  if (message.size() > max_page_message_bytes) {
    ignore("message too large");
    return false;
  }
  const std::size_t key_end = message.find('\n');
  if (m_key.empty() || key_end == std::string_view::npos ||
      !same_key(message.substr(0, key_end), m_key)) {
    ignore("missing or wrong invocation key");
    return false;
  }
  const std::string_view body = message.substr(key_end + 1);
  rapidjson::Document call;
  if (commands::parse_json_text(body, call) || !call.IsObject()) {
    ignore("not a call object");
    return false;
  }
  const auto name_member = call.FindMember("name");
  if (name_member == call.MemberEnd() || !name_member->value.IsString()) {
    ignore("no command name");
    return false;
  }
  const std::string name(name_member->value.GetString(), name_member->value.GetStringLength());
  static const rapidjson::Value empty_object(rapidjson::kObjectType);
  const auto args_member = call.FindMember("args");
  const rapidjson::Value& args =
      args_member == call.MemberEnd() ? empty_object : args_member->value;

  const std::string address = string_member(args, "url");
  const pages::PageCall page_call = pages::page_call_from_name(name, address);
  if (auto allowed = pages::decide(caller.page, caller.window_label, page_call); !allowed) {
    reply(failure(allowed.error()));
    return true;
  }
  if (const auto* operation = std::get_if<pages::ShellOperationCall>(&page_call)) {
    run_shell_operation(operation->operation, args, caller, std::move(reply));
    return true;
  }
  run_host_command(name, args, caller, std::move(reply));
  return true;
}

void PageBridge::run_shell_operation(ShellOperation operation, const rapidjson::Value& args,
                                     const CallerPage& caller, commands::ReplyChannel reply) {
  switch (operation) {
    case ShellOperation::dialog_open:
      // Several files answer with an array of paths; one file or a folder with a path.
      if (bool_member(args, "multiple") && !bool_member(args, "directory")) {
        m_shell.dialogs().pick_files(
            caller.window_label, string_member(args, "title"),
            [reply = std::move(reply)](std::optional<std::vector<std::string>> paths) mutable {
              if (!paths) return reply({true, "null"});
              std::string list = "[";
              for (const std::string& path : *paths) {
                if (list.size() > 1) list += ',';
                list += json_string(path);
              }
              reply({true, list + "]"});
            });
        return;
      }
      m_shell.dialogs().pick_path(
          caller.window_label, bool_member(args, "directory"), string_member(args, "title"),
          [reply = std::move(reply)](std::optional<std::string> path) mutable {
            reply({true, path ? json_string(*path) : "null"});
          });
      return;
    case ShellOperation::dialog_confirm: {
      // The page may name the accepting button ("Sil", "Üzerine yaz"); else "Tamam".
      ConfirmButtons buttons;
      if (std::string accept = string_member(args, "accept"); !accept.empty())
        buttons.accept = std::move(accept);
      // A question without a title of its own bears the program's name.
      std::string title = string_member(args, "title");
      if (title.empty()) title = identity::product_name;
      // With "applyToAll" the question has a check box of that label, and the answer
      // says whether it was ticked: {"accepted": …, "applyToAll": …}.
      if (std::string check = string_member(args, "applyToAll"); !check.empty()) {
        m_shell.dialogs().confirm_with_check(
            caller.window_label, std::move(title), string_member(args, "message"),
            std::move(buttons), std::move(check),
            [reply = std::move(reply)](bool accepted, bool checked) mutable {
              reply({true, std::string(R"({"accepted":)") + (accepted ? "true" : "false") +
                               R"(,"applyToAll":)" + (checked ? "true" : "false") + "}"});
            });
        return;
      }
      m_shell.dialogs().confirm(caller.window_label, std::move(title),
                                string_member(args, "message"), std::move(buttons),
                                [reply = std::move(reply)](bool ok) mutable {
                                  reply({true, ok ? "true" : "false"});
                                });
      return;
    }
    case ShellOperation::window_hide: {
      auto hidden = m_shell.hide_window(caller.window_label);
      reply(hidden ? commands::Reply{true, "null"} : failure(hidden.error()));
      return;
    }
    case ShellOperation::command_cancel:
      // Runs here, not behind the command it stops.
      m_worker.cancel();
      reply({true, "null"});
      return;
    case ShellOperation::opener_open_url: {
      auto opened = m_shell.open_with_system(string_member(args, "url"));
      reply(opened ? commands::Reply{true, "null"} : failure(opened.error()));
      return;
    }
  }
}

std::string encode_reply(const commands::Reply& reply) {
  return (reply.success ? "1" : "0") + reply.json;
}

std::string denied_bridge_script() {
  // No channel to the host exists in this window; the refusal is made here.
  return R"JS((() => {
  "use strict";
  const toText = String;
  const PromiseType = Promise;
  const invoke = (name) => new PromiseType((resolve, reject) => {
    reject("Command " + toText(name) + " not allowed by ACL");
  });
  Object.defineProperty(window, "__DERVALON_INVOKE__", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

}  // namespace dervalon::shell
