#include "js_json.h"

#include "sql_values.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace core {

namespace {

// Whole numbers below 2^53 (prices, quantities, counts) print as their integer: the end of
// `value` written at `at` when it is one, otherwise null.
char* writeWholeNumber(char* at, double value) {
  if (!(std::fabs(value) < 9007199254740992.0 && value == std::trunc(value))) return nullptr;
  // 0 also for -0, as JavaScript prints it.
  return std::to_chars(at, at + 20, value == 0 ? int64_t{0} : static_cast<int64_t>(value)).ptr;
}

// A number given by its shortest significant `digits` (no leading or trailing zero) and `n`,
// where its magnitude is 0.digits × 10^n, in JavaScript's fixed or exponent form.
char* writeDigits(char* at, bool negative, std::string_view digits, int n) {
  const int k = static_cast<int>(digits.size());
  auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  auto zeros = [&at](int count) {
    std::memset(at, '0', static_cast<std::size_t>(count));
    at += count;
  };
  if (negative) *at++ = '-';
  if (k <= n && n <= 21) {
    put(digits);
    zeros(n - k);
  } else if (0 < n && n <= 21) {
    put(digits.substr(0, static_cast<std::size_t>(n)));
    *at++ = '.';
    put(digits.substr(static_cast<std::size_t>(n)));
  } else if (-6 < n && n <= 0) {
    *at++ = '0';
    *at++ = '.';
    zeros(-n);
    put(digits);
  } else {
    *at++ = digits[0];
    if (k > 1) {
      *at++ = '.';
      put(digits.substr(1));
    }
    const int shown = n - 1;
    *at++ = 'e';
    *at++ = shown < 0 ? '-' : '+';
    at = std::to_chars(at, at + 3, shown < 0 ? -shown : shown).ptr;
  }
  return at;
}

// A fraction with few decimals (most prices, rates and quantities): its fewest decimals k for
// which some whole m (below 10^15) makes m / 10^k read back as `magnitude`. Exact: m and 10^k
// are exact doubles, so their quotient is the correctly rounded value of the decimal m·10^-k,
// as reading its text gives. And with m this small, only the whole number nearest
// magnitude·10^k can be that m (the product is off from any such m by less than a quarter), so
// at each k there is one candidate to try, which is also the nearest of the shortest. Null when
// no such k exists.
char* writeShortDecimal(char* at, bool negative, double magnitude) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kMostDecimals = static_cast<int>(std::size(kPowers)) - 1;
  // The whole number nearest `scaled`, below 10^15 (where adding a half is exact).
  auto nearest = [](double scaled) { return static_cast<int64_t>(scaled + 0.5); };
  auto write = [&](int64_t m, int k) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, m).ptr;
    const std::string_view text(digits, static_cast<std::size_t>(end - digits));
    return writeDigits(at, negative, text, static_cast<int>(text.size()) - k);
  };
  // One to three decimals, tried in turn.
  int k = 1;
  for (; k <= 3; ++k) {
    const double scaled = magnitude * kPowers[k];
    if (!(scaled < 1e15)) return nullptr;
    const int64_t m = nearest(scaled);
    if (static_cast<double>(m) / kPowers[k] == magnitude) return write(m, k);
  }
  // More: if any k serves, the largest that keeps m below 10^15 does, its m being the fewest
  // decimals' followed by zeros.
  while (k < kMostDecimals && magnitude * kPowers[k + 1] < 1e15) ++k;
  const double scaled = magnitude * kPowers[k];
  if (!(scaled < 1e15)) return nullptr;
  int64_t m = nearest(scaled);
  if (static_cast<double>(m) / kPowers[k] != magnitude) return nullptr;
  for (; m % 10 == 0; --k) m /= 10;
  return write(m, k);
}

// Any other finite, non-zero magnitude: its shortest digits that read back, the nearest to it
// when several are as short, taken from the scientific text "d.ddde±x".
char* writeShortestDigits(char* at, bool negative, double magnitude) {
  char buffer[64];
#if defined(__cpp_lib_to_chars)
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
#else
  // Floating-point std::to_chars is missing from the WebAssembly toolchain's library. When 15
  // significant digits or fewer suffice, the correctly rounded 15 are those digits followed by
  // zeros, so a normal number needs at most three precisions tried; a subnormal one, with fewer
  // bits, may need fewer digits.
  for (int precision = magnitude < DBL_MIN ? 0 : 14; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, magnitude);
    if (std::strtod(buffer, nullptr) == magnitude) break;
  }
  const char* end = buffer + std::strlen(buffer);
#endif
  const char* e = std::find<const char*>(buffer, end, 'e');
  char digits[24];
  std::size_t count = 0;
  for (const char* p = buffer; p < e; ++p)
    if (*p != '.') digits[count++] = *p;
  while (count > 1 && digits[count - 1] == '0') --count;
  const char* p = e + 1;
  const bool below = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);
  return writeDigits(at, negative, std::string_view(digits, count), (below ? -exponent : exponent) + 1);
}

}  // namespace

char* writeJsNumber(char* at, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  if (char* end = writeWholeNumber(at, value)) return end;
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  if (char* end = writeShortDecimal(at, negative, magnitude)) return end;
  return writeShortestDigits(at, negative, magnitude);
}

