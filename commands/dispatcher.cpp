#include "commands/dispatcher.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <expected>
#include <vector>

#include "base/json_string.hpp"
#include "vault/core_dumps.hpp"
#include "vault/index_json.hpp"
#include "vault/operations.hpp"

namespace dervalon::commands {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// A command's arguments as read: the texts in table order, then the flags.
struct Arguments {
  std::vector<std::string> texts;
  std::vector<bool> flags;
};

// A body gets the application and its arguments, and gives its result as compact
// JSON text or an error text.
using Body = std::expected<std::string, std::string> (*)(AppHandle&, const Arguments&,
                                                         const vault::WorkControl&);

struct Command {
  std::string_view name;
  std::vector<std::string_view> keys;  // required strings, in the order they are checked
  Body body;
  bool window = false;  // works on windows, so it runs on the UI thread
  // Optional booleans, checked after the keys; an absent one is false.
  std::vector<std::string_view> flags = {};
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

// The host commands. Every key is a required JSON string; the one flag,
// `vault_export_file`'s "overwrite", is an optional JSON boolean (false when
// absent): without it an export into a folder that already holds the document's
// name fails with vault::export_target_exists_text and leaves the entry as it is.
const std::array<Command, 7> command_table = {{
    {"vault_list",
     {},
     [](AppHandle& app, const Arguments&,
        const vault::WorkControl& control) -> std::expected<std::string, std::string> {
       auto records = vault::vault_list(app.dirs, control);
       if (!records) return std::unexpected(records.error());
       return vault::records_json(*records);
     }},
    {"vault_import_file",
     {"path", "passphrase"},
     [](AppHandle& app, const Arguments& a,
        const vault::WorkControl& control) -> std::expected<std::string, std::string> {
       auto record = vault::vault_import_file(app.dirs, a.texts[0], a.texts[1], control);
       if (!record) return std::unexpected(record.error());
       return vault::record_json(*record);
     }},
    {"vault_export_file",
     {"id", "passphrase", "destinationDir"},
     [](AppHandle& app, const Arguments& a,
        const vault::WorkControl& control) -> std::expected<std::string, std::string> {
       const auto existing =
           a.flags[0] ? vault::ExistingFile::replace : vault::ExistingFile::refuse;
       auto path = vault::vault_export_file(app.dirs, a.texts[0], a.texts[1], a.texts[2], existing,
                                            control);
       if (!path) return std::unexpected(path.error());
       return base::json_string(*path);
     },
     false,
     {"overwrite"}},
    {"vault_delete",
     {"id"},
     [](AppHandle& app, const Arguments& a, const vault::WorkControl& control) {
       return null_or_error(vault::vault_delete(app.dirs, a.texts[0], control));
     }},
    {"local_ai_status",
     {},
     [](AppHandle& app, const Arguments&,
        const vault::WorkControl&) -> std::expected<std::string, std::string> {
       return local_ai_json(app.local_ai.status());
     }},
    {"open_vault_window",
     {},
     [](AppHandle& app, const Arguments&,
        const vault::WorkControl&) { return null_or_error(app.windows.open_vault_window()); },
     true},
    {"open_workspace_window",
     {},
     [](AppHandle& app, const Arguments&,
        const vault::WorkControl&) { return null_or_error(app.windows.open_workspace_window()); },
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

// The member `key` of `args`, or null when there is none.
const rapidjson::Value* find_member(const rapidjson::Value& args, std::string_view key) {
  if (!args.IsObject()) return nullptr;
  const auto found = args.FindMember(rapidjson::Value(
      rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size()))));
  return found == args.MemberEnd() ? nullptr : &found->value;
}

// Reads the command's arguments in table order, the keys before the flags; the
// first missing key or mistyped member gives the argument error.
std::expected<Arguments, std::string> read_arguments(const Command& command,
                                                     const rapidjson::Value& args) {
  const auto prefix = [&](std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command.name) +
           "`: ";
  };
  Arguments values;
  for (const std::string_view key : command.keys) {
    const rapidjson::Value* member = find_member(args, key);
    if (member == nullptr) {
      return std::unexpected(prefix(key) + "command " + std::string(command.name) +
                             " missing required key " + std::string(key));
    }
    if (!member->IsString()) {
      return std::unexpected(prefix(key) + "invalid type: " + describe_value(*member) +
                             ", expected a string");
    }
    values.texts.emplace_back(member->GetString(), member->GetStringLength());
  }
  for (const std::string_view flag : command.flags) {
    const rapidjson::Value* member = find_member(args, flag);
    if (member != nullptr && !member->IsBool()) {
      return std::unexpected(prefix(flag) + "invalid type: " + describe_value(*member) +
                             ", expected a boolean");
    }
    values.flags.push_back(member != nullptr && member->GetBool());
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
