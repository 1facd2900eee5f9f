/*
 * Formats 16 bytes from the caller's random source as a UUID, cuts short ids from that text, and
 * checks the shape of UUIDs.
 */
#include "ids.h"

#include <cctype>

namespace core {

std::string generateId(const RandomSource& random) {
  uint8_t bytes[16];
  random(bytes, sizeof bytes);
  // Six bits are fixed, the high four here for the version and the top two of byte 8 for the
  // variant, leaving 122 from the source.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  // Written into a buffer and copied once: a write setting many rows draws an id per row.
  char id[36];
  std::size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id[at++] = '-';
    id[at++] = hex[bytes[i] >> 4];
    id[at++] = hex[bytes[i] & 0x0f];
  }
  return std::string(id, sizeof id);
}

std::string generateShortId(const RandomSource& random) {
  std::string id = generateId(random);
  // Skips the dash at index 8 and stops before the version digit at 14, so all twelve characters
  // come from the source.
  std::string shortId = id.substr(0, 8) + id.substr(9, 4);
  for (char& c : shortId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return shortId;
}

bool isUuid(const std::string& value) {
  if (value.size() != 36) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? value[i] != '-' : !std::isxdigit(static_cast<unsigned char>(value[i]))) return false;
  }
  // Index 14 opens the third group and index 19 the fourth.
  char version = value[14];
  char variant = static_cast<char>(std::tolower(static_cast<unsigned char>(value[19])));
  return version >= '1' && version <= '8' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

}  // namespace core
