#include "stable_id.h"

#include "../util/js_json.h"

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

// UTF-8 to UTF-16 code units; a byte that does not start a well-formed sequence stands for itself.
std::vector<uint16_t> utf16(const std::string& text) {
  std::vector<uint16_t> units;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? (lead < 0xF0 ? 2 : 0) : lead >= 0xC0 ? 1 : 0;
    uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
    bool valid = i + extra < text.size();
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      code = lead;
      extra = 0;
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(code));
    }
  }
  return units;
}

std::string hex8(uint32_t value) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", value);
  return buffer;
}

}  // namespace

std::string deriveStableId(const Json& parts) {
  std::string text;
  bool first = true;
  if (parts.is_array()) {
    for (const Json& part : parts) {
      if (!first) text.push_back('\0');
      first = false;
      text += partText(part);
    }
  }
  std::vector<uint16_t> units = utf16(text);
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
  int variant = ((r[16] >= 'a' ? r[16] - 'a' + 10 : r[16] - '0') & 3) | 8;
  return r.substr(0, 8) + "-" + r.substr(8, 4) + "-5" + r.substr(13, 3) + "-" + digits[variant] + r.substr(17, 3) + "-" +
         r.substr(20, 12);
}

}  // namespace core::stock
