// Reads of stored sales: derived columns, returned units dealt over lines, details, and the
// local day a sale belongs to whatever form its instants are stored in.
#include "records_fixture.h"

#include <set>

using core::Json;
using namespace recordstest;

namespace {

class SalesRecords : public RecordsTest {};

// A set ignores order and merges repeated ids, so a test that cares about either checks positions
// or sizes itself.
std::set<std::string> idsOf(const Json& rows) {
  std::set<std::string> ids;
  for (const Json& row : rows) ids.insert(row["id"].get<std::string>());
  return ids;
}

// Four units come back (3 + 1) against lines of 3 and 2. The earlier line fills up first: l1 gets
// 3 and l2 the remaining 1.
TEST_F(SalesRecords, ReturnedUnitsAreDealtOverLinesOfOneProductInLineOrder) {
  product("p-a", "Amoxil");
  sale({.id = "s1", .total = 500});
  // Stored before l1 but created a second later, so insertion order would give the wrong sequence.
  line("l2", "s1", "p-a", 2, 100, 40, nullptr, "2026-04-21T10:00:01.000Z");
  line("l1", "s1", "p-a", 3, 100, 40, nullptr, "2026-04-21T10:00:00.000Z");
  refund("r1", "s1", 300);
  returnedUnits("ri1", "r1", "p-a", 3);
  refund("r2", "s1", 100);
  returnedUnits("ri2", "r2", "p-a", 1);
  // Only the return itself is flagged as deleted, while its line ri3 stays live. Its 2 units and
  // 999 refunded must still be left out; counting them would fill both lines.
  refund("r-gone", "s1", 999);
  exec("UPDATE returns SET _deleted = 1 WHERE id = 'r-gone'");
  returnedUnits("ri3", "r-gone", "p-a", 2);

  Json details = ok("getTransactionDetails", Json::array({"s1"}));
  ASSERT_EQ(details["items"].size(), 2u);
  EXPECT_EQ(details["items"][0]["id"], "l1");
  EXPECT_EQ(details["items"][0]["returned_quantity"], 3);
  EXPECT_EQ(details["items"][1]["returned_quantity"], 1);
  // The first entry carries the sum of both live returns, 300 + 100.
  EXPECT_EQ(details["returnsData"][0]["total_refunded"], 400);
  EXPECT_EQ(details["items"][0]["med_cost_price"], 40);
  // 500 − 400 refunded − (5 × 40 sold − 4 × 40 back)
  Json sale = row("sales", "s1");
  EXPECT_DOUBLE_EQ(ok("computeSaleProfit", Json::array({sale, details["items"], 400})).get<double>(), 60);
}

// The product is flagged as deleted, yet both the details and the sales list must still find its
// name.
TEST_F(SalesRecords, ADeletedProductStillNamesItsLines) {
  product("p-gone", "Old Syrup", 1);
  sale({.id = "s1", .total = 10});
  line("l1", "s1", "p-gone", 1, 10);
  EXPECT_EQ(ok("getTransactionDetails", Json::array({"s1"}))["items"][0]["product_name"], "Old Syrup");
  Json recent = ok("getRecentSales", Json::array({nullptr, nullptr}));
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["item_names"], "Old Syrup");
}

