/*
 * Shifts millisecond timestamps by calendar days or months and parses date text into such
 * timestamps. Shifts split the instant into local fields, edit them and let mktime rebuild it, so
 * they depend on the process's time zone. Parsing takes that route only for a date and time
 * without a zone; other forms are computed by day counting, independent of the local zone.
 */
#include "calendar.h"

#include <ctime>
#include <regex>

namespace core {

namespace {

struct LocalTime {
  std::tm fields{};
  int millis = 0;
};

LocalTime toLocal(int64_t unix_millis) {
  int64_t seconds = unix_millis / 1000;
  int millis = static_cast<int>(unix_millis % 1000);
  // Division truncates toward zero, so instants before 1970 need a borrow: -1 becomes second -1
  // with 999 ms, keeping millis within 0 to 999.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  LocalTime local;
  localtime_r(&t, &local.fields);
  local.millis = millis;
  return local;
}

int64_t fromLocal(LocalTime local) {
  // Makes mktime work out daylight saving for the edited date; the flag kept from the original
  // date could shift the result by an hour.
  local.fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local.fields)) * 1000 + local.millis;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month0) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month0 == 1 && isLeap(year) ? 29 : kDays[month0];
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, era
  // 4, yoe 369, doy 306, and the result is 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int64_t addLocalDays(int64_t unix_millis, int days) {
  LocalTime local = toLocal(unix_millis);
  // The day may leave the month's range, even below 1; mktime carries it into the neighbouring
  // months.
  local.fields.tm_mday += days;
  return fromLocal(local);
}

int64_t subtractLocalMonths(int64_t unix_millis, int months) {
  LocalTime local = toLocal(unix_millis);
  int total = local.fields.tm_year * 12 + local.fields.tm_mon - months;
  // Rounds down for negative totals too, so the month stays 0 to 11: -1 gives year -1, month 11.
  int year = total >= 0 ? total / 12 : (total - 11) / 12;
  local.fields.tm_year = year;
  local.fields.tm_mon = total - year * 12;
  int last = daysInMonth(year + 1900, local.fields.tm_mon);
  if (local.fields.tm_mday > last) local.fields.tm_mday = last;
  return fromLocal(local);
}

std::optional<int64_t> parseInstant(const std::string& text) {
  static const std::regex dateOnly(R"(([0-9]{4})-([0-9]{2})-([0-9]{2}))");
  static const std::regex dateTime(
      R"(([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]{1,9}))?)?(Z|[+-][0-9]{2}:?[0-9]{2})?)");
  std::smatch m;
  auto number = [&](int group) { return std::stoi(m[group].str()); };
  auto validDate = [&](int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month - 1);
  };
  if (std::regex_match(text, m, dateOnly)) {
    int year = number(1), month = number(2), day = number(3);
    if (!validDate(year, month, day)) return std::nullopt;
    return daysFromCivil(year, month, day) * 86'400'000;
  }
  if (!std::regex_match(text, m, dateTime)) return std::nullopt;
  int year = number(1), month = number(2), day = number(3), hour = number(4), minute = number(5);
  int second = m[6].matched ? number(6) : 0;
  if (!validDate(year, month, day) || hour > 24 || minute > 59 || second > 59) return std::nullopt;
  // 24:00 is accepted only as the end of a day and yields the next day's midnight.
  if (hour == 24 && (minute != 0 || second != 0)) return std::nullopt;
  int millis = 0;
  // Pads then cuts to three digits, so "5" gives 500 and "123456" gives 123, without rounding.
  if (m[7].matched) millis = std::stoi((m[7].str() + "00").substr(0, 3));
  if (!m[8].matched) {
    LocalTime local;
    local.fields.tm_year = year - 1900;
    local.fields.tm_mon = month - 1;
    local.fields.tm_mday = day;
    local.fields.tm_hour = hour;
    local.fields.tm_min = minute;
    local.fields.tm_sec = second;
    local.millis = millis;
    return fromLocal(local);
  }
  int64_t utc = (daysFromCivil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second) * 1000 + millis;
  std::string zone = m[8].str();
  if (zone == "Z") return utc;
  int sign = zone[0] == '-' ? -1 : 1;
  std::string digits = zone.substr(1);
  // Drops the colon so both offset spellings read alike: "+05:30" becomes "0530", 330 minutes,
  // which are subtracted to reach UTC.
  if (digits.size() == 5) digits.erase(2, 1);
  int offsetMinutes = std::stoi(digits.substr(0, 2)) * 60 + std::stoi(digits.substr(2, 2));
  return utc - sign * static_cast<int64_t>(offsetMinutes) * 60'000;
}

}  // namespace core