void appendJsNumber(std::string& out, double value) {
  char text[kMaxJsNumberBytes];
  out.append(text, writeJsNumber(text, value));
}

std::string jsNumber(double value) {
  std::string out;
  appendJsNumber(out, value);
  return out;
}

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of `word` below `limit` (at most 0x80). A borrow may mark bytes
// above a marked one too, so only "none" and the lowest mark are exact.
constexpr uint64_t bytesBelow(uint64_t word, uint64_t limit) { return (word - kEveryByte * limit) & ~word & kHighBits; }

// Marks the bytes of eight bytes of text that are not written as they are: a control
// character, quote or backslash, or a byte of a longer character until the text is known to be
// valid UTF-8. None marked, or the lowest mark exact.
constexpr uint64_t specialBytes(uint64_t word, bool valid) {
  return bytesBelow(word, 0x20) | bytesBelow(word ^ (kEveryByte * '"'), 1) | bytesBelow(word ^ (kEveryByte * '\\'), 1) |
         (valid ? 0 : word & kHighBits);
}
constexpr bool plainWord(uint64_t word, bool valid) { return specialBytes(word, valid) == 0; }

// How many bytes, in text order, lie before the first marked one.
inline std::size_t plainBytesBefore(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  return 0;
}

// Text that is not valid UTF-8, as the library prints it: each bad byte replaced.
char* writeReplaced(char* at, std::string_view text) {
  const std::string printed = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::memcpy(at, printed.data(), printed.size());
  return at + printed.size();
}

// Short strings are written on the stack and appended at once.
constexpr std::size_t kShortString = 64;

// A string as the library prints it (ensure_ascii off): it, too, copies every character but the
// ASCII controls, the quote and the backslash as it is. Written in one pass, eight bytes at a
// time where none needs escaping, and checked for UTF-8 once, at its first byte above ASCII: text
// that is not UTF-8 is printed by `invalid` instead.
template <typename Invalid>
char* writeString(char* at, std::string_view text, Invalid&& invalid) {
  static constexpr char kHex[] = "0123456789abcdef";
  char* const start = at;
  const char* p = text.data();
  const char* const end = p + text.size();
  bool valid = false;  // whether the whole text was found valid UTF-8
  bool tail_tried = false;
  *at++ = '"';
  while (p < end) {
    uint64_t word;
    if (end - p >= 8) {
      std::memcpy(&word, p, sizeof word);
      const uint64_t marks = specialBytes(word, valid);
      // The whole word is copied (there is room for six bytes per byte left), and kept up to
      // its first byte that needs care, which the byte path below handles.
      std::memcpy(at, p, sizeof word);
      if (marks == 0) {
        at += sizeof word;
        p += sizeof word;
        continue;
      }
      const std::size_t plain = plainBytesBefore(marks);
      at += plain;
      p += plain;
    } else if (!tail_tried && text.size() >= 8) {
      // The last eight bytes, some of them written already: when all are plain, those lie just
      // before `at` as they are, and the eight are written over them at once.
      tail_tried = true;
      std::memcpy(&word, end - sizeof word, sizeof word);
      if (plainWord(word, valid)) {
        const auto left = static_cast<std::size_t>(end - p);
        std::memcpy(at - (sizeof word - left), end - sizeof word, sizeof word);
        at += left;
        break;
      }
    }
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c >= 0x20 && c != '"' && c != '\\') {
      if (c >= 0x80 && !valid) {
        if (!sqlbridge::isValidUtf8(text.data(), text.size())) return invalid(start, text);
        valid = true;
      }
      *at++ = static_cast<char>(c);
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '"': *at++ = '"'; break;
      case '\\': *at++ = '\\'; break;
      case '\b': *at++ = 'b'; break;
      case '\f': *at++ = 'f'; break;
      case '\n': *at++ = 'n'; break;
      case '\r': *at++ = 'r'; break;
      case '\t': *at++ = 't'; break;
      default:
        *at++ = 'u';
        *at++ = '0';
        *at++ = '0';
        *at++ = kHex[c >> 4];
        *at++ = kHex[c & 0xf];
    }
  }
  *at++ = '"';
  return at;
}

}  // namespace

char* writeJsString(char* at, std::string_view text) { return writeString(at, text, writeReplaced); }

char* writeJsUtf8String(char* at, std::string_view text) {
  return writeString(at, text, [](char*, std::string_view) -> char* { return nullptr; });
}

void appendJsString(std::string& out, std::string_view text) {
  if (text.size() <= kShortString) {
    char written[maxJsStringBytes(kShortString)];
    out.append(written, writeJsString(written, text));
    return;
  }
  // Room for the longest it may print, grown geometrically, then cut to what was written.
  const std::size_t start = out.size();
  const std::size_t room = maxJsStringBytes(text.size());
  if (out.capacity() - start < room) out.reserve(std::max(start + room, 2 * out.capacity()));
  out.resize(start + room);
  out.resize(static_cast<std::size_t>(writeJsString(out.data() + start, text) - out.data()));
}

namespace {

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
        appendJsString(out, it.key());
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
      appendJsString(out, value.get_ref<const std::string&>());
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

}  // namespace core