// Two sales with different traits share one list, so each derived column is seen both with a value
// and in its empty form, and a figure leaking from one sale to the other would show.
TEST_F(SalesRecords, DerivedColumnsOfTheList) {
  // The missing last name matters: a customer without one is still shown by first name, while a
  // cashier without one gives null.
  exec("INSERT INTO users (id, first_name, last_name) VALUES ('u-full', 'Ada', 'Obi'), ('u-first', 'Kemi', NULL)");
  exec("INSERT INTO customers (id, first_name, last_name, store_id) VALUES ('c1', 'Tunde', NULL, ?)", Json::array({kStore}));
  product("p-a", "Amoxil");
  product("p-b", "Brufen");
  sale({.id = "cut", .total = 190, .customer = "c1", .user = "u-full"});
  // Sold 5 below the list price of 100, twice: a price cut of 10.
  line("cut-1", "cut", "p-a", 2, 95, 0, 100);
  line("cut-2", "cut", "p-b", 1, 99.996, 0, 100);  // 0.004 below the list: no cut
  exec("INSERT INTO sale_services (id, sale_id, service_name, quantity, total_price, created_at, store_id) "
       "VALUES ('sv1', 'cut', 'Consultation', 3, 30, '2026-04-21T10:00:00.000Z', ?)",
       Json::array({kStore}));
  // An hour earlier than the other sale, so it comes second in the list, newest first.
  sale({.id = "walk", .total = 10, .at = "2026-04-21T09:00:00.000Z", .user = "u-first"});
  // Sold 10 above the list price, which counts as a markup and not as a negative cut.
  line("walk-1", "walk", "p-a", 1, 110, 0, 100);
  // The owed quantity carries a tiny fraction that must read back as exactly 2. A settlement is
  // stored as a negative quantity and reported as a positive one.
  exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, reference_id, reference_type, store_id) "
       "VALUES ('m1', 'p-a', 'adjustment', 2.0000001, 'walk', 'backorder', ?), "
       "('m2', 'p-a', 'adjustment', -1, 'walk', 'backorder_settlement', ?)",
       Json::array({kStore, kStore}));
  refund("r1", "walk", 4);

  // The first argument selects a cashier and the second a date range; null leaves that filter off.
  Json rows = ok("getRecentSales", Json::array({nullptr, nullptr}));
  ASSERT_EQ(rows.size(), 2u);
  const Json& cut = rows[0];
  const Json& walk = rows[1];
  EXPECT_EQ(cut["id"], "cut");
  EXPECT_EQ(cut["customer_name"], "Tunde");
  EXPECT_EQ(cut["cashier_name"], "Ada Obi");
  EXPECT_EQ(cut["item_count"], 6);  // 2 + 1 units and a service of 3
  EXPECT_EQ(cut["item_names"], "Amoxil||Brufen||Consultation");
  EXPECT_DOUBLE_EQ(cut["price_cut_total"].get<double>(), 10);
  EXPECT_EQ(cut["price_markup_total"], 0);
  EXPECT_EQ(cut["total_refunded"], 0);
  EXPECT_TRUE(walk["customer_name"].is_null());
  EXPECT_TRUE(walk["cashier_name"].is_null());  // no last name: no "Sold by"
  EXPECT_DOUBLE_EQ(walk["price_markup_total"].get<double>(), 10);
  EXPECT_EQ(walk["stock_originally_owed"], 2);
  EXPECT_EQ(walk["stock_settled"], 1);
  EXPECT_EQ(walk["total_refunded"], 4);

  EXPECT_EQ(idsOf(ok("getRecentSales", Json::array({"u-first", nullptr}))), std::set<std::string>{"walk"});
  Json byId = ok("getSaleById", Json::array({"cut"}));
  EXPECT_EQ(byId["customer_name"], "Tunde");
  EXPECT_EQ(byId["item_count"], 6);
  EXPECT_EQ(ok("getSaleByTransactionNumber", Json::array({"TXN-walk"}))["id"], "walk");
  // An unknown id gives null here, whereas getTransactionDetails refuses it.
  EXPECT_TRUE(ok("getSaleById", Json::array({"nope"})).is_null());
}

// The same sale is counted in two ways: the sales list adds up units, 2 + 3 = 5, while the
// customer's transactions count the product line and the service line, 2.
TEST_F(SalesRecords, TwoUnitsAndAServiceOfThreeCountFiveUnitsOnTwoLines) {
  product("p-a", "Amoxil");
  sale({.id = "s1", .total = 50, .customer = "c1"});
  exec("INSERT INTO customers (id, first_name, store_id) VALUES ('c1', 'Tunde', ?)", Json::array({kStore}));
  line("l1", "s1", "p-a", 2, 10);
  exec("INSERT INTO sale_services (id, sale_id, service_name, quantity, total_price, created_at) "
       "VALUES ('sv1', 's1', 'Dressing', 3, 30, '2026-04-21T10:00:00.000Z')");
  EXPECT_EQ(ok("getRecentSales", Json::array({nullptr, nullptr}))[0]["item_count"], 5);
  Json transactions = ok("getCustomerTransactions", Json::array({Json::object()}));
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions[0]["item_count"], 2);  // lines, not units
}

