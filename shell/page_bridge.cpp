#include "shell/page_bridge.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <iostream>

#include "shell/pages/permissions.hpp"

namespace dervalon::shell {
namespace {

using pages::ShellOperation;

std::string json_string(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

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

void ignore(std::string_view why) {
  std::cerr << "dervalon: page call ignored: " << why << std::endl;
}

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

}  // namespace

PageBridge::PageBridge(WebViewShell& shell, commands::AppHandle& app, std::string key)
    : m_shell(shell), m_app(app), m_key(std::move(key)) {}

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
  // Iterative parsing: deeply nested input cannot exhaust the stack.
  if (call.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size()).HasParseError() ||
      !call.IsObject()) {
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
    run_shell_operation(operation->operation, args, caller, name, std::move(reply));
    return true;
  }
  // Answer unknown names here, since the dispatcher leaves them to its caller.
  auto* pending = &reply;
  bool answered = false;
  const bool handled = commands::dispatch(name, args, m_app, [&](commands::Reply r) {
    answered = true;
    (*pending)(std::move(r));
  });
  if (!handled && !answered) reply(failure(commands::unknown_command_text(name)));
  return true;
}

void PageBridge::run_shell_operation(ShellOperation operation, const rapidjson::Value& args,
                                     const CallerPage& caller, std::string_view name,
                                     commands::ReplyChannel reply) {
  switch (operation) {
    case ShellOperation::dialog_open:
      m_shell.dialogs().pick_path(
          caller.window_label, bool_member(args, "directory"), string_member(args, "title"),
          [reply = std::move(reply)](std::optional<std::string> path) mutable {
            reply({true, path ? json_string(*path) : "null"});
          });
      return;
    case ShellOperation::dialog_confirm:
      m_shell.dialogs().confirm(caller.window_label, string_member(args, "title"),
                                string_member(args, "message"),
                                [reply = std::move(reply)](bool ok) mutable {
                                  reply({true, ok ? "true" : "false"});
                                });
      return;
    case ShellOperation::window_hide: {
      auto hidden = m_shell.hide_window(caller.window_label);
      reply(hidden ? commands::Reply{true, "null"} : failure(hidden.error()));
      return;
    }
    case ShellOperation::opener_open_url: {
      auto opened = m_shell.open_with_system(string_member(args, "url"));
      reply(opened ? commands::Reply{true, "null"} : failure(opened.error()));
      return;
    }
    default:
      // Granted by the rules but not offered by this shell.
      reply(failure(commands::unknown_command_text(name)));
      return;
  }
}

std::string encode_reply(const commands::Reply& reply) {
  return (reply.success ? "1" : "0") + reply.json;
}

std::string bridge_script(std::string_view key) {
  // The script keeps its own references to everything it uses, taken before any
  // page script runs, so a page that replaces a global or a prototype member
  // cannot intercept a call. The key only ever meets primitive strings: it is
  // joined to the call with "+", which runs no page code (no toJSON, getter or
  // Symbol.toPrimitive sees it). Replies are parsed as JSON data, never
  // evaluated.
  return R"JS((() => {
  "use strict";
  const key = ")JS" +
         std::string(key) + R"JS(";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.dervalon) return;
  const handler = handlers.dervalon;
  const apply = Reflect.apply;
  const postMessage = handler.postMessage;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const then = Promise.prototype.then;
  const slice = String.prototype.slice;
  const PromiseType = Promise;
  const invoke = (name, args) => new PromiseType((resolve, reject) => {
    let call;
    try {
      const argsText = stringify(args === undefined ? {} : args);
      call = '{"name":' + stringify(toText(name)) + ',"args":' +
          (typeof argsText === "string" ? argsText : "{}") + "}";
    } catch (error) {
      reject(toText(error));
      return;
    }
    const sent = apply(postMessage, handler, [key + "\n" + call]);
    apply(then, sent, [(reply) => {
      // A call the host ignores gets no answer; its promise stays pending.
      if (typeof reply !== "string" || reply.length === 0) return;
      const value = parse(apply(slice, reply, [1]));
      if (reply[0] === "1") resolve(value); else reject(value);
    }, (error) => reject(toText(error))]);
  });
  Object.defineProperty(window, "__DERVALON_INVOKE__", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
})();)JS";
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
