#pragma once
// Serialises JSON the way JavaScript's JSON.stringify would: 2.0 prints as 2, 1e21 as 1e+21.
#include "json.h"

#include <cstddef>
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

// The same texts written at `at`, which has room for the most each may take, returning where
// they end: for writers that keep their own buffer. A string escapes a byte to at most six.
inline constexpr std::size_t kMaxJsNumberBytes = 25;
constexpr std::size_t maxJsStringBytes(std::size_t text_bytes) { return 6 * text_bytes + 2; }
char* writeJsNumber(char* at, double value);
char* writeJsString(char* at, std::string_view text);
// writeJsString for text that must be UTF-8: null, with nothing written, when it is not.
char* writeJsUtf8String(char* at, std::string_view text);

// JSON text already written as toJsJson writes it, handed on unchanged.
struct JsonText {
  std::string text;
  // Where the JSON begins: what lies before it is the start of an answer around it, written
  // first by whoever asked for the list so that the list need not be moved to make room.
  std::size_t start = 0;
};

}  // namespace core
