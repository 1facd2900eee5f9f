#pragma once
// The one argument reader of every operation. It knows the operation's name and where each
// value sits (argument, list entry, field), so a wrong type at any depth is refused as
// INVALID_ARGUMENT with a sentence naming both, never as an internal error.
#include "../util/json.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace core {

// Thread-safety: a view over a Json value that the caller keeps alive (the call's arguments);
// use on one thread.
class ArgumentValue {
 public:
  ArgumentValue(const Json& value, const std::string& op, std::string place);

  const Json& json() const { return value_; }
  // Null, or a position or field left off (JavaScript's undefined).
  bool isMissing() const { return value_.is_null(); }
  bool isText() const { return value_.is_string(); }
  bool isNumber() const { return value_.is_number(); }
  bool isObject() const { return value_.is_object(); }
  bool isArray() const { return value_.is_array(); }

  std::string text() const;
  // Text with at least one character (an id or a name that must be given).
  std::string nonEmptyText() const;
  std::optional<std::string> optionalText() const;
  // Text, or a number given where an id is expected (ids may arrive as numbers), as text.
  std::string id() const;
  std::optional<std::string> optionalId() const;
  double number() const;
  std::optional<double> optionalNumber() const;
  // A finite number with no fraction that fits in 64 bits.
  int64_t integer() const;
  std::optional<int64_t> optionalInteger() const;
  bool boolean() const;
  std::optional<bool> optionalBoolean() const;
  const Json& object() const;
  const Json& array() const;

  // A field of an object (missing reads as null); the value itself must be an object or null.
  ArgumentValue field(const std::string& key) const;
  // The entries of a list; the value must be a list.
  std::vector<ArgumentValue> items() const;
  // The same, with a value left off read as an empty list.
  std::vector<ArgumentValue> optionalItems() const;
  // The fields of an object in their order; the value must be an object (or left off: none).
  std::vector<std::pair<std::string, ArgumentValue>> members() const;

  [[noreturn]] void refuse(const std::string& expectation) const;
  const std::string& place() const { return place_; }

 private:
  const Json& value_;
  std::string op_;
  std::string place_;
};

// Thread-safety: as ArgumentValue.
class Arguments {
 public:
  // Refuses anything but a list of arguments.
  Arguments(std::string op, const Json& args);

  // Position index (0-based); a position left off reads as null.
  ArgumentValue at(std::size_t index) const;
  std::size_t size() const { return args_.size(); }
  const std::string& op() const { return op_; }

 private:
  std::string op_;
  const Json& args_;
};

}  // namespace core
