#pragma once
// Serialises JSON the way JavaScript's JSON.stringify would: 2.0 prints as 2, 1e21 as 1e+21.
#include "json.h"

#include <string>
#include <string_view>

namespace core {

std::string toJsJson(const Json& value);
// The same text appended to `out`, for writers that print a record field by field.
void appendJsJson(std::string& out, const Json& value);
void appendJsString(std::string& out, std::string_view text);
// One number as JavaScript's String(number) prints it (NaN and infinities print "null").
std::string jsNumber(double value);
void appendJsNumber(std::string& out, double value);

// JSON text already written as toJsJson writes it, handed on unchanged.
struct JsonText {
  std::string text;
};

}  // namespace core
