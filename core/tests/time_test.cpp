#include "util/time.h"

#include <gtest/gtest.h>

TEST(IsoFromMillis, MatchesJavaScriptToIsoString) {
  EXPECT_EQ(core::isoFromMillis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(core::isoFromMillis(1797405940123), "2026-12-16T07:25:40.123Z");
  EXPECT_EQ(core::isoFromMillis(951782400000), "2000-02-29T00:00:00.000Z");  // leap day
  EXPECT_EQ(core::isoFromMillis(-1), "1969-12-31T23:59:59.999Z");
}
