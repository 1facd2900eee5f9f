#pragma once
// The contract between the host's command bridge and the command families it routes to.
// Platform-neutral: used by the desktop window and by tavimor-cli alike.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace hostbridge {

using Json = nlohmann::ordered_json;

// A rejected command. `what()` is the plain string the page's promise rejects with;
// `code` is stable so callers branch on it, never on the wording.
class CommandError : public std::runtime_error {
 public:
  CommandError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// Stable codes of the bridge's own rejections.
inline constexpr const char* kInvalidArgs = "INVALID_ARGS";
inline constexpr const char* kUnknownCommand = "UNKNOWN_COMMAND";
inline constexpr const char* kNotAllowed = "NOT_ALLOWED";
inline constexpr const char* kForbiddenPath = "FORBIDDEN_PATH";

inline CommandError invalidArgument(const std::string& command, const std::string& key,
                                    const std::string& expected) {
  return CommandError(kInvalidArgs, "invalid argument `" + key + "` for command `" + command +
                                        "`: expected " + expected);
}

inline CommandError unknownCommand(const std::string& command) {
  return CommandError(kUnknownCommand, "command " + command + " not found");
}

// Facts about the caller that a family may need.
struct InvokeContext {
  std::string window_label = "main";
};

// Argument helpers: each throws the invalid-argument error naming key and command.
inline const Json& requireMember(const Json& args, const std::string& command, const std::string& key,
                                 const std::string& expected) {
  if (!args.is_object() || !args.contains(key)) throw invalidArgument(command, key, expected);
  return args.at(key);
}

inline std::string requireString(const Json& args, const std::string& command, const std::string& key) {
  const Json& v = requireMember(args, command, key, "a string");
  if (!v.is_string()) throw invalidArgument(command, key, "a string");
  return v.get<std::string>();
}

inline bool requireBool(const Json& args, const std::string& command, const std::string& key) {
  const Json& v = requireMember(args, command, key, "a boolean");
  if (!v.is_boolean()) throw invalidArgument(command, key, "a boolean");
  return v.get<bool>();
}

inline std::int64_t requireInteger(const Json& args, const std::string& command, const std::string& key) {
  const Json& v = requireMember(args, command, key, "an integer");
  if (!v.is_number_integer()) throw invalidArgument(command, key, "an integer");
  return v.get<std::int64_t>();
}

inline const Json& requireArray(const Json& args, const std::string& command, const std::string& key) {
  const Json& v = requireMember(args, command, key, "an array");
  if (!v.is_array()) throw invalidArgument(command, key, "an array");
  return v;
}

// What a command answers: a value, or the value's JSON text already written (a family whose
// results may be large lists hands them on without building them).
struct CommandResult {
  Json value;
  std::optional<std::string> text;
};

// One command family ("sql", "core", "window", ...). Thread-safety: invoke() may be called
// from several run-time threads at once; each family guards its own state.
class CommandFamily {
 public:
  virtual ~CommandFamily() = default;
  virtual std::string name() const = 0;
  // `command` is the bare command ("load"); full names are "plugin:" + name() + "|" + command.
  // Throws CommandError (or unknownCommand) on failure; returns the JSON result otherwise.
  virtual Json invoke(const std::string& command, const Json& args, const InvokeContext& context) = 0;
  // The router's way in, for an answer sent on as text: invoke()'s value unless the family
  // writes its result as text itself.
  virtual CommandResult invokeResult(const std::string& command, const Json& args, const InvokeContext& context) {
    return {invoke(command, args, context), std::nullopt};
  }
};

}  // namespace hostbridge
