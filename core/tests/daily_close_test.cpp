// The daily close on hand-computed days: payment buckets and account lines, refunds taken out
// of what the refunded sale was paid with, tax, cost, payouts, expenses and the breakdowns.
#include "random_rounds.h"
#include "records_fixture.h"
#include "util/time.h"

#include <cmath>
#include <map>
#include <random>

using core::Json;
using namespace recordstest;

namespace {

// Adds two live payment accounts and one deleted one to the records fixture, with helpers to read
// a day's summary. Tests run on the day 2026-04-21 unless they name other dates.
class DailyClose : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    exec("INSERT INTO payment_accounts (id, name, account_type, store_id) VALUES ('acc-a', 'Account A', 'card', ?), "
         "('acc-b', 'Account B', 'transfer', ?), ('acc-x', 'Closed Account', 'card', ?)",
         Json::array({kStore, kStore, kStore}));
    // Deleted only after it was inserted, so the row still exists: sales that point to it must
    // keep its id as their key while the name reads "Unknown Account".
    exec("UPDATE payment_accounts SET _deleted = 1 WHERE id = 'acc-x'");
  }
  // The second argument decides whether the profit figures are part of the answer at all.
  Json summary(const std::string& day, bool showProfit = true) {
    return ok("getDailyCloseSummary", Json::array({day, showProfit}));
  }
  static double total(const Json& breakdown) { return breakdown["total"].get<double>(); }
  // Gives the first line with that label, or null when there is none, so a missing line shows up
  // as a failed comparison of its amount.
  static Json lineLabelled(const Json& breakdown, const std::string& label) {
    for (const Json& line : breakdown["lines"])
      if (line["label"] == label) return line;
    return Json();
  }
};

// The refund of 2000 is split 60 to 40 like the payment: 1200 off cash and 800 off card, leaving
// 4800 and 3200. The account line under card must follow its bucket.
TEST_F(DailyClose, AMixedSaleFillsEachBucketAndItsRefundSharesOutInProportion) {
  sale({.id = "m1", .total = 10000, .method = "mixed",
        .details = R"({"splits":[{"method":"cash","amount":6000},{"method":"card","amount":4000,"accountId":"acc-a"}]})"});
  Json before = summary("2026-04-21")["aggregatedTotals"];
  EXPECT_EQ(before["cash"], 6000);
  EXPECT_EQ(before["card"], 4000);
  EXPECT_EQ(before["cardAccounts"], Json::parse(R"({"acc-a":{"name":"Account A","total":4000}})"));

  refund("r1", "m1", 2000);
  Json day = summary("2026-04-21");
  Json totals = day["aggregatedTotals"];
  EXPECT_DOUBLE_EQ(totals["cash"].get<double>(), 4800);
  EXPECT_DOUBLE_EQ(totals["card"].get<double>(), 3200);
  EXPECT_DOUBLE_EQ(totals["cardAccounts"]["acc-a"]["total"].get<double>(), 3200);
  EXPECT_EQ(totals["total"], 8000);
  EXPECT_EQ(totals["refunds"], 2000);
  // Gross and cash sales stay as they were before the refund. The refund is reported beside them
  // and is taken off in the net figures: 6000 - 1200 = 4800.
  EXPECT_EQ(day["grossSales"], 10000);
  EXPECT_EQ(day["cashSales"], 6000);
  EXPECT_DOUBLE_EQ(day["cashRefunds"].get<double>(), 1200);
  EXPECT_DOUBLE_EQ(day["netCashExpected"].get<double>(), 4800);
}

