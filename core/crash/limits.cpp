/*
 * Measures and cuts UTF-8 text in UTF-16 units by stepping over whole sequences, judged by their
 * lead byte alone. Both truncating functions measure with jsLength and cut with jsPrefix, which
 * must therefore count alike.
 */
#include "limits.h"

namespace core::crash {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead` and the UTF-16 units it becomes.
std::size_t sequenceBytes(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;  // a stray byte counts as one character
}

}  // namespace

std::size_t jsLength(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t bytes = sequenceBytes(static_cast<unsigned char>(text[at]));
    units += bytes == 4 ? 2 : 1;
    at += bytes;
  }
  return units;
}

std::string jsPrefix(const std::string& text, std::size_t units) {
  std::size_t taken = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t bytes = sequenceBytes(static_cast<unsigned char>(text[at]));
    std::size_t width = bytes == 4 ? 2 : 1;
    // A four-byte character needs two units: with one left it is dropped whole.
    if (taken + width > units) break;
    taken += width;
    at += bytes;
  }
  // A sequence cut off at the end of the text can carry `at` past it.
  return text.substr(0, std::min(at, text.size()));
}

std::string truncateForLog(const std::string& text, std::size_t max) {
  if (jsLength(text) <= max) return text;
  return jsPrefix(text, max) + TRUNCATION_MARKER;
}

std::string truncateToLimit(const std::string& text, std::size_t limit) {
  if (jsLength(text) <= limit) return text;
  std::size_t marker = jsLength(TRUNCATION_MARKER);
  // The marker is 12 units, so a limit of 2000 keeps 1988. The comparison stops the unsigned
  // subtraction from wrapping.
  return jsPrefix(text, limit > marker ? limit - marker : 0) + TRUNCATION_MARKER;
}

}  // namespace core::crash