TEST_F(SalesRecords, OnlyAFromBoundKeepsEveryLaterSaleUpToFiveHundred) {
  // Generates 520 sales in one statement, all far later than the bound, so the limit is what cuts
  // the list.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520) "
       "INSERT INTO sales (id, transaction_number, subtotal, total_amount, transaction_date, created_at, store_id) "
       "SELECT 's' || i, 'TXN-' || i, 1, 1, '2030-01-01T00:00:00.000Z', '2030-01-01T00:00:00.000Z', ? FROM n",
       Json::array({kStore}));
  // Lies on the day before the "from" bound and exactly on the "to" bound used below, which shows
  // that the last day is included.
  sale({.id = "early", .total = 1, .at = "2026-04-20T10:00:00.000Z"});
  EXPECT_EQ(ok("getRecentSales", Json::array({nullptr, {{"from", "2026-04-21"}}})).size(), 500u);
  // Without a date range the list stops at 100 instead of 500.
  EXPECT_EQ(ok("getRecentSales", Json::array({nullptr, nullptr})).size(), 100u);
  Json upTo = ok("getRecentSales", Json::array({nullptr, {{"to", "2026-04-20"}}}));
  EXPECT_EQ(idsOf(upTo), std::set<std::string>{"early"});
}

// An id that is well formed but unknown gives NOT_FOUND; an argument that is not an id at all
// gives INVALID_ARGUMENT.
TEST_F(SalesRecords, DetailsOfAnUnknownSaleAreRefusedNotMadeUp) {
  Json answer = refusal("getTransactionDetails", Json::array({"missing"}));
  EXPECT_EQ(answer["code"], "NOT_FOUND");
  EXPECT_EQ(refusal("getTransactionDetails", Json::array({Json::object()}))["code"], "INVALID_ARGUMENT");
}

TEST_F(SalesRecords, DetailsCarryOwedUnitsServicesAndTheirReturns) {
  product("p-a", "Amoxil");
  product("p-b", "Brufen");
  sale({.id = "s1", .total = 80});
  line("l1", "s1", "p-a", 5, 10);
  line("l2", "s1", "p-b", 1, 10);
  // Two units of p-a were owed and one has since been settled, so one is outstanding and the
  // sale's reconciliation is "partial".
  exec("INSERT INTO stock_movements (id, product_id, movement_type, quantity, reference_id, reference_type, reason, "
       "movement_date, store_id) VALUES ('m1', 'p-a', 'adjustment', 2, 's1', 'backorder', 'owed', '2026-04-21T10:00:00.000Z', ?), "
       "('m2', 'p-a', 'adjustment', -1, 's1', 'backorder_settlement', 'Settled \u2014 po-9', '2026-04-22T10:00:00.000Z', ?)",
       Json::array({kStore, kStore}));
  exec("INSERT INTO sale_services (id, sale_id, service_name, quantity, total_price, created_at) VALUES "
       "('sv1', 's1', 'Dressing', 2, 20, '2026-04-21T10:00:00.000Z'), ('sv-gone', 's1', 'Gone', 1, 5, '2026-04-21T10:00:00.000Z')");
  // A deleted service must vanish from the details, leaving one entry.
  exec("UPDATE sale_services SET _deleted = 1 WHERE id = 'sv-gone'");
  refund("r1", "s1", 10);
  // One of the two dressings is returned, which the service reports as returned_quantity.
  exec("INSERT INTO return_services (id, return_id, sale_service_id, quantity) VALUES ('rs1', 'r1', 'sv1', 1)");

  Json details = ok("getTransactionDetails", Json::array({"s1"}));
  const Json& owedLine = details["items"][0];
  EXPECT_EQ(owedLine["originally_owed"], 2);
  EXPECT_EQ(owedLine["settled_units"], 1);
  EXPECT_EQ(owedLine["outstanding_units"], 1);
  // A line whose product was never owed lacks these fields altogether; they are not present as
  // zero.
  EXPECT_FALSE(details["items"][1].contains("originally_owed"));
  EXPECT_EQ(details["stockReconciliation"]["status"], "partial");
  ASSERT_EQ(details["services"].size(), 1u);
  EXPECT_EQ(details["services"][0]["name"], "Dressing");
  EXPECT_EQ(details["services"][0]["subtotal"], 20);
  EXPECT_EQ(details["services"][0]["returned_quantity"], 1);
  // Both reads must give the same entries, returned units included.
  EXPECT_EQ(ok("getSaleServices", Json::array({"s1"})), details["services"]);
}