// Refunds count on the day they are made, so 2000 sold less 500 returned gives 1500. The tax stays
// at 150, because the tax on the old sale belonged to the day before.
TEST_F(DailyClose, ARefundOfAnEarlierSaleLowersTheDayButNotItsTax) {
  sale({.id = "old", .total = 1000, .at = "2026-04-20T10:00:00.000Z", .tax = 75});
  sale({.id = "today", .total = 2000, .at = "2026-04-21T10:00:00.000Z", .tax = 150});
  refund("r-old", "old", 500, "2026-04-21T11:00:00.000Z");
  Json day = summary("2026-04-21");
  EXPECT_EQ(day["aggregatedTotals"]["total"], 1500);
  EXPECT_EQ(day["aggregatedTotals"]["refunds"], 500);
  EXPECT_EQ(day["tax"], 150);
  // The breakdown shows tax as a negative line, since it is taken off on the way to the profit.
  EXPECT_EQ(lineLabelled(day["profitBreakdown"], "VAT / tax collected (not yours to keep)")["amount"], -150);
  // A same-day refund of a taxed sale gives back its share of the tax.
  refund("r-today", "today", 1000, "2026-04-21T12:00:00.000Z");
  // Half of today's sale came back, so half of its 150 tax goes: 150 - 150 * 1000 / 2000 = 75.
  EXPECT_DOUBLE_EQ(summary("2026-04-21")["tax"].get<double>(), 75);
}

// Each case rings up one sale of 100 and expects the full amount in one bucket and 0 in the other
// four, so an amount counted twice fails as surely as a misplaced one.
TEST_F(DailyClose, MethodsAccountsAndOddRowsLandInTheirBuckets) {
  struct Case {
    const char* method;
    Json details;
    const char* bucket;
    const char* accounts;  // the account map the sale makes, as JSON
  };
  // Method names match in any case, and "mobile" counts as a transfer. A card or transfer sale
  // without a readable account goes to "uncategorized", while a deleted or unknown account keeps
  // its id as the key. A mixed sale without usable splits has nothing to share out and lands in
  // "other".
  const Case cases[] = {
      {"cash", nullptr, "cash", "{}"},
      {"CASH", nullptr, "cash", "{}"},
      {"card", R"({"accountId":"acc-a"})", "card", R"({"acc-a":{"name":"Account A","total":100}})"},
      {"card", nullptr, "card", R"({"uncategorized":{"name":"Uncategorized Card","total":100}})"},
      {"card", R"({"accountId":"acc-x"})", "card", R"({"acc-x":{"name":"Unknown Account","total":100}})"},
      {"transfer", R"({"accountId":"acc-b"})", "transfer", R"({"acc-b":{"name":"Account B","total":100}})"},
      {"mobile", R"({"accountId":"ghost"})", "transfer", R"({"ghost":{"name":"Unknown Account","total":100}})"},
      {"transfer", "{not json", "transfer", R"({"uncategorized":{"name":"Uncategorized Transfer","total":100}})"},
      {"credit", nullptr, "credit", "{}"},
      {"voucher", nullptr, "other", "{}"},
      {"mixed", R"({"splits":[]})", "other", "{}"},
      {"mixed", "{not json", "other", "{}"},
      {"", nullptr, "other", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.details.dump());
    exec("DELETE FROM sales");
    sale({.id = "s", .total = 100, .method = c.method, .details = c.details});
    // Uses the full answer rather than the bare result, because the logs checked below travel
    // beside it.
    Json answer = call("getDailyCloseSummary", Json::array({"2026-04-21", true}));
    Json totals = answer["result"]["aggregatedTotals"];
    for (const char* bucket : {"cash", "card", "transfer", "credit", "other"})
      EXPECT_EQ(totals[bucket], std::string(bucket) == c.bucket ? 100 : 0) << bucket;
    // For cash, credit and other the card map is read, and it must be empty.
    Json accounts = std::string(c.bucket) == "transfer" ? totals["transferAccounts"] : totals["cardAccounts"];
    EXPECT_EQ(accounts, Json::parse(c.accounts));
    // Details that cannot be parsed must leave a log entry, and absent or valid details must not.
    // The sale itself still counts in both situations.
    bool unreadable = c.details.is_string() && c.details.get<std::string>() == "{not json";
    EXPECT_EQ(answer.contains("logs") && answer["logs"].dump().find("Error parsing payment details") != std::string::npos,
              unreadable);
  }
}

