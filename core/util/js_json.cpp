#include "js_json.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

namespace core {

std::string jsNumber(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return "0";  // also -0, as JavaScript prints it
  std::string sign = value < 0 ? "-" : "";
  double magnitude = std::fabs(value);

  // Shortest round-trip digits in scientific form "d.ddde±x". (Floating-point std::to_chars is
  // missing from the WebAssembly toolchain's library, so try each precision in turn.)
  char buffer[64];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, magnitude);
    if (std::strtod(buffer, nullptr) == magnitude) break;
  }
  std::string text(buffer);
  auto e = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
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

void write(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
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
    case Json::value_t::number_float:
      out += jsNumber(value.get<double>());
      break;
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

}  // namespace core
