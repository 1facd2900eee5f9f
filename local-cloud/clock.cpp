/*
 * Formats epoch milliseconds as UTC text and hands out the server's strictly rising stamps.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace localcloud {

std::string formatIso(int64_t epoch_ms) {
  int64_t seconds = epoch_ms / 1000;
  int64_t millis = epoch_ms % 1000;
  // Division rounds toward zero, so times before 1970 need a borrow: -1 becomes second -1 and 999
  // ms, printed as 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
  return buffer;
}

int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t ServerClock::tick() {
  int64_t candidate = now();
  // With the last stamp at 1000 and the clock moved back to 400, the next stamps are 1001 and
  // 1002.
  last_ = candidate > last_ ? candidate : last_ + 1;
  return last_;
}

}  // namespace localcloud
