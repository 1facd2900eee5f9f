#include "js_json.h"

#include "sql_values.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace core {

namespace {

// Whole numbers below 2^53 (prices, quantities, counts) print as their integer: true when
// `value` is one, written to `out`.
bool appendWholeNumber(std::string& out, double value) {
  if (!(std::fabs(value) < 9007199254740992.0 && value == std::trunc(value))) return false;
  char digits[24];
  // 0 also for -0, as JavaScript prints it.
  auto end = std::to_chars(digits, digits + sizeof digits, value == 0 ? int64_t{0} : static_cast<int64_t>(value)).ptr;
  out.append(digits, end);
  return true;
}

}  // namespace

void appendJsNumber(std::string& out, double value) {
  if (!appendWholeNumber(out, value)) out += jsNumber(value);
}

std::string jsNumber(double value) {
  if (!std::isfinite(value)) return "null";
  std::string whole;
  if (appendWholeNumber(whole, value)) return whole;
  std::string sign = value < 0 ? "-" : "";
  double magnitude = std::fabs(value);

  // Shortest round-trip digits in scientific form "d.ddde±x". (Floating-point std::to_chars is
  // missing from the WebAssembly toolchain's library.) When 15 significant digits or fewer
  // suffice, the correctly rounded 15 are those digits followed by zeros, so a normal number
  // needs at most three precisions tried; a subnormal one, with fewer bits, may need fewer digits.
  char buffer[64];
  for (int precision = magnitude < DBL_MIN ? 0 : 14; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, magnitude);
    if (std::strtod(buffer, nullptr) == magnitude) break;
  }
  std::string text(buffer);
  auto e = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = std::atoi(text.c_str() + e + 1);
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;  // value = 0.digits × 10^n

  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(n - k, '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(-n, '0') + digits;
  } else {
    int shown = n - 1;
    std::string mantissa = k == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
    out = mantissa + "e" + (shown < 0 ? "-" : "+") + std::to_string(std::abs(shown));
  }
  return sign + out;
}

namespace {

// Whether one of the eight bytes of `word` may need more than copying: a control character,
// the quote or the backslash, or (unless `utf8_checked`) a byte of a multi-byte character. It
// may also answer yes for a plain byte next to one of those; never no for one of them.
bool mayNeedEscape(uint64_t word, bool utf8_checked) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto anyZero = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const uint64_t controls = (word - 0x20 * kOnes) & ~word & kHighs;
  const uint64_t marks = anyZero(word ^ ('"' * kOnes)) | anyZero(word ^ ('\\' * kOnes));
  return (controls | marks | (utf8_checked ? 0 : word & kHighs)) != 0;
}

// A string as the library prints it (ensure_ascii off, invalid UTF-8 replaced). Text that is
// valid UTF-8, nearly every string the core answers, is escaped here in one pass, in runs,
// without the library's allocations: the library, too, copies every character but the ASCII
// controls, the quote and the backslash as it is.
void writeString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out += '"';
  const char* run = text.data();  // characters since the last escape, appended at once
  const char* end = text.data() + text.size();
  bool checked = false;  // whether the whole text was found valid UTF-8
  for (const char* at = run; at < end; ++at) {
    // Eight plain bytes at a time: most text has nothing to escape.
    while (end - at >= 8) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if (mayNeedEscape(word, checked)) break;
      at += 8;
    }
    if (at == end) break;
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    if (c >= 0x80) {
      if (checked) continue;
      if (sqlbridge::isValidUtf8(text.data(), text.size())) {
        checked = true;
        continue;
      }
      out.resize(start);
      out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    out.append(run, static_cast<std::size_t>(at - run));
    run = at + 1;
    char escape[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t length = 2;
    switch (c) {
      case '"': escape[1] = '"'; break;
      case '\\': escape[1] = '\\'; break;
      case '\b': escape[1] = 'b'; break;
      case '\f': escape[1] = 'f'; break;
      case '\n': escape[1] = 'n'; break;
      case '\r': escape[1] = 'r'; break;
      case '\t': escape[1] = 't'; break;
      default:
        escape[1] = 'u';
        escape[2] = '0';
        escape[3] = '0';
        escape[4] = kHex[c >> 4];
        escape[5] = kHex[c & 0xf];
        length = 6;
    }
    out.append(escape, length);
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '"';
}

template <typename Integer>
void writeInteger(Integer value, std::string& out) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void write(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        writeString(it.key(), out);
        out += ':';
        write(it.value(), out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write(element, out);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      break;
    case Json::value_t::number_integer:
      writeInteger(value.get<int64_t>(), out);
      break;
    case Json::value_t::number_unsigned:
      writeInteger(value.get<uint64_t>(), out);
      break;
    case Json::value_t::number_float:
      appendJsNumber(out, value.get<double>());
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string toJsJson(const Json& value) {
  std::string out;
  write(value, out);
  return out;
}

void appendJsJson(std::string& out, const Json& value) { write(value, out); }

void appendJsString(std::string& out, std::string_view text) { writeString(text, out); }

}  // namespace core