// The keys follow the time of the first sale on each account. Sorted by id, acc-a would come
// before acc-x, so the account map has to keep insertion order.
TEST_F(DailyClose, AccountLinesKeepTheOrderOfFirstUse) {
  sale({.id = "s1", .total = 1, .method = "card", .details = R"({"accountId":"acc-x"})", .at = "2026-04-21T09:00:00.000Z"});
  sale({.id = "s2", .total = 1, .method = "card", .details = R"({"accountId":"acc-a"})", .at = "2026-04-21T10:00:00.000Z"});
  sale({.id = "s3", .total = 1, .method = "card", .at = "2026-04-21T11:00:00.000Z"});
  Json keys = Json::array();
  Json lines = summary("2026-04-21")["aggregatedTotals"]["cardAccounts"];
  for (auto& [key, value] : lines.items()) keys.push_back(key);
  EXPECT_EQ(keys, Json::array({"acc-x", "acc-a", "uncategorized"}));
}

// Covers the cost side of one day: lines with and without a unit cost, a product that has no row,
// units that came back, and commission that was paid out and partly owed back.
TEST_F(DailyClose, CostOfGoodsPayoutsAndTopProducts) {
  product("p-a", "Amoxil");
  product("p-b", "Brufen", 1);  // deleted since: still named
  sale({.id = "s1", .total = 500});
  line("l1", "s1", "p-a", 3, 100, 40);
  line("l2", "s1", "p-a", 1, 100, 60);
  line("l3", "s1", "p-b", 2, 50, nullptr);
  // Nine units at 1 give this line the highest quantity but the lowest revenue, which tells apart
  // ranking by quantity and ranking by revenue further down.
  line("l4", "s1", "p-none", 9, 1, 1);  // a product this till never held
  refund("r1", "s1", 100);
  returnedUnits("ri1", "r1", "p-a", 2);  // average cost of the sold units: (120 + 60) / 4 = 45
  // Nets 30 paid less 5 owed back, so 25.
  exec("UPDATE sales SET is_reseller_sale = 1, reseller_commission_redeemed = 1, reseller_commission_redeemed_amount = 30, "
       "reseller_commission_owed_back = 5 WHERE id = 's1'");
  sale({.id = "s2", .total = 1, .at = "2026-04-21T11:00:00.000Z"});
  // More is owed back than was paid out, 5 against 9. The expected total of 25 shows that this
  // sale counts as 0 and does not pull the other one down to 21.
  exec("UPDATE sales SET is_reseller_sale = 1, reseller_commission_redeemed = 1, reseller_commission_redeemed_amount = 5, "
       "reseller_commission_owed_back = 9 WHERE id = 's2'");
  Json day = summary("2026-04-21");
  // Lines cost 3 * 40, 1 * 60, 0 for the missing cost and 9 * 1. The two returned units give back
  // 2 * 45, which leaves 99.
  EXPECT_DOUBLE_EQ(day["costOfGoods"].get<double>(), 120 + 60 + 0 + 9 - 90);
  EXPECT_EQ(day["resellerPayouts"], 25);
  EXPECT_EQ(lineLabelled(day["profitBreakdown"], "Reseller commission paid out")["amount"], -25);
  // Quantities are as sold: Amoxil stays at 3 + 1 = 4 although two units were returned. The line
  // without a product row is listed as "Unknown".
  EXPECT_EQ(day["topProducts"], Json::parse(R"([{"name":"Unknown","quantity":9,"revenue":9},
    {"name":"Amoxil","quantity":4,"revenue":400},{"name":"Brufen","quantity":2,"revenue":100}])"));
  // Gross sales of 500 + 1, less refunds, tax, cost of goods and payouts, which makes 277.
  EXPECT_DOUBLE_EQ(day["totalProfit"].get<double>(), 501 - 100 - 0 - 99 - 25);
}

