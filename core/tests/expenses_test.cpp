// Expense arithmetic: spreading over calendar months, the figures of the expenses page, the
// day's cash and attributable expenses, and stock written off as damaged or lost.
#include "random_rounds.h"
#include "records_fixture.h"
#include "util/time.h"

#include <cmath>
#include <random>

using core::Json;
using namespace recordstest;

namespace {

// The helpers differ in where the expense comes from: smoothed passes it in the call, so no stored
// row is needed, while rangeTotal adds up the rows in the table.
class Expenses : public RecordsTest {
 protected:
  // The window includes from and excludes to, so neighbouring windows can share a boundary without
  // counting anything twice.
  double smoothed(const Json& expense, const std::string& from, const std::string& to) {
    return ok("getSmoothedAmountInWindow", Json::array({expense, from, to})).get<double>();
  }
  double rangeTotal(const std::string& from, const std::string& to, Json viewer = nullptr) {
    Json window{{"from", from}, {"to", to}};
    // With no viewer the key is left out altogether, not sent as null.
    if (!viewer.is_null()) window["viewerId"] = viewer;
    return ok("getSmoothedExpensesTotal", Json::array({window})).get<double>();
  }
};

TEST_F(Expenses, AYearOfRentPaidOnTheLastDayOfJanuary) {
  // Twelve calendar months at 1200 / 12 = 100 each. Cover starts with the whole month of the
  // payment, so January holds a full share although the rent was paid on its last day.
  Json rent{{"amount", 1200}, {"date", "2026-01-31"}, {"covers_months", 12}};
  EXPECT_NEAR(smoothed(rent, "2026-01-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z"), 100, 1e-9);
  // December is the twelfth and last covered month; the January after it gets exactly 0.
  EXPECT_NEAR(smoothed(rent, "2026-12-01T00:00:00.000Z", "2027-01-01T00:00:00.000Z"), 100, 1e-9);
  EXPECT_EQ(smoothed(rent, "2027-01-01T00:00:00.000Z", "2027-02-01T00:00:00.000Z"), 0);
  // Inside a month the share grows with time: 15 of February's 28 days give about 53.57.
  EXPECT_NEAR(smoothed(rent, "2026-02-01T00:00:00.000Z", "2026-02-16T00:00:00.000Z"), 100.0 * 15 / 28, 1e-9);
  EXPECT_NEAR(smoothed(rent, "2026-01-01T00:00:00.000Z", "2028-01-01T00:00:00.000Z"), 1200, 1e-9);

  expense("rent", 1200, "2026-01-31", 12);
  // The last millisecond counts as part of the range. Leaving it out would lose about 4e-8 of the
  // 100, more than the tolerance allows.
  EXPECT_NEAR(rangeTotal("2026-02-01T00:00:00.000Z", "2026-02-28T23:59:59.999Z"), 100, 1e-9);  // "This month"
  EXPECT_EQ(ok("getExpensesLifetimeTotal", Json::array({nullptr})), 1200);  // "Total expenses" without a range
  // The page, like the lifetime total, shows the full amount paid and not the monthly share.
  Json page = ok("getExpensesPage", Json::array({Json::object()}));
  EXPECT_EQ(page["amount"], 1200);
}

TEST_F(Expenses, APlainExpenseCountsWholeOnItsLocalDay) {
  Json once{{"amount", 50}, {"date", "2026-03-10"}};
  EXPECT_EQ(smoothed(once, "2026-03-10T00:00:00.000Z", "2026-03-11T00:00:00.000Z"), 50);
  EXPECT_EQ(smoothed(once, "2026-03-09T00:00:00.000Z", "2026-03-10T00:00:00.000Z"), 0);  // the end is outside
  ScopedZone lagos("Africa/Lagos");
  // Lagos is one hour ahead of UTC, so 10 March starts there at 23:00 UTC on the 9th. A window of
  // one millisecond catches the full 50, because the amount sits at the start of the local day and
  // is not spread over it.
  EXPECT_EQ(smoothed(once, "2026-03-09T23:00:00.000Z", "2026-03-09T23:00:00.001Z"), 50);
}

TEST_F(Expenses, StockSourcingNeverCountsInProfitFigures) {
  expense("sourcing", 800, "2026-02-10", nullptr, "Cash", "Stock Sourcing");
  expense("sourcing-spread", 900, "2026-02-10", 3, "Cash", "Stock Sourcing");
  expense("power", 100, "2026-02-10", nullptr, "Card", "Utilities");
  // Only the 100 for power is left: both sourcing rows are skipped, the plain one and the spread
  // one.
  EXPECT_EQ(rangeTotal("2026-02-01T00:00:00.000Z", "2026-02-28T23:59:59.999Z"), 100);
  EXPECT_EQ(ok("getCurrentMonthExpensesByCategory",
               Json::array({{{"from", "2026-02-01T00:00:00.000Z"}, {"to", "2026-02-28T23:59:59.999Z"}}})),
            Json::parse(R"([{"category":"Utilities","total":100}])"));
  EXPECT_EQ(ok("getExpensesAttributableToDate", Json::array({"2026-02-10"})), 100);
  // Money actually spent does include sourcing: 800 + 900 + 100.
  EXPECT_EQ(ok("getExpensesLifetimeTotal", Json::array({nullptr})), 1800);
  // 800 + 900, without the card payment. The spread row counts with its full 900 on the day it was
  // paid, not with 300 for the month.
  EXPECT_EQ(ok("getCashExpensesForDate", Json::array({"2026-02-10"})), 1700);
}

TEST_F(Expenses, CashExpensesOfADayByMethod) {
  struct Case {
    Json method;
    bool cash;
  };
  // Cash is matched without regard to case, and an empty or null method counts as cash too.
  const Case cases[] = {{"Cash", true}, {"cash", true}, {"", true}, {nullptr, true}, {"Bank Transfer", false}, {"Card", false}};
  for (const Case& c : cases) {
    exec("DELETE FROM expenses");
    expense("e", 40, "2026-02-10", nullptr, c.method);
    // The amount of 1 makes a leak from the next day visible, as 41 instead of 40.
    expense("other-day", 1, "2026-02-11", nullptr, c.method);
    EXPECT_EQ(ok("getCashExpensesForDate", Json::array({"2026-02-10"})), c.cash ? 40 : 0) << c.method.dump();
  }
}

TEST_F(Expenses, CategoryTotalsAddSpreadSharesOnlyWhenAbovezero) {
  expense("rent-old", 300, "2025-01-05", 3);  // over long before the window
  // Covers February to April, so the February window gets 300 / 3 = 100.
  expense("rent", 300, "2026-02-05", 3);
  expense("salary", 50, "2026-02-06", nullptr, "Cash", "Salaries");
  expense("salary-2", 70, "2026-02-07", nullptr, "Cash", "Salaries");
  Json totals = ok("getCurrentMonthExpensesByCategory",
                   Json::array({{{"from", "2026-02-01T00:00:00.000Z"}, {"to", "2026-02-28T23:59:59.999Z"}}}));
  // Two entries, because the expired rent adds none of its own and the two salaries merge into 50
  // + 70 = 120. The checks below index into the list, so a wrong size has to stop the test.
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0], Json::parse(R"({"category":"Salaries","total":120})"));
  EXPECT_EQ(totals[1]["category"], "Rent");
  EXPECT_NEAR(totals[1]["total"].get<double>(), 100, 1e-9);
}

