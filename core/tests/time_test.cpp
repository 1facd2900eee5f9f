/*
 * Checks the two conversions between epoch milliseconds and ISO text against fixed instants, among
 * them -1, the last millisecond of 1969.
 */
#include "util/time.h"

#include <gtest/gtest.h>

TEST(IsoFromMillis, MatchesJavaScriptToIsoString) {
  EXPECT_EQ(core::isoFromMillis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(core::isoFromMillis(1797405940123), "2026-12-16T07:25:40.123Z");
  EXPECT_EQ(core::isoFromMillis(951782400000), "2000-02-29T00:00:00.000Z");  // leap day
  EXPECT_EQ(core::isoFromMillis(-1), "1969-12-31T23:59:59.999Z");
}

// Text without a zone is read as UTC and a date alone as its midnight. An offset is taken off, so
// 08:25:40 at +01:00 is 07:25:40 UTC. Digits past the third are dropped, so .123456 gives 123 ms,
// while .1 gives 100.
TEST(MillisFromIso, ReadsTheInstantsTheTillAndTheCloudWrite) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  } cases[] = {
      {"2026-12-16T07:25:40.123Z", 1797405940123},
      {"2026-12-16 07:25:40", 1797405940000},
      {"2026-12-16T07:25:40.1Z", 1797405940100},
      {"2026-12-16T07:25:40.123456Z", 1797405940123},
      {"2026-12-16T08:25:40.123+01:00", 1797405940123},
      {"2026-12-16T07:25", 1797405900000},
      {"2026-12-16", 1797379200000},
      {"2000-02-29T00:00:00.000Z", 951782400000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-16T07:25:40.Z", std::nullopt},
      {"2026-12-16T07:25:40Zjunk", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(core::millisFromIso(c.text), c.millis) << c.text;
}