// A missing quantity counts as 1, giving 300, and a cost stored as text is read as a number,
// giving 50 * 2 = 100. Stock paid from the owner's pocket is left out, and a cost that is no
// number adds 0. Together that is 400.
TEST_F(DailyClose, SpotSourcedStockPaidFromTheDrawerLeavesTheCash) {
  sale({.id = "s1", .total = 1000, .details = R"({"spot_sourcing":[
      {"payment_source":"cash_drawer","unit_cost":300},
      {"payment_source":"till_drawer","unit_cost":"50","quantity":2},
      {"payment_source":"owner_pocket","unit_cost":999,"quantity":1},
      {"payment_source":"cash_drawer","unit_cost":"lots","quantity":4}]})"});
  // Its details cannot be read, so it brings no payouts, but its 10 still counts as cash: 1010 -
  // 400.
  sale({.id = "s2", .total = 10, .details = "{broken"});
  Json day = summary("2026-04-21");
  EXPECT_EQ(day["spotSourcingPayouts"], 400);
  EXPECT_EQ(lineLabelled(day["netCashBreakdown"], "Spot-sourced stock purchased")["amount"], -400);
  EXPECT_EQ(day["netCashExpected"], 1010 - 400);
}

// With nothing sold the buckets must be 0 and the product list empty, not missing. The expected
// cash may go negative: 700 + 300 leave the drawer, because an expense without a payment method
// counts as cash.
TEST_F(DailyClose, ADayWithoutSalesOwesOnlyItsCashExpenses) {
  expense("e-cash", 700, "2026-04-21", nullptr, "cash");
  expense("e-null", 300, "2026-04-21", nullptr, nullptr);
  expense("e-bank", 5000, "2026-04-21", nullptr, "Bank Transfer");
  Json day = summary("2026-04-21");
  for (const char* bucket : {"cash", "card", "transfer", "credit", "other", "total", "refunds"})
    EXPECT_EQ(day["aggregatedTotals"][bucket], 0) << bucket;
  EXPECT_EQ(day["topProducts"], Json::array());
  EXPECT_EQ(day["cashExpenses"], 1000);
  EXPECT_EQ(day["netCashExpected"], -1000);
  Json cashLine = lineLabelled(day["netCashBreakdown"], "Cash expenses paid out");
  EXPECT_EQ(cashLine["amount"], -1000);
  // The link opens the expenses of just this day, with the same date at both ends.
  EXPECT_EQ(cashLine["href"], "/expenses?from=2026-04-21&to=2026-04-21");
  // The bank transfer leaves the drawer alone but still lowers the profit, so the day's expenses
  // are 700 + 300 + 5000.
  EXPECT_EQ(day["dayExpenses"], 6000);
  EXPECT_EQ(day["profitAfterExpenses"], -6000);
}

