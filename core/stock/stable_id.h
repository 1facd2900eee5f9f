#pragma once
// Ids derived from an event, so two tills that record the same event write the same row.
#include "../util/json.h"

#include <string>

namespace core::stock {

// A version-5-shaped id from four FNV-1a hashes of the parts joined by NUL characters, taken
// over UTF-16 code units. Parts are texts or numbers (numbers as JavaScript prints them).
std::string deriveStableId(const Json& parts);

}  // namespace core::stock