// Sale i sells i units of product i, an hour after the one before, so p9 is both the newest and
// the largest. No product rows are seeded: the lists rest on the sale lines alone.
TEST_F(SalesRecords, ShelvesCommissionsAndDayCounts) {
  for (int i = 1; i <= 9; ++i) {
    std::string id = "s" + std::to_string(i);
    // Odd numbers pay cash and even ones by card, which gives five cash sales and four card sales
    // of 1 each.
    sale({.id = id, .total = 1, .method = i % 2 ? "cash" : "card", .at = "2026-04-21T1" + std::to_string(i % 10) + ":00:00.000Z"});
    line("l" + std::to_string(i), id, "p" + std::to_string(i), i, 1, 0, nullptr, "2026-04-21T1" + std::to_string(i) + ":00:00.000Z");
  }
  exec("UPDATE sale_items SET _deleted = 1 WHERE id = 'l9'");  // deleted lines still count on the shelves
  Json recent = ok("getRecentlySoldProductIds", Json::array());
  // The five most recent, newest first.
  EXPECT_EQ(recent, Json::array({"p9", "p8", "p7", "p6", "p5"}));
  Json common = ok("getCommonlySoldProductIds", Json::array());
  // Nine products were sold, but the list stops at eight.
  EXPECT_EQ(common.size(), 8u);
  EXPECT_EQ(common[0], "p9");

  // Three commissions of 7 make 21; the one redeemed below is taken off, leaving 14.
  exec("UPDATE sales SET is_reseller_sale = 1, reseller_commission_amount = 7 WHERE id IN ('s1', 's2', 's3')");
  exec("UPDATE sales SET reseller_commission_redeemed = 1 WHERE id = 's3'");
  EXPECT_EQ(ok("getPendingResellerCommissionTotal", Json::array()), 14);

  EXPECT_EQ(ok("getTransactionCountByDate", Json::array({"2026-04-21"})), 9);
  Json totals = ok("getSalesTotalsByPaymentMethod", Json::array({"2026-04-21"}));
  EXPECT_EQ(totals, Json::parse(R"([{"payment_method":"card","total":4},{"payment_method":"cash","total":5}])"));
  exec("INSERT INTO sale_item_batches (id, sale_item_id, stock_batch_id, quantity) VALUES ('b1', 'l1', 'batch', 1), "
       "('b2', 'l1', 'batch2', 2)");
  // Only the flagged allocation is left out, so one of the line's two remains.
  exec("UPDATE sale_item_batches SET _deleted = 1 WHERE id = 'b2'");
  EXPECT_EQ(ok("getSaleItemBatches", Json::array({"l1"})).size(), 1u);
}