TEST_F(Expenses, ThePageFiltersSearchesLiterallyAndCounts) {
  exec("INSERT INTO users (id, first_name, last_name) VALUES ('u-1', 'Ada', 'Obi'), ('u-2', 'Kemi', NULL)");
  expense("a", 10, "2026-02-01", nullptr, "Cash", "Rent", "u-1");
  expense("b", 20, "2026-02-02", nullptr, "Cash", "Utilities", "u-2");
  expense("c", 30, "2026-02-03", nullptr, "Cash", "Rent", "u-1");
  exec("UPDATE expenses SET description = '50% off_power' WHERE id = 'b'");
  // Read as a LIKE pattern, the search for 50% off_ would match this text as well, with % taking "
  // percent" and _ taking X. Only row b may be found.
  exec("UPDATE expenses SET description = '50 percent offXpower' WHERE id = 'c'");
  expense("gone", 99, "2026-02-04");
  // A row marked as deleted must vanish from the ids, the count and the amount alike.
  exec("UPDATE expenses SET _deleted = 1 WHERE id = 'gone'");
  struct Case {
    Json options;
    std::vector<std::string> ids;
    int total;
    double amount;
  };
  // Rows come with the latest date first. total and amount describe everything that matches, not
  // just the page returned: limit 1 with offset 1 gives b alone, yet still 3 and 60. The search
  // text is trimmed, the category All filters nothing, and a range with equal ends covers that
  // whole day.
  const Case cases[] = {
      {Json::object(), {"c", "b", "a"}, 3, 60},
      {{{"search", "  50% off_  "}}, {"b"}, 1, 20},
      {{{"category", "Rent"}}, {"c", "a"}, 2, 40},
      {{{"category", "All"}}, {"c", "b", "a"}, 3, 60},
      {{{"from", "2026-02-02"}, {"to", "2026-02-02"}}, {"b"}, 1, 20},
      {{{"viewerId", "u-1"}}, {"c", "a"}, 2, 40},
      {{{"limit", 1}, {"offset", 1}}, {"b"}, 3, 60},
  };
  for (const Case& c : cases) {
    Json page = ok("getExpensesPage", Json::array({c.options}));
    std::vector<std::string> ids;
    for (const Json& r : page["rows"]) ids.push_back(r["id"]);
    EXPECT_EQ(ids, c.ids) << c.options.dump();
    EXPECT_EQ(page["total"], c.total) << c.options.dump();
    EXPECT_EQ(page["amount"].get<double>(), c.amount) << c.options.dump();
  }
  Json rows = ok("getExpensesPage", Json::array({Json::object()}))["rows"];
  EXPECT_EQ(rows[2]["recorded_by_name"], "Ada Obi");
  // Row b was recorded by u-2, whose last name is null, and that makes the whole name null rather
  // than just the first name.
  EXPECT_TRUE(rows[1]["recorded_by_name"].is_null());
  EXPECT_EQ(ok("getExpensesLifetimeTotal", Json::array({"u-2"})), 20);
  // Only what u-1 recorded: 10 + 30.
  EXPECT_EQ(rangeTotal("2026-02-01T00:00:00.000Z", "2026-02-28T23:59:59.999Z", "u-1"), 40);
}

