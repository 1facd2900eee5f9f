#pragma once
// What a stored PIN must look like: the core keeps bcrypt hashes only; hashing and checking
// happen in the shell.
#include <string_view>

namespace core {

// "$2", an optional revision letter (a, b or y), "$", two digits, "$" and 53 characters of
// bcrypt's alphabet.
inline bool isBcryptHash(std::string_view text) {
  auto bcryptChar = [](char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  std::size_t at = 0;
  if (text.substr(0, 2) != "$2") return false;
  at = 2;
  if (at < text.size() && (text[at] == 'a' || text[at] == 'b' || text[at] == 'y')) ++at;
  if (text.size() != at + 1 + 2 + 1 + 53) return false;
  if (text[at] != '$' || text[at + 1] < '0' || text[at + 1] > '9' || text[at + 2] < '0' || text[at + 2] > '9' ||
      text[at + 3] != '$')
    return false;
  for (std::size_t i = at + 4; i < text.size(); ++i)
    if (!bcryptChar(text[i])) return false;
  return true;
}

// Audit rows never carry a PIN hash; the queued change keeps it for the cloud.
inline constexpr const char* kMaskedPin = "********";

}  // namespace core