// A sale the cloud wrote as "YYYY-MM-DD HH:MM:SS" (UTC) and the same sale written here in ISO
// form fall in the same local day, in zones on both sides of UTC.
TEST_F(SalesRecords, BothStoredFormsOfASaleLandInTheSameLocalDay) {
  // The space and iso fields hold the same moment in the two stored forms, in UTC; day is the
  // local day expected in that zone.
  struct Case {
    const char* zone;
    const char* space;
    const char* iso;
    const char* day;
  };
  // Lagos is one hour ahead of UTC, so 23:00 on the 20th is midnight and already the 21st there,
  // while 22:59:59 is the last second of the 20th. Bogota is five hours behind: 03:30 on the 21st
  // is 22:30 on the 20th, and 05:00 is midnight.
  const Case cases[] = {
      {"UTC", "2026-04-20 23:30:00", "2026-04-20T23:30:00.000Z", "2026-04-20"},
      {"UTC", "2026-04-21 00:00:00", "2026-04-21T00:00:00.000Z", "2026-04-21"},
      {"Africa/Lagos", "2026-04-20 23:30:00", "2026-04-20T23:30:00.000Z", "2026-04-21"},
      {"Africa/Lagos", "2026-04-20 22:59:59", "2026-04-20T22:59:59.999Z", "2026-04-20"},
      {"Africa/Lagos", "2026-04-20 23:00:00", "2026-04-20T23:00:00.000Z", "2026-04-21"},
      {"America/Bogota", "2026-04-21 03:30:00", "2026-04-21T03:30:00.000Z", "2026-04-20"},
      {"America/Bogota", "2026-04-21 05:00:00", "2026-04-21T05:00:00.000Z", "2026-04-21"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Nested inside the fixture's UTC zone, and undone at the end of each round.
    ScopedZone zone(c.zone);
    // Clears the previous case, so that the counts of 2 below are those of this case alone.
    exec("DELETE FROM sales");
    exec("DELETE FROM returns");
    std::string space = "space-" + std::to_string(n), iso = "iso-" + std::to_string(++n);
    sale({.id = space, .total = 10, .at = c.space});
    sale({.id = iso, .total = 10, .at = c.iso});
    refund("r-" + space, space, 1, c.space);
    refund("r-" + iso, iso, 1, c.iso);
    std::set<std::string> both{space, iso};
    SCOPED_TRACE(std::string(c.zone) + " " + c.space);
    // The same day as both bounds must cover that whole local day, whichever form the instant has.
    EXPECT_EQ(idsOf(ok("getRecentSales", Json::array({nullptr, {{"from", c.day}, {"to", c.day}}}))), both);
    Json day = ok("getDailyCloseData", Json::array({c.day}));
    EXPECT_EQ(idsOf(day["salesToday"]), both);
    EXPECT_EQ(day["returnsToday"].size(), 2u);
    EXPECT_EQ(ok("getTransactionCountByDate", Json::array({c.day})), 2);
    // Neither lands on the neighbouring days.
    for (const char* other : {"2026-04-19", "2026-04-22"}) EXPECT_EQ(ok("getTransactionCountByDate", Json::array({other})), 0);
    // The day across the midnight being tested. For the cases where the local and the UTC day
    // differ, this is the UTC day, so a read that ignored the zone would fail here.
    std::string otherDay = std::string(c.day) == "2026-04-20" ? "2026-04-21" : "2026-04-20";
    EXPECT_EQ(ok("getTransactionCountByDate", Json::array({otherDay})), 0);
  }
}

TEST_F(SalesRecords, ArgumentsOfTheWrongKindAreRefused) {
  struct Case {
    const char* op;
    Json args;
  };
  // Covers a number in place of a date, a date in another order, a word, text in place of a sale
  // object, and text as the second argument of the summary. Each must be refused rather than read
  // as an empty or default filter.
  const Case cases[] = {
      {"getRecentSales", Json::array({nullptr, {{"from", 20260421}}})},
      {"getRecentSales", Json::array({nullptr, {{"from", "21/04/2026"}}})},
      {"getDailyCloseData", Json::array({"yesterday"})},
      {"computeSaleProfit", Json::array({"sale", Json::array(), 0})},
      {"getDailyCloseSummary", Json::array({"2026-04-21", "yes"})},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.op, c.args)["code"], "INVALID_ARGUMENT") << c.op << c.args.dump();
}

}  // namespace
