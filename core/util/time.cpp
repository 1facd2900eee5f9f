/*
 * Converts between UTC milliseconds since 1970 and ISO text by integer arithmetic, without the C
 * library's time zone or locale. Both directions split the value into whole days and a time of
 * day, and a pair of inverse helpers maps day numbers to calendar dates. Parsing walks the text
 * left to right and gives up at the first unexpected character, so trailing text makes the whole
 * input unreadable.
 */
#include "time.h"

#include <cstdio>

namespace core {

namespace {
// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Moves day zero to 1 March of year 0, so that a leap day falls at the end of its counting year.
  days += 719468;
  // Rounds down for negative days too: -1 gives era -1 and doe 146096, the last day of that
  // 400-year cycle.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0: doy 31 gives mp 1, hence 1 April. January and February are 10
  // and 11, and belong to the next calendar year.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}
// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Checks the bounds before reading, so callers may pass a position beyond the end. On failure
// `out` may hold a partial number.
bool digitsAt(const std::string& text, std::size_t at, std::size_t count, int64_t& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<int64_t> millisFromIso(const std::string& text) {
  int64_t year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
  if (!digitsAt(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digitsAt(text, 5, 2, month) ||
      text[7] != '-' || !digitsAt(text, 8, 2, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::size_t at = 10;
  int64_t offset_minutes = 0;
  if (at < text.size()) {
    if ((text[at] != 'T' && text[at] != ' ') || !digitsAt(text, at + 1, 2, hour) || text.size() < at + 6 ||
        text[at + 3] != ':' || !digitsAt(text, at + 4, 2, minute))
      return std::nullopt;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!digitsAt(text, at + 1, 2, second)) return std::nullopt;
      at += 3;
      if (at < text.size() && text[at] == '.') {
        std::size_t start = ++at;
        // Digits weigh 100, 10, 1, then 0: ".5" gives 500, and ".1239" gives 123 with the fourth
        // digit read but dropped.
        int64_t scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          millis += (text[at] - '0') * scale;
          scale /= 10;
          ++at;
        }
        if (at == start) return std::nullopt;
      }
    }
    if (at < text.size() && text[at] == 'Z') {
      ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      int64_t offset_hours, offset_rest;
      if (!digitsAt(text, at + 1, 2, offset_hours) || text.size() < at + 6 || text[at + 3] != ':' ||
          !digitsAt(text, at + 4, 2, offset_rest))
        return std::nullopt;
      offset_minutes = (text[at] == '-' ? -1 : 1) * (offset_hours * 60 + offset_rest);
      at += 6;
    }
    if (at != text.size() || hour > 24 || minute > 59 || second > 59) return std::nullopt;
  }
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted to reach UTC: 08:05+01:00 becomes 07:05.
  return ((days * 24 + hour) * 60 + minute - offset_minutes) * 60'000 + second * 1000 + millis;
}

std::string isoFromMillis(int64_t unix_millis) {
  int64_t days = unix_millis / 86'400'000;
  int64_t rest = unix_millis % 86'400'000;
  // Division truncates toward zero, so times before 1970 borrow a day: -1 becomes day -1 with
  // 86399999 left, printed as 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += 86'400'000;
    --days;
  }
  int64_t year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  if (year >= 0 && year <= 9999) {
    // Written digit by digit: every row a write stamps asks for the time, and printf is slow.
    char text[] = "0000-00-00T00:00:00.000Z";
    // Fills from the last digit backwards, so short values keep leading zeros.
    auto put = [&text](int at, int64_t value, int width) {
      for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, rest / 3'600'000, 2);
    put(14, rest / 60'000 % 60, 2);
    put(17, rest / 1000 % 60, 2);
    put(20, rest % 1000, 3);
    return std::string(text, sizeof text - 1);
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                month, day, static_cast<long long>(rest / 3'600'000), static_cast<long long>(rest / 60'000 % 60),
                static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
  return buffer;
}

}  // namespace core