TEST_F(Expenses, StockLossCountsDamageAndLossWithOrWithoutANote) {
  struct Case {
    const char* reason;
    bool counted;
  };
  // The reason must be the bare word, or the word followed by a spaced em dash and a note. Merely
  // starting with Damage is not enough.
  const Case cases[] = {{"Damage", true},
                        {"Damage \u2014 dropped crate", true},
                        {"Loss", true},
                        {"Loss \u2014 theft", true},
                        {"Damaged goods", false},
                        {"Damage-dropped", false},
                        {"Expired", false}};
  for (const Case& c : cases) {
    exec("DELETE FROM stock_movements");
    // Both rows carry the same reason, quantity and cost, but only the adjustment may count: 3 *
    // 500 = 1500, where 3000 would mean the sale was taken in. Their dates are in two different
    // text forms.
    exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, unit_cost, reason, movement_date, store_id) "
         "VALUES ('m1', 'p', 'adjustment', -3, 500, ?, '2026-02-10 09:00:00', ?), "
         "('m2', 'p', 'sale', -3, 500, ?, '2026-02-10T09:00:00.000Z', ?)",
         Json::array({c.reason, kStore, c.reason, kStore}));
    EXPECT_EQ(ok("getStockLossTotal", Json::array({{{"from", "2026-02-01T00:00:00.000Z"}, {"to", "2026-02-28T23:59:59.999Z"}}})),
              c.counted ? 1500 : 0)
        << c.reason;
  }
  // The movement's date in the cloud's form is still inside a one-day range.
  exec("UPDATE stock_movements SET reason = 'Loss'");
  EXPECT_EQ(ok("getStockLossTotal", Json::array({{{"from", "2026-02-10"}, {"to", "2026-02-10"}}})), 1500);
  EXPECT_EQ(ok("getStockLossTotal", Json::array({{{"from", "2026-02-11"}, {"to", "2026-02-12"}}})), 0);
}

