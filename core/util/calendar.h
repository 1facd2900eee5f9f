#pragma once
// Calendar steps in the till's own time zone (the process's local time), as the page's Date
// arithmetic takes them, and the reading of stored instants.
#include <cstdint>
#include <optional>
#include <string>

namespace core {

// The same local time of day `days` calendar days later (earlier when negative); a day on which
// clocks change is still one day.
int64_t addLocalDays(int64_t unix_millis, int days);

// The same local day of month and time of day `months` calendar months earlier, the day
// clamped to the target month's last day (31 May less 3 months is the end of February).
int64_t subtractLocalMonths(int64_t unix_millis, int months);

// An instant as stored: "YYYY-MM-DD" (UTC midnight), or a date and time joined by "T" or a
// space, with optional seconds and fraction, and "Z", an offset such as "+01:00", or nothing
// (local time). Anything else is unreadable.
std::optional<int64_t> parseInstant(const std::string& text);

}  // namespace core