// The rent is spread over three calendar months from January, 30000 each, and a day bears its
// month's amount divided by that month's days: 30000 / 31 = 967.74 and 30000 / 28 = 1071.43. The
// cash figure is not spread, since the whole sum leaves the drawer on the day it is paid.
TEST_F(DailyClose, SpreadExpensesCountOneDaysShareOfTheirMonth) {
  expense("rent", 90000, "2026-01-15", 3);
  expense("once", 250, "2026-01-20", 1, "Card");
  // Stock sourcing takes 800 from the drawer on 15 January but is left out of that day's expenses,
  // hence the "+ 0" in the case below.
  expense("sourcing", 800, "2026-01-15", nullptr, "Cash", "Stock Sourcing");
  struct Case {
    const char* day;
    double dayExpenses;
    double cashExpenses;
  };
  // 1 January comes before the rent's own date yet bears a share, because the spread covers whole
  // months. 31 December and 1 April are the days just outside it. The card expense adds 250 on its
  // day and nothing to cash.
  const Case cases[] = {
      {"2026-01-01", 967.74, 0},       {"2026-01-15", 967.74 + 0, 90000 + 800}, {"2026-01-20", 967.74 + 250, 0},
      {"2026-02-10", 1071.43, 0},      {"2026-03-31", 967.74, 0},                {"2026-04-01", 0, 0},
      {"2025-12-31", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    Json day = summary(c.day);
    EXPECT_DOUBLE_EQ(day["dayExpenses"].get<double>(), c.dayExpenses);
    EXPECT_DOUBLE_EQ(day["cashExpenses"].get<double>(), c.cashExpenses);
    EXPECT_EQ(lineLabelled(day["profitAfterExpensesBreakdown"], "Expenses for this day")["amount"], -c.dayExpenses);
  }
}

// The keys themselves must be absent, not zero or null, while the takings stay visible.
TEST_F(DailyClose, SalesStaffSeeNoProfitFigures) {
  sale({.id = "s1", .total = 100});
  Json day = summary("2026-04-21", false);
  for (const char* key : {"dayExpenses", "totalProfit", "profitAfterExpenses", "profitBreakdown", "profitAfterExpensesBreakdown"})
    EXPECT_FALSE(day.contains(key)) << key;
  EXPECT_EQ(day["aggregatedTotals"]["total"], 100);
}

// Calls the builders directly with plain figures, apart from any stored sales.
TEST_F(DailyClose, BreakdownsAsOperations) {
  Json profit = ok("buildProfitBreakdown", Json::array({{{"grossSales", 1000}, {"refunds", 100}, {"tax", 50},
                                                         {"costOfGoods", 400}, {"resellerPayouts", 0}}}));
  // Five figures go in but four lines come out, because a payout of 0 gets no line: 1000 - 100 -
  // 50 - 400 = 450.
  EXPECT_EQ(profit["lines"].size(), 4u);
  EXPECT_EQ(profit["total"], 450);
  Json cash = ok("buildNetCashBreakdown", Json::array({{{"cashSales", 800}, {"cashRefunds", 50}, {"cashExpenses", 100},
                                                        {"reportDate", "2026-04-21"}}}));
  EXPECT_EQ(cash["lines"].size(), 3u);
  EXPECT_EQ(cash["total"], 650);
  // Extends the profit breakdown built above, so its four lines are kept, the expenses become the
  // fifth, and 450 - 30 = 420.
  Json after = ok("buildProfitAfterExpensesBreakdown",
                  Json::array({{{"profitBreakdown", profit}, {"dayExpenses", 30}, {"reportDate", "2026-04-21"}}}));
  EXPECT_EQ(after["lines"].size(), 5u);
  EXPECT_EQ(after["total"], 420);
  EXPECT_EQ(after["lines"][4]["href"], "/expenses?from=2026-04-21&to=2026-04-21");
  // A figure sent as text is refused rather than converted, unlike the unit costs inside stored
  // sale details.
  EXPECT_EQ(refusal("buildNetCashBreakdown", Json::array({{{"cashSales", "800"}}}))["code"], "INVALID_ARGUMENT");
}

// Random days of sales and refunds (same-day and of earlier days, in both stored forms of an
// instant, in a zone an hour ahead of UTC) against a plain reference computed from the rows.
class DailyCloseRandom : public DailyClose {};

// One bucket's share of a sale or of a refund, the unit in which the reference adds up its totals.
struct Portion {
  std::string bucket;
  std::string account;  // card and transfer only; "" = uncategorized
  double amount;
};

// The reference's own record of a sale. Expected figures are computed from these fields, not from
// the core's answers, so both sides have to reach the same result separately.
struct GeneratedSale {
  std::string id;
  int day;
  double total;
  double tax;
  double unitCost;
  int units;
  std::vector<Portion> portions;  // what the sale put in, summing to its total
  bool shared = false;            // a refund is shared over the portions (a mixed sale with splits)
};

// Each round writes a day's sales, then its refunds, and compares that day's summary with totals
// kept alongside. The seed is part of the trace, so a failing run can be repeated.
TEST_F(DailyCloseRandom, EveryDayBalancesAndMatchesAPlainReference) {
  ScopedZone lagos("Africa/Lagos");
  unsigned seed = coretest::randomSeed("DailyCloseRandom");
  std::mt19937 rng(seed);
  int days = coretest::randomRounds(6);
  // Gives a whole number from 0 to n - 1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Gives an amount in whole cents from 0.01 up to max. It cannot be 0, so dividing by a sale's
  // total is defined.
  auto money = [&](int max) { return std::round((1 + pick(max * 100)) ) / 100.0; };
  const std::vector<std::string> accounts = {"", "acc-a", "acc-b", "acc-x", "ghost"};
  auto accountName = [](const std::string& bucket, const std::string& id) -> std::string {
    if (id.empty()) return bucket == "card" ? "Uncategorized Card" : "Uncategorized Transfer";
    if (id == "acc-a") return "Account A";
    if (id == "acc-b") return "Account B";
    return "Unknown Account";
  };
  const int64_t firstDayStart = 1772319600000;  // 2026-03-01T00:00 in Lagos (UTC+1)
  // Picks a random second of the local day and writes it in UTC, as an ISO instant or as date,
  // space and time without the zone. In the first local hour the UTC date is still the day before,
  // so grouping by the stored date text would misplace those sales.
  auto instant = [&](int day) {
    int64_t ms = firstDayStart + day * 86400000LL + static_cast<int64_t>(pick(86400)) * 1000;
    std::string iso = core::isoFromMillis(ms);
    return pick(2) ? iso : iso.substr(0, 10) + " " + iso.substr(11, 8);
  };
  // The local day starts at 23:00 UTC, so an hour is added before the date is cut out; without it
  // the text would name the previous day.
  auto dayText = [&](int day) { return core::isoFromMillis(firstDayStart + day * 86400000LL + 3600000).substr(0, 10); };

  // Lives across the days, so that a later day can refund an earlier sale.
  std::vector<GeneratedSale> sold;
  int serial = 0;
  for (int day = 0; day < days; ++day) {
    SCOPED_TRACE("day " + dayText(day) + " seed " + std::to_string(seed));
    std::vector<Portion> refunded;  // the day's refunds, bucket by bucket
    double daySalesTotal = 0, dayRefunds = 0, dayTax = 0, dayCost = 0;
    std::map<std::string, std::map<std::string, double>> accountLines;  // bucket → account → amount
    std::vector<GeneratedSale*> today;
    int count = 3 + pick(12);
    for (int i = 0; i < count; ++i) {
      GeneratedSale g{.id = "s" + std::to_string(++serial), .day = day, .total = money(500), .tax = 0,
                      .unitCost = money(20), .units = 1 + pick(4), .portions = {}};
      // Tax is 7.5 percent rounded to cents: a total of 200 gives round(1500) / 100 = 15.
      g.tax = std::round(g.total * 7.5) / 100.0;
      std::string method;
      Json details = nullptr;
      // Kinds 0 to 6 each stand for one way of paying, and 7 and 8 both fall through to a mixed
      // sale with splits, making those the most frequent.
      int kind = pick(9);
      std::string account = accounts[pick(5)];
      Json accountJson = account.empty() ? Json() : Json(account);
      if (kind == 0) {
        method = "cash";
        g.portions = {{"cash", "", g.total}};
      } else if (kind == 1) {
        method = "card";
        details = Json{{"accountId", accountJson}}.dump();
        g.portions = {{"card", account, g.total}};
      } else if (kind == 2) {
        method = pick(2) ? "transfer" : "mobile";
        details = Json{{"accountId", accountJson}}.dump();
        g.portions = {{"transfer", account, g.total}};
      } else if (kind == 3) {
        method = "credit";
        g.portions = {{"credit", "", g.total}};
      } else if (kind == 4) {
        method = "card";
        // Broken details hide the account but not the method, so the amount stays under card as
        // uncategorized. For a mixed sale, below, the method alone names no bucket and the amount
        // goes to "other".
        details = "{oops";
        g.portions = {{"card", "", g.total}};
      } else if (kind == 5) {
        method = "mixed";
        details = "{oops";
        g.portions = {{"other", "", g.total}};
      } else if (kind == 6) {
        method = pick(2) ? "voucher" : "";
        g.portions = {{"other", "", g.total}};
      } else {
        method = "mixed";
        Json splits = Json::array();
        int parts = 1 + pick(3);
        double left = g.total;
        for (int p = 0; p < parts; ++p) {
          // Each part but the last takes 5 to 94 percent of what is left, and the last takes the
          // remainder, so the parts add up to the total. With 200 left and 30 percent drawn, the
          // part is 60 and 140 remains. Very small totals can leave parts of 0.
          double amount = p + 1 == parts ? left : std::round(left * (pick(90) + 5)) / 100.0;
          left = std::round((left - amount) * 100) / 100.0;
          std::string splitMethod = std::vector<std::string>{"cash", "card", "transfer", "credit", "mobile"}[pick(5)];
          std::string splitAccount = accounts[pick(5)];
          Json split{{"method", splitMethod}, {"amount", amount}};
          if (!splitAccount.empty()) split["accountId"] = splitAccount;
          splits.push_back(split);
          // Inside a split "mobile" goes to "other", whereas a whole sale paid by "mobile" counts
          // as a transfer.
          std::string bucket = splitMethod == "mobile" ? "other" : splitMethod;
          // The details may name an account on a cash or credit split too, but no account line is
          // expected from it.
          bool hasAccount = bucket == "card" || bucket == "transfer";
          g.portions.push_back({bucket, hasAccount ? splitAccount : "", amount});
        }
        details = Json{{"splits", splits}}.dump();
        g.shared = true;
      }
      std::string at = instant(day);
      exec("INSERT INTO sales (id, transaction_number, subtotal, tax_amount, total_amount, payment_method, payment_details, "
           "transaction_date, created_at, store_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           Json::array({g.id, "TXN-" + g.id, g.total, g.tax, g.total, method, details, at, at, kStore}));
      // One line per sale, so the average cost of its units is simply unitCost, which the refund
      // arithmetic below relies on.
      line("l-" + g.id, g.id, "p-" + std::to_string(pick(6)), g.units, g.total / g.units, g.unitCost, nullptr, at);
      sold.push_back(g);
      daySalesTotal += g.total;
      dayTax += g.tax;
      dayCost += g.unitCost * g.units;
      for (const Portion& p : g.portions)
        if (p.bucket == "card" || p.bucket == "transfer") accountLines[p.bucket][p.account] += p.amount;
    }
    // Pointers are taken once the day's sales are all in, because push_back may move the vector's
    // elements. They are dropped at the end of this round, before the next day adds more.
    for (std::size_t i = sold.size() - count; i < sold.size(); ++i) today.push_back(&sold[i]);
    // Refunds today, of today's sales and of earlier ones.
    int refunds = pick(count);
    for (int r = 0; r < refunds; ++r) {
      // Any sale so far may be drawn, and the same one more than once, so refunds can exceed what
      // a sale brought in and a bucket can fall below 0.
      GeneratedSale& g = sold[pick(static_cast<int>(sold.size()))];
      double amount = std::round(g.total * (pick(100) + 1)) / 100.0;
      int units = 1 + pick(g.units);
      std::string returnId = "r" + std::to_string(++serial);
      refund(returnId, g.id, amount, instant(day));
      // Copies the product from the sale's single line, so exactly one returned row is written.
      exec("INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal, created_at, store_id) "
           "SELECT ?, ?, product_id, ?, 0, 0, '2026-03-01T00:00:00.000Z', ? FROM sale_items WHERE sale_id = ?",
           Json::array({"ri-" + returnId, returnId, units, kStore, g.id}));
      dayRefunds += amount;
      // Returned units lower the cost on the day of the refund whatever day they were sold, while
      // tax is given back just for sales of the same day.
      dayCost -= g.unitCost * units;
      if (g.day == day && g.total != 0) dayTax -= amount * g.tax / g.total;
      // Parts of 0 carry no weight and get no share. A refund of 10 on parts of 60 and 40 becomes
      // 6 and 4.
      double positive = 0;
      for (const Portion& p : g.portions) positive += p.amount > 0 ? p.amount : 0;
      std::vector<Portion> out;
      if (g.shared && positive > 0) {
        for (const Portion& p : g.portions)
          if (p.amount > 0) out.push_back({p.bucket, p.account, amount * p.amount / positive});
      } else {
        // Without readable splits the sale has a single portion, which bears the whole refund.
        out.push_back({g.portions[0].bucket, g.portions[0].account, amount});
      }
      for (const Portion& p : out) {
        refunded.push_back(p);
        // Refunding an earlier sale can open an account line on a day when that account sold
        // nothing, and the line is then negative.
        if (p.bucket == "card" || p.bucket == "transfer") accountLines[p.bucket][p.account] -= p.amount;
      }
    }

    Json result = summary(dayText(day));
    Json totals = result["aggregatedTotals"];
    // Allows a relative difference of one millionth, or that much outright for values below 1,
    // since shares are added up in a different order on each side.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); };
    double buckets = 0;
    // First checks the answer against itself: the five buckets make up the total, and the total is
    // gross sales less refunds.
    for (const char* b : {"cash", "card", "transfer", "credit", "other"}) buckets += totals[b].get<double>();
    EXPECT_TRUE(near(buckets, totals["total"].get<double>())) << buckets << " vs " << totals["total"];
    EXPECT_TRUE(near(totals["total"].get<double>(), result["grossSales"].get<double>() - totals["refunds"].get<double>()));

    std::map<std::string, double> expected;
    for (GeneratedSale* g : today)
      for (const Portion& p : g->portions) expected[p.bucket] += p.amount;
    // Read between the two loops on purpose: cash sales are reported before refunds, and the next
    // loop takes the refunds out of the same map.
    double cashSales = expected["cash"];
    for (const Portion& p : refunded) expected[p.bucket] -= p.amount;
    for (const char* b : {"cash", "card", "transfer", "credit", "other"})
      EXPECT_TRUE(near(totals[b].get<double>(), expected[b])) << b << " " << totals[b] << " vs " << expected[b];
    EXPECT_TRUE(near(result["grossSales"].get<double>(), daySalesTotal));
    EXPECT_TRUE(near(totals["refunds"].get<double>(), dayRefunds));
    EXPECT_TRUE(near(result["cashSales"].get<double>(), cashSales));
    // No expenses or spot-sourced stock are generated here, so the expected drawer cash is just
    // the net cash bucket.
    EXPECT_TRUE(near(result["netCashExpected"].get<double>(), expected["cash"]));
    EXPECT_TRUE(near(result["tax"].get<double>(), dayTax)) << result["tax"] << " vs " << dayTax;
    EXPECT_TRUE(near(result["costOfGoods"].get<double>(), dayCost)) << result["costOfGoods"] << " vs " << dayCost;
    for (const char* bucket : {"card", "transfer"}) {
      const Json& lines = totals[std::string(bucket) + "Accounts"];
      // The number of lines must match too, so an account whose refunds cancel its sales still has
      // to be listed.
      EXPECT_EQ(lines.size(), accountLines[bucket].size()) << bucket << lines.dump();
      for (auto& [account, amount] : accountLines[bucket]) {
        std::string key = account.empty() ? "uncategorized" : account;
        // Stops here when the account is missing, because the lines below index a const object,
        // which needs the key to exist.
        ASSERT_TRUE(lines.contains(key)) << bucket << " " << key;
        EXPECT_TRUE(near(lines[key]["total"].get<double>(), amount)) << bucket << " " << key;
        EXPECT_EQ(lines[key]["name"], accountName(bucket, account));
      }
    }
  }
}

}  // namespace
