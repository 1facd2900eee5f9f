/*
 * Checks the JSON arguments of an operation as they are read and turns a wrong shape into an
 * INVALID_ARGUMENT error that says where it is. Arguments wraps the whole list and at() hands out
 * one ArgumentValue; field(), items() and members() go deeper, each adding its step to the place.
 * The optional readers accept a missing value but still refuse one of the wrong type.
 */
#include "arguments.h"

#include "../util/errors.h"
#include "../util/js_json.h"

#include <cmath>

namespace core {

namespace {

// One shared null stands for whatever was left off. It is static so that the reference stays valid
// after the return.
const Json& missingValue() {
  static const Json missing = nullptr;
  return missing;
}

}  // namespace

ArgumentValue::ArgumentValue(const Json& value, const std::string& op, std::string place)
    : value_(value), op_(op), place_(std::move(place)) {}

// Always throws, so the readers go on after it without an else. A message reads: Argument 2, entry
// 3, field "quantity" of createSale must be a number.
void ArgumentValue::refuse(const std::string& expectation) const {
  throw DomainError("INVALID_ARGUMENT", place_ + " of " + op_ + " must be " + expectation + ".");
}

std::string ArgumentValue::text() const {
  if (!value_.is_string()) refuse("text");
  return value_.get<std::string>();
}

std::string ArgumentValue::nonEmptyText() const {
  if (!value_.is_string() || value_.get_ref<const std::string&>().empty()) refuse("text that is not empty");
  return value_.get<std::string>();
}

std::optional<std::string> ArgumentValue::optionalText() const {
  if (isMissing()) return std::nullopt;
  return text();
}

// Accepts numbers as well as text, so 42 and "42" give the same id.
std::string ArgumentValue::id() const {
  if (value_.is_string()) return value_.get<std::string>();
  if (value_.is_number_integer()) return value_.dump();
  if (value_.is_number_float() && std::isfinite(value_.get<double>())) return jsNumber(value_.get<double>());
  refuse("an id (text or a number)");
}

std::optional<std::string> ArgumentValue::optionalId() const {
  if (isMissing()) return std::nullopt;
  return id();
}

double ArgumentValue::number() const {
  if (!value_.is_number()) refuse("a number");
  double number = value_.get<double>();
  if (!std::isfinite(number)) refuse("a finite number");
  return number;
}

std::optional<double> ArgumentValue::optionalNumber() const {
  if (isMissing()) return std::nullopt;
  return number();
}

int64_t ArgumentValue::integer() const {
  if (value_.is_number_integer()) {
    // A larger unsigned value would turn negative in the conversion to int64_t.
    if (value_.is_number_unsigned() && value_.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      refuse("a whole number within range");
    return value_.get<int64_t>();
  }
  if (!value_.is_number()) refuse("a whole number");
  // A float passes when it is whole: 3.0 gives 3, 3.5 is refused. The lower bound is inclusive
  // because -2^63 fits.
  double number = value_.get<double>();
  // 2^63 itself does not fit, so the bound is exclusive.
  if (!std::isfinite(number) || std::floor(number) != number || number < -9223372036854775808.0 ||
      number >= 9223372036854775808.0)
    refuse("a whole number within range");
  return static_cast<int64_t>(number);
}

std::optional<int64_t> ArgumentValue::optionalInteger() const {
  if (isMissing()) return std::nullopt;
  return integer();
}

bool ArgumentValue::boolean() const {
  if (!value_.is_boolean()) refuse("true or false");
  return value_.get<bool>();
}

std::optional<bool> ArgumentValue::optionalBoolean() const {
  if (isMissing()) return std::nullopt;
  return boolean();
}

const Json& ArgumentValue::object() const {
  if (!value_.is_object()) refuse("an object");
  return value_;
}

const Json& ArgumentValue::array() const {
  if (!value_.is_array()) refuse("a list");
  return value_;
}

ArgumentValue ArgumentValue::field(const std::string& key) const {
  std::string place = place_ + ", field \"" + key + "\"";
  // A field of a missing value is missing too, so an optional filter can be read without a check
  // first. A present value that is not an object is refused.
  if (isMissing()) return ArgumentValue(missingValue(), op_, std::move(place));
  if (!value_.is_object()) refuse("an object");
  auto found = value_.find(key);
  return ArgumentValue(found == value_.end() ? missingValue() : *found, op_, std::move(place));
}

std::vector<ArgumentValue> ArgumentValue::items() const {
  if (!value_.is_array()) refuse("a list");
  std::vector<ArgumentValue> entries;
  entries.reserve(value_.size());
  // Places count entries from 1, the index from 0.
  for (std::size_t i = 0; i < value_.size(); ++i)
    entries.emplace_back(value_[i], op_, place_ + ", entry " + std::to_string(i + 1));
  return entries;
}

std::vector<ArgumentValue> ArgumentValue::optionalItems() const {
  if (isMissing()) return {};
  return items();
}

std::vector<std::pair<std::string, ArgumentValue>> ArgumentValue::members() const {
  std::vector<std::pair<std::string, ArgumentValue>> fields;
  if (isMissing()) return fields;
  if (!value_.is_object()) refuse("an object");
  for (auto it = value_.begin(); it != value_.end(); ++it)
    fields.emplace_back(it.key(), ArgumentValue(it.value(), op_, place_ + ", field \"" + it.key() + "\""));
  return fields;
}

Arguments::Arguments(std::string op, const Json& args) : op_(std::move(op)), args_(args) {
  if (!args_.is_array()) throw DomainError("INVALID_ARGUMENT", "The arguments of " + op_ + " must be a list.");
}

// An index past the end reads as missing, so callers may leave off trailing arguments.
ArgumentValue Arguments::at(std::size_t index) const {
  const Json& value = index < args_.size() ? args_[index] : missingValue();
  return ArgumentValue(value, op_, "Argument " + std::to_string(index + 1));
}

}  // namespace core
