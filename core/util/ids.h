#pragma once
// Identifiers: version-4 UUIDs from a cryptographic source, and the short ids derived from them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace core {

using RandomSource = std::function<void(uint8_t*, std::size_t)>;

// Lower case, xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx with y one of 8, 9, a, b.
std::string generateId(const RandomSource& random);
// The first two groups of a new id, joined and upper case: 12 hexadecimal characters.
std::string generateShortId(const RandomSource& random);
// 8-4-4-4-12 hexadecimal digits in any case, version 1 to 8, variant 8, 9, a or b.
bool isUuid(const std::string& value);

}  // namespace core
