// Loyalty: points earned at the tier a customer's net spending reaches, lots expiring oldest
// first after 12 calendar months, the redemption check, what a sale posts, and seeding the
// default tiers and rewards once per store under ids every till derives alike.
#include "customers_fixture.h"
#include "loyalty/loyalty.h"
#include "util/calendar.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using core::Json;
using core::loyalty::computeExpiredLoyaltyPoints;
using core::loyalty::LedgerEntry;
using customertest::CustomersTest;
using customertest::Sale;

// Local wall-clock time on this machine, as the till's calendar reads it.
int64_t local(int year, int month, int day, int hour = 12) {
  // std::tm counts years from 1900 and months from 0, so 16 December 2026 goes in as 126 and 11.
  // The default hour is noon, which keeps a plain date well away from midnight, where a
  // daylight-saving shift could move it to another day.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  // A negative value asks mktime to work out from the local zone whether daylight saving applies
  // on that date. Zero would claim standard time and put summer dates an hour off in zones that
  // change their clocks.
  t.tm_isdst = -1;
  // mktime answers seconds, and the rules under test take milliseconds.
  return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

std::string localIso(int year, int month, int day) { return core::isoFromMillis(local(year, month, day)); }

TEST(LoyaltyRules, ExpiryCutOffKeepsTheDayOfMonthClampedToTheMonthsEnd) {
  struct Case {
    int64_t now;
    int months;
    int64_t cutoff;
  };
  // The month is counted back first and the day is then cut to what that month has: 29 February
  // 2024 less 12 months lands in a February of 28 days, and 31 May 2024 less 3 months lands on the
  // leap day. The last row crosses a year's end. Both sides stand at noon local time, so the time
  // of day must survive as well.
  const Case cases[] = {
      {local(2025, 3, 31), 12, local(2024, 3, 31)},
      {local(2024, 2, 29), 12, local(2023, 2, 28)},
      {local(2024, 5, 31), 3, local(2024, 2, 29)},
      {local(2025, 1, 15), 1, local(2024, 12, 15)},
  };
  for (const auto& c : cases) EXPECT_EQ(core::subtractLocalMonths(c.now, c.months), c.cutoff) << c.now;
}

TEST(LoyaltyRules, ExpiredPointsReplayTheLedgerOldestLotFirst) {
  // With 12 months, the cut-off for this moment is noon on 16 December 2025.
  const int64_t now = local(2026, 12, 16);
  // Going back through subtractLocalMonths makes monthsAgo(12) the cut-off itself, which the
  // "exactly at the cut-off" case needs: a few hours' difference would put the lot on one side or
  // the other.
  auto monthsAgo = [&](int months) { return core::isoFromMillis(core::subtractLocalMonths(now, months)); };
  // The spend of 30 comes out of the 13-month-old lot, because it is the oldest one, and leaves 70
  // of its 100 to expire. The lot of 50 is still valid. The matching balance is 100 + 50 - 30 =
  // 120.
  std::vector<LedgerEntry> standard = {{100, monthsAgo(13)}, {50, monthsAgo(2)}, {-30, monthsAgo(1)}};
  struct Case {
    const char* name;
    std::vector<LedgerEntry> ledger;
    double balance;
    int months;
    double expired;
  };
  // The balance is passed in beside the ledger and caps the answer: 70 expired against a balance
  // of 40.7 gives 40, in whole points. An earlier write-off is a negative row like a spend, so it
  // uses up the old lot and leaves nothing to expire again. A spend older than the first lot is
  // not carried forward: the -50 from 20 months ago takes nothing from the 10 earned later, and
  // all 10 expire.
  const std::vector<Case> cases = {
      {"the spend eats the oldest lot", standard, 120, 12, 70},
      {"never more than the balance", standard, 40, 12, 40},
      {"never more than the whole points of the balance", standard, 40.7, 12, 40},
      {"no ledger", {}, 120, 12, 0},
      {"no balance", standard, 0, 12, 0},
      {"no months", standard, 120, 0, 0},
      {"a lot exactly at the cut-off has not expired", {{100, monthsAgo(12)}}, 100, 12, 0},
      {"an earlier write-off is never written twice", {{100, monthsAgo(13)}, {-100, monthsAgo(1)}}, 100, 12, 0},
      {"rows sort by time, not by their order", {{-30, monthsAgo(1)}, {100, monthsAgo(13)}}, 70, 12, 70},
      {"a lot without a readable time never expires", {{100, std::nullopt}, {60, "yesterday"}, {20, monthsAgo(14)}},
       180, 12, 20},
      {"a space-form time reads as local time", {{25, "2025-11-01 10:00:00"}}, 25, 12, 25},
      {"a spend with no lot left is dropped", {{-50, monthsAgo(20)}, {10, monthsAgo(15)}}, 10, 12, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(computeExpiredLoyaltyPoints(c.ledger, c.balance, now, c.months), c.expired) << c.name;
}

TEST(LoyaltyRules, RedemptionCheckFirstMatchWins) {
  struct Case {
    double cost;
    double unexpired;
    std::optional<std::string> refusal;
  };
  // The order of the checks shows in the first two rows: costs of 0 and -10 are also below the
  // minimum of 100, yet they get the sentence about having no cost. The minimum comes before the
  // balance, so 5000 points do not help a reward of 50. An empty optional means the reward may be
  // redeemed, and a cost equal to the unexpired points passes.
  const Case cases[] = {
      {0, 500, "This reward has no points cost to redeem"},
      {-10, 500, "This reward has no points cost to redeem"},
      {50, 5000, "Rewards must cost at least 100 points to redeem"},
      {150, 149, "Customer only has 149 unexpired points \u2014 this reward costs 150"},
      {150, 150, std::nullopt},
      {100, 100.5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::loyalty::validateLoyaltyRedemption(c.cost, c.unexpired), c.refusal) << c.cost << " " << c.unexpired;
}

// Adds tier and ledger rows by plain SQL instead of through the operations under test. These rows
// leave nothing in _sync_queue, which the refusal test relies on when it expects an empty queue.
class LoyaltyTest : public CustomersTest {
 protected:
  void tier(const std::string& name, double minSpend, double multiplier) {
    // The id is built from the name, so two tiers of the same name in one test would share an id.
    exec("INSERT INTO loyalty_tiers (id, name, min_spend, points_multiplier, store_id) VALUES (?, ?, ?, ?, ?)",
         Json::array({"t-" + name, name, minSpend, multiplier, kStore}));
  }
  void ledgerRow(const std::string& customer, double points, const std::string& type, const std::string& at) {
    // The counter goes up before it is used, so a test's rows are l-1, l-2 and so on.
    exec("INSERT INTO loyalty_transactions (id, customer_id, points, type, created_at, store_id) VALUES (?, ?, ?, ?, ?, ?)",
         Json::array({"l-" + std::to_string(++ledgerRows_), customer, points, type, at, kStore}));
  }
  Json ledger(const std::string& customer) {
    return rows("SELECT points, type, transaction_id FROM loyalty_transactions WHERE customer_id = ? "
                "ORDER BY created_at, rowid",
                Json::array({customer}));
  }
  // GoogleTest builds a new fixture object for each test, so the numbering starts again from zero
  // every time.
  int ledgerRows_ = 0;
};

TEST_F(LoyaltyTest, EarnedPointsUseTheReachedStoredTierAndNeverGoBelowZero) {
  customer("c-1");
  customer("c-2");
  sale({.id = "s1", .customer = "c-1", .total = 150000});
  sale({.id = "s2", .customer = "c-2", .total = 150000});
  refund("r2", "s2", 60000);  // net spending 90,000: below Silver
  struct Case {
    const char* name;
    Json args;
    double points;
  };
  // The arguments are the customer, whether loyalty is on, the sale's total and the points rate. A
  // null customer stands for a walk-in and a null rate asks for the default.
  auto earn = [](Json customer, bool on, double total, Json rate) { return Json::array({customer, on, total, rate}); };
  // 12345 × 0.01 is 123.45, and the answer is the whole 123. The null rate gives the same number,
  // so the default is 0.01. These cases must run before the first tier is inserted below.
  const Case withoutTiers[] = {
      {"a store without tiers earns at 1x", earn("c-1", true, 12345, 0.01), 123},
      {"the default rate is one point per 100", earn("c-1", true, 12345, nullptr), 123},
      {"walk-in", earn(nullptr, true, 12345, 0.01), 0},
      {"loyalty off", earn("c-1", false, 12345, 0.01), 0},
  };
  for (const auto& c : withoutTiers) EXPECT_EQ(ok("computeEarnedLoyaltyPoints", c.args), c.points) << c.name;

  tier("Bronze", 0, 1);
  tier("Silver", 100000, 1.5);
  tier("Gold", 300000, 2);
  // c-1 has spent 150,000 net, which reaches Silver at 100,000 but not Gold at 300,000: 12345 ×
  // 0.01 × 1.5 = 185.175, so 185 points. c-2 is left with 90,000 after the refund and earns at
  // Bronze's 1x, which is 123.
  const Case withTiers[] = {
      {"Silver earns 1.5x", earn("c-1", true, 12345, 0.01), 185},
      {"returns count against the tier", earn("c-2", true, 12345, 0.01), 123},
      {"a negative total earns nothing", earn("c-1", true, -5000, 0.01), 0},
      {"a negative rate earns nothing", earn("c-1", true, 5000, -0.01), 0},
  };
  for (const auto& c : withTiers) EXPECT_EQ(ok("computeEarnedLoyaltyPoints", c.args), c.points) << c.name;
  // A stored multiplier can be negative too. The product would be about -247 points here, and the
  // answer is held at 0.
  exec("UPDATE loyalty_tiers SET points_multiplier = -2 WHERE name = 'Silver'");
  EXPECT_EQ(ok("computeEarnedLoyaltyPoints", earn("c-1", true, 12345, 0.01)), 0);
}

TEST_F(LoyaltyTest, ASalePostsExpiryEarningAndRedemptionInOrder) {
  // The balance of 200 matches the two ledger rows below, 5 + 195. The first lot is 14 months old
  // by the test clock and so past the 12 months.
  customer("c-1", 0, 200);
  ledgerRow("c-1", 5, "earned", core::isoFromMillis(core::subtractLocalMonths(*clock_.now, 14)));
  ledgerRow("c-1", 195, "earned", "2026-11-01T10:00:00.000Z");
  // One call carries the whole sale: 10 points earned, a reward costing 100, the sale's id and the
  // correlation id for the audit log.
  ok("postSaleLoyalty", Json::array({"c-1", true, 10,
                                     {{"id", "r-1"}, {"label", "Big"}, {"pointsCost", 100}, {"discountValue", 500}},
                                     "sale-1", "corr-1"}));
  // 200 - 5 expired + 10 earned - 100 redeemed = 105.
  EXPECT_EQ(row("customers", "c-1")["loyalty_points"], 105);
  // Reading by rowid gives the order in which the rows were written. Rows posted under a fixed
  // clock can share a created_at, so sorting by time could not show that order.
  Json written = rows("SELECT points, type, transaction_id, created_at FROM loyalty_transactions "
                      "WHERE transaction_id = 'sale-1' ORDER BY rowid");
  // Stops the test here if a row is missing, since the checks below index up to the third one.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]["points"], -5.0);
  EXPECT_EQ(written[0]["type"], "expired");
  EXPECT_EQ(written[1]["points"], 10.0);
  EXPECT_EQ(written[1]["type"], "earned");
  EXPECT_EQ(written[2]["points"], -100.0);
  EXPECT_EQ(written[2]["type"], "redeemed");
  EXPECT_EQ(written[2]["created_at"], core::isoFromMillis(*clock_.now));
  // Every write of the sale's loyalty is tied to the sale in the audit log.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM audit_logs WHERE correlation_id = 'corr-1'")[0]["n"], 4);

  // Posting again writes no second expiry of the same lot.
  ok("postSaleLoyalty", Json::array({"c-1", true, 1, nullptr, "sale-2", nullptr}));
  // The expired row of -5 from the first sale is now part of the ledger and uses up the old lot in
  // the replay, so the count stays at 1. The balance moves only by the 1 point earned, from 105 to
  // 106.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM loyalty_transactions WHERE type = 'expired'")[0]["n"], 1);
  EXPECT_EQ(row("customers", "c-1")["loyalty_points"], 106);
}

TEST_F(LoyaltyTest, NothingIsPostedWithoutACustomerLoyaltyOrAnythingToPost) {
  customer("c-1", 0, 50);
  // In order: no customer, loyalty switched off, zero points without a reward, negative points
  // without a reward, and a customer who does not exist.
  const Json cases[] = {
      Json::array({nullptr, true, 10, nullptr, "sale-1", nullptr}),
      Json::array({"c-1", false, 10, nullptr, "sale-1", nullptr}),
      Json::array({"c-1", true, 0, nullptr, "sale-1", nullptr}),
      Json::array({"c-1", true, -10, nullptr, "sale-1", nullptr}),
      Json::array({"c-missing", true, 10, nullptr, "sale-1", nullptr}),
  };
  // Calling through ok means that having nothing to post is an ordinary answer and not a refusal,
  // even for the missing customer.
  for (const auto& args : cases) ok("postSaleLoyalty", args);
  EXPECT_EQ(row("customers", "c-1")["loyalty_points"], 50);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM loyalty_transactions")[0]["n"], 0);
}

TEST_F(LoyaltyTest, RefusedRewardsLeaveBalanceAndLedgerUntouched) {
  customer("c-1", 0, 149);
  ledgerRow("c-1", 149, "earned", "2026-11-01T10:00:00.000Z");
  struct Case {
    double cost;
    const char* code;
    const char* sentence;
  };
  // The first row also shows that the sale's own points do not help to pay for its reward: 149 +
  // 25 would cover 150, but the refusal still counts 149. Costs of 50 and 0 share one code and
  // differ only in the sentence.
  const Case cases[] = {
      {150, "INSUFFICIENT_LOYALTY_POINTS", "Customer only has 149 unexpired points \u2014 this reward costs 150"},
      {50, "LOYALTY_REDEMPTION_BELOW_MINIMUM", "Rewards must cost at least 100 points to redeem"},
      {0, "LOYALTY_REDEMPTION_BELOW_MINIMUM", "This reward has no points cost to redeem"},
  };
  for (const auto& c : cases) {
    Json answer = refusal("postSaleLoyalty", Json::array({"c-1", true, 25,
                                                          {{"id", "r"}, {"label", "R"}, {"pointsCost", c.cost}},
                                                          "sale-1", nullptr}));
    EXPECT_EQ(answer["code"], c.code);
    EXPECT_EQ(answer["error"], c.sentence);
  }
  // The refusal covers the whole call. The 25 points earned are not posted either, or the balance
  // would be 174; the one ledger row is the lot this test inserted, and nothing waits to be
  // synced.
  EXPECT_EQ(row("customers", "c-1")["loyalty_points"], 149);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM loyalty_transactions")[0]["n"], 1);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"], 0);
}

TEST_F(LoyaltyTest, TheExpiredAndRedemptionOperationsAnswerAsTheirRules) {
  Json ledger = Json::array({{{"points", 100}, {"created_at", localIso(2025, 10, 1)}},
                             {{"points", 50}, {"created_at", localIso(2026, 10, 1)}},
                             {{"points", -30}, {"created_at", localIso(2026, 11, 1)}}});
  EXPECT_EQ(ok("computeExpiredLoyaltyPoints", Json::array({ledger, 120, localIso(2026, 12, 16)})), 70);
  // The optional fourth argument is the number of months. With 24 the cut-off moves back to 16
  // December 2024, before the oldest lot, so nothing has expired.
  EXPECT_EQ(ok("computeExpiredLoyaltyPoints", Json::array({ledger, 120, localIso(2026, 12, 16), 24})), 0);
  // An unreadable current time is refused, whereas an unreadable time on a ledger row just keeps
  // that lot from expiring.
  EXPECT_EQ(refusal("computeExpiredLoyaltyPoints", Json::array({ledger, 120, "soon"}))["code"], "INVALID_ARGUMENT");
  // Here the sentence is the result itself and null means allowed. postSaleLoyalty turns the same
  // rule into a refusal with a code.
  EXPECT_TRUE(ok("validateLoyaltyRedemption", Json::array({100, 100})).is_null());
  EXPECT_EQ(ok("validateLoyaltyRedemption", Json::array({99, 1000})), "Rewards must cost at least 100 points to redeem");
}

TEST_F(LoyaltyTest, SeedingWritesTheDefaultsOnceAndOnlyWhatTheStoreLacks) {
  ok("ensureLoyaltyDefaultsSeeded", Json::array({"cashier-1", "$"}));
  // The second call must add nothing: the lists below hold four tiers and three rewards, not twice
  // as many.
  ok("ensureLoyaltyDefaultsSeeded", Json::array({"cashier-1", "$"}));
  Json tiers = ok("getLoyaltyTiers", Json::array());
  ASSERT_EQ(tiers.size(), 4u);
  EXPECT_EQ(tiers[1]["name"], "Silver");
  EXPECT_EQ(tiers[1]["points_multiplier"], 1.5);
  // Benefits are stored as JSON text in one column, so the comparison is with a string, spacing
  // included.
  EXPECT_EQ(tiers[3]["benefits"], R"(["VIP rewards","Birthday discount 20%","Personal specialist","Early access"])");
  EXPECT_EQ(tiers[3]["user_id"], "cashier-1");
  Json rewards = ok("getLoyaltyRedemptionOptions", Json::array());
  ASSERT_EQ(rewards.size(), 3u);
  EXPECT_EQ(rewards[1]["label"], "$1,000 Discount");
  EXPECT_EQ(rewards[1]["description"], "Get $1,000 off your next purchase");
  EXPECT_EQ(rewards[1]["points_cost"], 900.0);
  EXPECT_EQ(rewards[2]["icon_key"], "truck");
  EXPECT_EQ(row("stores", kStore)["loyalty_defaults_seeded_at"], core::isoFromMillis(*clock_.now));

  // Deleted after seeding: never seeded again.
  exec("UPDATE loyalty_tiers SET _deleted = 1");
  // The store now has no live tier left, but an empty list alone is no reason to seed again;
  // otherwise defaults an owner removed would come back.
  ok("ensureLoyaltyDefaultsSeeded", Json::array({"cashier-1", "$"}));
  EXPECT_EQ(ok("getLoyaltyTiers", Json::array()).size(), 0u);
}

// Tiers and rewards are judged separately. One tier of the store's own keeps out the four default
// tiers, while the missing rewards are still written. The null currency symbol falls back to the
// naira sign in the labels.
TEST_F(LoyaltyTest, AStoreWithItsOwnTiersGetsOnlyTheDefaultRewards) {
  tier("House", 0, 2);
  ok("ensureLoyaltyDefaultsSeeded", Json::array({"cashier-1", nullptr}));
  Json tiers = ok("getLoyaltyTiers", Json::array());
  ASSERT_EQ(tiers.size(), 1u);
  EXPECT_EQ(tiers[0]["name"], "House");
  Json rewards = ok("getLoyaltyRedemptionOptions", Json::array());
  ASSERT_EQ(rewards.size(), 3u);
  EXPECT_EQ(rewards[0]["label"], "\u20A6" "500 Discount");
}

TEST_F(LoyaltyTest, SeedingWithoutAStoreDoesNothing) {
  ok("setActiveStoreId", Json::array({nullptr}));
  // Without an active store the call still answers normally, so a caller need not check for a
  // store first.
  ok("ensureLoyaltyDefaultsSeeded", Json::array({"cashier-1", "$"}));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM loyalty_tiers")[0]["n"], 0);
}

TEST(LoyaltySeeding, TwoTillsOfOneStoreSeedTheSameIds) {
  // Plays one till: a new in-memory core with the shared store inserted, seeded, and its ids read
  // back as tiers first, then rewards. The checks inside are EXPECT and not ASSERT because ASSERT
  // returns without a value, which a lambda returning a vector cannot do.
  auto seededIds = [](const std::string& symbol) {
    auto core = coretest::memoryCore(coretest::fixedEnvironment());
    core->call("setActiveStoreId", Json::array({"store-shared"}));
    Json stored = core->call("insert", Json::array({"stores", {{"id", "store-shared"}, {"name", "Shared"}}}));
    EXPECT_FALSE(stored.contains("error")) << stored.dump();
    Json answer = core->call("ensureLoyaltyDefaultsSeeded", Json::array({"someone", symbol}));
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    std::vector<std::string> ids;
    for (const char* op : {"getLoyaltyTiers", "getLoyaltyRedemptionOptions"}) {
      Json listed = core->call(op, Json::array());
      // op is a plain character pointer; making one side a std::string compares the text instead
      // of the addresses.
      EXPECT_EQ(listed["result"].size(), op == std::string("getLoyaltyTiers") ? 4u : 3u) << listed.dump();
      for (const Json& r : listed["result"]) ids.push_back(r["id"]);
    }
    return ids;
  };
  auto first = seededIds("$");
  // Without this check two empty lists would count as equal below.
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(first, seededIds("\u20A6"));  // the label's symbol does not change which row it is
}

}  // namespace