TEST_F(Expenses, WindowsOfTheWrongShapeAreRefused) {
  EXPECT_EQ(refusal("getSmoothedExpensesTotal", Json::array({{{"from", "soon"}, {"to", "2026-02-01T00:00:00.000Z"}}}))["code"],
            "INVALID_ARGUMENT");
  // A number sent as text is refused, not converted.
  EXPECT_EQ(refusal("getExpensesPage", Json::array({{{"limit", "50"}}}))["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(refusal("getExpensesAttributableToDate", Json::array({"Feb 10"}))["code"], "INVALID_ARGUMENT");
}

// Windows that tile a range add up to the amount counted over the whole range, and the covered
// months together hold the whole amount, in zones with and without daylight saving.
TEST_F(Expenses, SpreadSharesTileAnyRange) {
  // The seed goes into the trace of every round, so a failure shows what is needed to repeat it.
  unsigned seed = coretest::randomSeed("SpreadSharesTileAnyRange");
  std::mt19937 rng(seed);
  int rounds = coretest::randomRounds(60);
  for (const char* zoneName : {"UTC", "Africa/Lagos", "Europe/Berlin"}) {
    // Berlin is the zone with daylight saving: its March is an hour shorter than 31 full days and
    // its October an hour longer, so shares can't rest on days of 24 hours.
    ScopedZone zone(zoneName);
    for (int round = 0; round < rounds; ++round) {
      int year = 2024 + static_cast<int>(rng() % 4), month = 1 + static_cast<int>(rng() % 12);
      // Stops at 28 so that the date exists in every month.
      int day = 1 + static_cast<int>(rng() % 28);
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
      int months = 1 + static_cast<int>(rng() % 24);
      // Whole cents, from 0.01 to 100000.00.
      double amount = (1 + rng() % 10'000'000) / 100.0;
      Json expense{{"amount", amount}, {"date", date}, {"covers_months", months}};
      SCOPED_TRACE(std::string(zoneName) + " " + expense.dump() + " seed " + std::to_string(seed));

      // Cut a stretch that holds every covered month into random pieces.
      int64_t start = *core::millisFromIso(std::to_string(year - 1) + "-12-25T00:00:00.000Z");
      // The longest cover is 24 months from December of the chosen year, which ends with November
      // two years later. Both ends of the stretch thus lie outside the cover in each zone, and the
      // whole amount must be found.
      int64_t end = *core::millisFromIso(std::to_string(year + 3) + "-01-07T00:00:00.000Z");
      // Here the window is given in milliseconds, where the tests above pass ISO text.
      double whole = ok("getSmoothedAmountInWindow", Json::array({expense, start, end})).get<double>();
      EXPECT_NEAR(whole, amount, 1e-6);
      double pieces = 0;
      int64_t at = start;
      while (at < end) {
        // Each piece is between one millisecond and 90 days long, so the loop always advances, and
        // the last one is cut off at end. The next piece starts where this one stops, leaving no
        // gap or overlap.
        int64_t next = std::min(end, at + 1 + static_cast<int64_t>(rng() % (90LL * 86'400'000)));
        pieces += ok("getSmoothedAmountInWindow", Json::array({expense, at, next})).get<double>();
        at = next;
      }
      // The tolerance leaves room for the rounding of many added fractions but is far below one
      // cent.
      EXPECT_NEAR(pieces, whole, 1e-6);
    }
  }
}

}  // namespace
