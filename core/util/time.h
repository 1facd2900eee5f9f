#pragma once
#include <cstdint>
#include <string>

namespace core {

// "2026-12-16T07:05:40.123Z", as JavaScript's Date.prototype.toISOString writes it.
std::string isoFromMillis(int64_t unix_millis);

}  // namespace core
