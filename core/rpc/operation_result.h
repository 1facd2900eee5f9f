#pragma once
// What an operation answers.
#include "../util/js_json.h"
#include "../util/json.h"

#include <optional>
#include <utility>

namespace core {

// A value, or the value's JSON text already written: a large list read straight from the
// database for a caller that passes the answer on as text. Either prints the same.
struct OperationResult {
  OperationResult(Json result) : value(std::move(result)) {}
  OperationResult(JsonText written) : text(std::move(written)) {}

  Json value;  // null when `text` holds the result
  std::optional<JsonText> text;
};

}  // namespace core
