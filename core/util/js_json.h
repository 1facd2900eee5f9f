#pragma once
// Serialises JSON the way JavaScript's JSON.stringify would: 2.0 prints as 2, 1e21 as 1e+21.
#include "json.h"

#include <string>

namespace core {

std::string toJsJson(const Json& value);
// The same text appended to `out`, for writers that print a record field by field.
void appendJsJson(std::string& out, const Json& value);
void appendJsString(std::string& out, const std::string& text);
// One number as JavaScript's String(number) prints it (NaN and infinities print "null").
std::string jsNumber(double value);

}  // namespace core
