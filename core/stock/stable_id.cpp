/*
 * Joins the parts into one NUL-separated text, hashes its UTF-16 units in four rounds, and cuts
 * the hex digits into a UUID layout.
 */
#include "stable_id.h"

#include "../util/js_json.h"
#include "../util/utf16.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace core::stock {

namespace {

std::string partText(const Json& part) {
  if (part.is_string()) return part.get<std::string>();
  if (part.is_number()) return jsNumber(part.get<double>());
  if (part.is_boolean()) return part.get<bool>() ? "true" : "false";
  if (part.is_null()) return "null";
  return toJsJson(part);
}

}  // namespace

std::string deriveStableId(const Json& parts) {
  std::string text;
  bool first = true;
  // Anything but an array leaves the text empty, so all such inputs share one id.
  if (parts.is_array()) {
    for (const Json& part : parts) {
      if (!first) text.push_back('\0');
      first = false;
      text += partText(part);
    }
  }
  std::vector<uint16_t> units = utf16Units(text);
  std::string r;
  for (int k = 0; k < 4; ++k) {
    uint32_t hash = 0x811c9dc5u;
    auto mix = [&hash](uint16_t unit) {
      hash ^= unit;
      hash *= 0x01000193u;
    };
    mix(static_cast<uint16_t>('0' + k));
    mix(0);
    for (uint16_t unit : units) mix(unit);
    r += hex8(hash);
  }
  static const char* const digits = "0123456789abcdef";
  // Forces the variant digit into 8, 9, a or b: 'e' is 14, 14 & 3 is 2, and 2 | 8 is 10, so 'a' is
  // written.
  int variant = ((r[16] >= 'a' ? r[16] - 'a' + 10 : r[16] - '0') & 3) | 8;
  return r.substr(0, 8) + "-" + r.substr(8, 4) + "-5" + r.substr(13, 3) + "-" + digits[variant] + r.substr(17, 3) + "-" +
         r.substr(20, 12);
}

}  // namespace core::stock
