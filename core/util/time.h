#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace core {

// "2026-12-16T07:05:40.123Z", as JavaScript's Date.prototype.toISOString writes it.
std::string isoFromMillis(int64_t unix_millis);

// Milliseconds since 1970 of an ISO-8601 instant ("2026-12-16T07:05:40.123Z", a blank in
// place of the "T", an offset such as "+01:00", or a bare date); nothing when unreadable.
// A time without an offset reads as UTC.
std::optional<int64_t> millisFromIso(const std::string& text);

}  // namespace core
