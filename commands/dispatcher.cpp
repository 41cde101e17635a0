#include "commands/dispatcher.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <expected>
#include <span>
#include <vector>

#include "base/json_string.hpp"
#include "vault/core_dumps.hpp"
#include "vault/index_json.hpp"
#include "vault/operations.hpp"

namespace dervalon::commands {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
// A body gets the application and its argument texts in table order, and gives
// its result as compact JSON text or an error text.
using Body = std::expected<std::string, std::string> (*)(AppHandle&, std::span<const std::string>,
                                                         const vault::WorkControl&);

struct Command {
  std::string_view name;
  std::vector<std::string_view> keys;  // in the order they are checked
  Body body;
  bool window = false;  // works on windows, so it runs on the UI thread
};

template <typename Write>
std::string to_json(Write&& write) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  write(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void write_optional(JsonWriter& writer, const std::optional<std::string>& text) {
  if (text) {
    writer.String(text->data(), static_cast<rapidjson::SizeType>(text->size()));
  } else {
    writer.Null();
  }
}

std::string local_ai_json(const local_ai::LocalAiStatus& status) {
  return to_json([&](JsonWriter& w) {
    w.StartObject();
    w.Key("online");
    w.Bool(status.online);
    w.Key("base_url");
    w.String(status.base_url.data(), static_cast<rapidjson::SizeType>(status.base_url.size()));
    w.Key("model");
    write_optional(w, status.model);
    w.Key("error");
    write_optional(w, status.error);
    w.EndObject();
  });
}

template <typename T>
std::expected<std::string, std::string> null_or_error(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return std::string("null");
}

const std::array<Command, 7> command_table = {{
    {"vault_list",
     {},
     [](AppHandle& app, std::span<const std::string>,
        const vault::WorkControl&) -> std::expected<std::string, std::string> {
       auto records = vault::vault_list(app.dirs);
       if (!records) return std::unexpected(records.error());
       return to_json([&](JsonWriter& w) {
         w.StartArray();
         for (const auto& meta : *records) vault::write_meta(w, meta);
         w.EndArray();
       });
     }},
    {"vault_import_file",
     {"path", "passphrase"},
     [](AppHandle& app, std::span<const std::string> a,
        const vault::WorkControl& control) -> std::expected<std::string, std::string> {
       auto record = vault::vault_import_file(app.dirs, a[0], a[1], control);
       if (!record) return std::unexpected(record.error());
       return to_json([&](JsonWriter& w) { vault::write_meta(w, *record); });
     }},
    {"vault_export_file",
     {"id", "passphrase", "destinationDir"},
     [](AppHandle& app, std::span<const std::string> a,
        const vault::WorkControl& control) -> std::expected<std::string, std::string> {
       auto path = vault::vault_export_file(app.dirs, a[0], a[1], a[2], control);
       if (!path) return std::unexpected(path.error());
       return base::json_string(*path);
     }},
    {"vault_delete",
     {"id"},
     [](AppHandle& app, std::span<const std::string> a, const vault::WorkControl&) {
       return null_or_error(vault::vault_delete(app.dirs, a[0]));
     }},
    {"local_ai_status",
     {},
     [](AppHandle& app, std::span<const std::string>,
        const vault::WorkControl&) -> std::expected<std::string, std::string> {
       return local_ai_json(app.local_ai.status());
     }},
    {"open_vault_window",
     {},
     [](AppHandle& app, std::span<const std::string>, const vault::WorkControl&) {
       return null_or_error(app.windows.open_vault_window());
     },
     true},
    {"open_workspace_window",
     {},
     [](AppHandle& app, std::span<const std::string>, const vault::WorkControl&) {
       return null_or_error(app.windows.open_workspace_window());
     },
     true},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : command_table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// What a JSON value is, in the words of a type mismatch: "integer `5`", "map".
std::string describe_value(const rapidjson::Value& value) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return value.GetBool() ? "boolean `true`" : "boolean `false`";
  if (value.IsInt64()) return "integer `" + std::to_string(value.GetInt64()) + "`";
  if (value.IsUint64()) return "integer `" + std::to_string(value.GetUint64()) + "`";
  if (value.IsNumber()) {
    return "floating point `" + to_json([&](JsonWriter& w) { w.Double(value.GetDouble()); }) + "`";
  }
  if (value.IsArray()) return "sequence";
  if (value.IsObject()) return "map";
  return "string";
}

// Reads the command's arguments in table order; the first missing or mistyped
// one gives the argument error.
std::expected<std::vector<std::string>, std::string> read_arguments(const Command& command,
                                                                    const rapidjson::Value& args) {
  std::vector<std::string> values;
  for (const std::string_view key : command.keys) {
    const std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + std::string(command.name) + "`: ";
    const rapidjson::Value* member = nullptr;
    if (args.IsObject()) {
      const auto found = args.FindMember(rapidjson::Value(
          rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size()))));
      if (found != args.MemberEnd()) member = &found->value;
    }
    if (member == nullptr) {
      return std::unexpected(prefix + "command " + std::string(command.name) +
                             " missing required key " + std::string(key));
    }
    if (!member->IsString()) {
      return std::unexpected(prefix + "invalid type: " + describe_value(*member) +
                             ", expected a string");
    }
    values.emplace_back(member->GetString(), member->GetStringLength());
  }
  return values;
}

}  // namespace

bool dispatch(std::string_view name, const rapidjson::Value& args, AppHandle& app,
              ReplyChannel reply, const vault::WorkControl& control) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  // A vault command may carry a passphrase; from then on the process leaves no
  // core dump that could hold it or a key derived from it.
  if (name.starts_with("vault_")) vault::keep_out_of_core_dumps();
  auto arguments = read_arguments(*command, args);
  if (!arguments) {
    reply(Reply{false, base::json_string(arguments.error())});
    return true;
  }
  auto result = command->body(app, *arguments, control);
  if (result) {
    reply(Reply{true, std::move(*result)});
  } else {
    reply(Reply{false, base::json_string(result.error())});
  }
  return true;
}

std::vector<CommandInfo> command_list() {
  std::vector<CommandInfo> list;
  for (const Command& command : command_table) {
    list.push_back({command.name, command.keys, command.window});
  }
  return list;
}

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool is_window_command(std::string_view name) {
  const Command* command = find_command(name);
  return command != nullptr && command->window;
}

std::string unknown_command_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace dervalon::commands
