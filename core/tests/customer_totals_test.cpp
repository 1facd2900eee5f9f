// The customer list's kept per-store totals: the rules of which sales and refunds count, the
// last visit as an instant, the table rebuilt when its definition is not this build's, and
// the sums taken from the sales when the table is missing.
//
// Property: whatever happens to sales and returns — writes through the core, plain SQL edits,
// soft and hard deletes, moved sales and pulled rows, with dates in either stored form — the
// customer list read from the kept totals equals the list summed from the sales themselves,
// and a rebuild from scratch gives the figures the triggers kept (sums within rounding).
#include "customers_fixture.h"
#include "random_rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using core::Json;
using customertest::CustomersTest;
using customertest::kStore;

constexpr const char* kOtherStore = "store-other";
constexpr const char* kCustomers[] = {"c-0", "c-1", "c-2", "c-3", "c-4"};

// The list as summed from the rows, written apart from the core's statements: each figure by
// its own subquery, the last visit as the latest instant with the space form read as UTC.
constexpr const char* kSummedList =
    "SELECT c.*, coalesce((SELECT sum(s.total_amount) FROM sales s WHERE s.customer_id = c.id AND s.store_id = ?1 "
    "AND s._deleted = 0) - coalesce((SELECT sum(r.total_refunded) FROM returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE s.customer_id = c.id AND s.store_id = ?1 AND s._deleted = 0 AND s.total_amount IS NOT NULL "
    "AND (r._deleted = 0 OR r._deleted IS NULL)), 0), 0) AS total_spent, "
    "(SELECT s.transaction_date FROM sales s WHERE s.customer_id = c.id AND s.store_id = ?1 AND s._deleted = 0 "
    "ORDER BY strftime('%Y-%m-%dT%H:%M:%f', s.transaction_date) DESC, s.transaction_date DESC LIMIT 1) AS last_visit, "
    "(SELECT count(*) FROM sales s WHERE s.customer_id = c.id AND s.store_id = ?1 AND s._deleted = 0) AS visit_count "
    "FROM customers c WHERE c._deleted = 0 AND c.store_id = ?1 ORDER BY c.first_name";

// Sums added one by one differ from a recount in the last bits: equal within a relative 1e-9
// or an absolute 1e-6; NULL only against NULL.
bool sameSum(const Json& a, const Json& b) {
  if (!a.is_number() || !b.is_number()) return a == b;
  double x = a.get<double>(), y = b.get<double>();
  return std::fabs(x - y) <= std::max(1e-6, 1e-9 * std::max(std::fabs(x), std::fabs(y)));
}

class CustomerTotalsProperty : public CustomersTest {
 protected:
  void SetUp() override {
    CustomersTest::SetUp();
    exec("INSERT INTO stores (id, name) VALUES (?, 'Other')", Json::array({kOtherStore}));
    for (const char* id : kCustomers) customer(id);
    customer("c-away", 0, 0, "Away", kOtherStore);
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  double amount() { return pick(0, 500000) / 100.0; }
  // A refund total the cloud may leave empty.
  Json someRefund() { return chance(10) ? Json() : Json(amount() / 10); }
  Json someCustomer() {
    int which = pick(0, 7);
    if (which == 6) return nullptr;
    return which == 7 ? Json("c-away") : Json(kCustomers[which % 5]);
  }
  Json someStore() {
    int which = pick(0, 9);
    return which < 7 ? Json(kStore) : which < 9 ? Json(kOtherStore) : Json();
  }
  // An instant in November 2026, as ISO with milliseconds or in SQLite's space form; now and
  // then none at all.
  Json someDate() {
    if (chance(5)) return nullptr;
    int minute = pick(0, 30 * 24 * 60 - 1);
    char text[40];
    if (chance(50))
      std::snprintf(text, sizeof text, "2026-11-%02d %02d:%02d:%02d", 1 + minute / 1440, minute / 60 % 24, minute % 60,
                    pick(0, 59));
    else
      std::snprintf(text, sizeof text, "2026-11-%02dT%02d:%02d:%02d.%03dZ", 1 + minute / 1440, minute / 60 % 24,
                    minute % 60, pick(0, 59), pick(0, 999));
    return text;
  }
  std::string someOf(const char* table) {
    Json ids = rows(std::string("SELECT id FROM ") + table + " ORDER BY rowid");
    if (ids.empty()) return "";
    return ids[pick(0, static_cast<int>(ids.size()) - 1)]["id"].get<std::string>();
  }

  void writeSale(int step) {
    std::string id = "s-" + std::to_string(step);
    Json date = someDate();
    if (chance(50)) {
      // Through the core, as the till writes it: the active store is stamped.
      ok("insert", Json::array({"sales", {{"id", id}, {"transaction_number", "TXN-" + id}, {"customer_id", someCustomer()},
                                          {"subtotal", 0}, {"total_amount", amount()}, {"transaction_date", date}}}));
      return;
    }
    exec("INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, transaction_date, store_id, "
         "_deleted) VALUES (?, ?, ?, 0, ?, ?, ?, ?)",
         Json::array({id, "TXN-" + id, someCustomer(), amount(), date, someStore(), chance(10) ? 1 : 0}));
  }

  void editSale(int step) {
    std::string id = someOf("sales");
    if (id.empty()) return;
    switch (pick(0, 6)) {
      case 0:
        // Another store's sale is refused; the figures must hold either way.
        call("update", Json::array({"sales", id, {{"total_amount", amount()}, {"customer_id", someCustomer()}}}));
        break;
      case 1:
        exec("UPDATE sales SET transaction_date = ?, payment_status = 'partial' WHERE id = ?", Json::array({someDate(), id}));
        break;
      case 2:
        exec("UPDATE sales SET store_id = ? WHERE id = ?", Json::array({someStore(), id}));
        break;
      case 3:
        call("softDelete", Json::array({"sales", id}));
        break;
      case 4:
        exec("UPDATE sales SET _deleted = ? WHERE id = ?", Json::array({pick(0, 1) ? Json(0) : Json(), id}));
        break;
      case 5:
        exec("DELETE FROM sales WHERE id = ?", Json::array({id}));
        break;
      default:
        // A sale that takes the cloud's id: its returns follow it.
        exec("UPDATE sales SET id = ? WHERE id = ?", Json::array({"moved-" + std::to_string(step), id}));
        exec("UPDATE returns SET sale_id = ? WHERE sale_id = ?", Json::array({"moved-" + std::to_string(step), id}));
    }
  }

  void writeReturn(int step) {
    std::string sale = someOf("sales");
    if (sale.empty()) return;
    std::string id = "r-" + std::to_string(step);
    if (chance(50)) {
      ok("insert", Json::array({"returns", {{"id", id}, {"sale_id", sale}, {"user_id", "cashier-1"},
                                            {"total_refunded", amount() / 10}}}));
      return;
    }
    Json deleted = chance(80) ? Json(0) : chance(50) ? Json(1) : Json();
    exec("INSERT INTO returns (id, sale_id, user_id, total_refunded, store_id, _deleted) VALUES (?, ?, 'cashier-1', ?, ?, ?)",
         Json::array({id, sale, someRefund(), kStore, deleted}));
  }

  void editReturn() {
    std::string id = someOf("returns");
    if (id.empty()) return;
    switch (pick(0, 3)) {
      case 0:
        exec("UPDATE returns SET total_refunded = ? WHERE id = ?", Json::array({someRefund(), id}));
        break;
      case 1:
        exec("UPDATE returns SET sale_id = ? WHERE id = ?", Json::array({someOf("sales"), id}));
        break;
      case 2:
        call("softDelete", Json::array({"returns", id}));
        break;
      default:
        exec("DELETE FROM returns WHERE id = ?", Json::array({id}));
    }
  }

  // Rows the cloud sends: new sales and returns, and new versions of ones already here.
  void pullSome(int step) {
    Json sales = Json::array(), returns = Json::array();
    for (int i = pick(1, 3); i > 0; --i) {
      std::string existing = someOf("sales");
      std::string id = chance(50) && !existing.empty() ? existing : "p-" + std::to_string(step) + "-" + std::to_string(i);
      sales.push_back({{"id", id}, {"transaction_number", "TXN-P-" + std::to_string(step) + "-" + std::to_string(i)},
                       {"customer_id", someCustomer()}, {"subtotal", 0}, {"total_amount", amount()},
                       {"transaction_date", someDate()}, {"store_id", kStore}, {"updated_at", "2026-12-01T10:00:00.000Z"},
                       {"_version", 2}, {"_deleted", chance(15)}});
    }
    std::string sale = someOf("sales");
    if (!sale.empty())
      returns.push_back({{"id", "pr-" + std::to_string(step)}, {"sale_id", sale}, {"user_id", "cashier-1"},
                         {"total_refunded", amount() / 10}, {"store_id", kStore},
                         {"updated_at", "2026-12-01T10:00:00.000Z"}, {"_version", 1}, {"_deleted", chance(15)}});
    Json begun = ok("beginPull", Json::array({{{"id", "run-" + std::to_string(step)}, {"storeId", kStore}}, Json::object()}));
    Json page{{"changes", {{"sales", sales}, {"returns", returns}}},
              {"server_timestamp", "2026-12-01T10:00:01.000Z"},
              {"has_more", Json::object()}};
    Json applied = ok("applyPullPage", Json::array({begun["state"], page}));
    ok("finishPull", Json::array({applied["state"]}));
  }

  void expectSameAsSummed(const std::string& when) {
    Json kept = ok("getCustomers", Json::array());
    Json summed = rows(kSummedList, Json::array({kStore}));
    ASSERT_EQ(kept.size(), summed.size()) << when;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      for (auto it = summed[i].begin(); it != summed[i].end(); ++it) {
        const Json& mine = kept[i][it.key()];
        if (it.key() == "total_spent" && it.value().is_number() && mine.is_number())
          ASSERT_TRUE(sameSum(mine, it.value())) << when << ", " << mine << " against " << it.value() << " of " << summed[i]["id"];
        else
          ASSERT_EQ(mine, it.value()) << when << ", " << it.key() << " of " << summed[i]["id"];
      }
    }
  }

  // The table rebuilt from nothing holds what the triggers kept: the same rows, counts and
  // dates, and sums equal but for the order they were added in.
  void expectRebuildMatches() {
    Json kept = rows("SELECT * FROM _customer_totals ORDER BY customer_id, store_id");
    exec("DROP TABLE _customer_totals");
    core_.reset();
    core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)), clock_.environment());
    ok("initDatabase", Json::array());
    ok("setActiveStoreId", Json::array({kStore}));
    ok("setCurrentUser", Json::array({"cashier-1"}));
    Json rebuilt = rows("SELECT * FROM _customer_totals ORDER BY customer_id, store_id");
    ASSERT_EQ(rebuilt.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      for (auto it = kept[i].begin(); it != kept[i].end(); ++it) {
        const Json& again = rebuilt[i][it.key()];
        if (it.key() == "sold" || it.key() == "refunded")
          ASSERT_TRUE(sameSum(again, it.value())) << it.key() << ": " << again << " rebuilt, " << it.value() << " kept";
        else
          ASSERT_EQ(again, it.value()) << it.key() << " of " << kept[i];
      }
  }

  std::mt19937 engine_{coretest::randomSeed("CustomerTotalsProperty")};
};

class CustomerTotalsTest : public CustomersTest {
 protected:
  void reopen() {
    core_.reset();
    core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)), clock_.environment());
    ok("initDatabase", Json::array());
    ok("setActiveStoreId", Json::array({kStore}));
  }
  Json listed(const std::string& id) {
    for (const Json& row : ok("getCustomers", Json::array()))
      if (row["id"] == id) return row;
    return Json();
  }
};

TEST_F(CustomerTotalsTest, LastVisitIsTheLatestInstantWhicheverFormTheRowCarries) {
  struct Case {
    std::vector<std::string> dates;
    Json expected;
  };
  const Case cases[] = {
      // As text the "T" form sorts after any space form of the same day.
      {{"2026-11-01T21:00:00.000Z", "2026-11-01 22:00:00"}, "2026-11-01 22:00:00"},
      {{"2026-11-01 22:00:00", "2026-11-01T22:00:00.500Z"}, "2026-11-01T22:00:00.500Z"},
      {{"2026-11-02 08:00:00", "2026-11-01T23:59:59.999Z", "2026-10-30 23:00:00"}, "2026-11-02 08:00:00"},
      // The same instant in both forms: the ISO text.
      {{"2026-11-01 22:00:00", "2026-11-01T22:00:00.000Z"}, "2026-11-01T22:00:00.000Z"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string id = "c-" + std::to_string(n++);
    customer(id);
    int k = 0;
    for (const std::string& date : c.dates)
      sale({.id = id + "-s" + std::to_string(k++), .customer = id, .total = 10, .transactionDate = date});
    EXPECT_EQ(listed(id)["last_visit"], c.expected) << id;
    // Written one by one or counted from scratch, the answer is the same.
    exec("UPDATE sales SET total_amount = 11 WHERE customer_id = ?", Json::array({id}));
    EXPECT_EQ(listed(id)["last_visit"], c.expected) << id << " after a recount";
  }
}

TEST_F(CustomerTotalsTest, OnlyLiveSalesOfTheStoreCountAndEachSaleOnceWithItsRefunds) {
  customer("c-ada");
  sale({.id = "s1", .customer = "c-ada", .total = 100});
  sale({.id = "s2", .customer = "c-ada", .total = 50});
  refund("r1", "s1", 10);
  refund("r2", "s1", 5);
  refund("r3", "s2", 7, 1);                                                  // a deleted return
  exec("INSERT INTO returns (id, sale_id, user_id, total_refunded, _deleted) VALUES ('r4', 's2', 'u', 3, NULL)");
  sale({.id = "s3", .customer = "c-ada", .total = 999, .store = "store-other"});  // another store's sale
  sale({.id = "s4", .customer = "c-ada", .total = 500});
  exec("UPDATE sales SET _deleted = NULL WHERE id = 's4'");  // neither live nor counted
  sale({.id = "s5", .customer = "c-ada", .total = 70});
  ok("softDelete", Json::array({"sales", "s5"}));
  refund("r5", "s5", 70);

  Json ada = listed("c-ada");
  EXPECT_DOUBLE_EQ(ada["total_spent"].get<double>(), 150 - 10 - 5 - 3);
  EXPECT_EQ(ada["visit_count"], 2);

  // Moving a sale to another customer moves its figures and its refunds with it.
  customer("c-bo");
  exec("UPDATE sales SET customer_id = 'c-bo' WHERE id = 's1'");
  EXPECT_DOUBLE_EQ(listed("c-ada")["total_spent"].get<double>(), 50 - 3);
  EXPECT_DOUBLE_EQ(listed("c-bo")["total_spent"].get<double>(), 100 - 15);
  exec("DELETE FROM sales WHERE id = 's2'");
  EXPECT_EQ(listed("c-ada")["visit_count"], 0);
  EXPECT_TRUE(listed("c-ada")["last_visit"].is_null());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _customer_totals WHERE customer_id = 'c-ada' AND store_id = ?", Json::array({kStore}))[0]["n"], 0);
}

TEST_F(CustomerTotalsTest, AddedRefundsIgnoreEmptyTotalsAsASumDoes) {
  customer("c-ada");
  sale({.id = "s1", .customer = "c-ada", .total = 100});
  auto refunded = [&] {
    return rows("SELECT refunded FROM _customer_totals WHERE customer_id = 'c-ada' AND store_id = ?",
                Json::array({kStore}))[0]["refunded"];
  };
  exec("INSERT INTO returns (id, sale_id, user_id, total_refunded, _deleted) VALUES ('r1', 's1', 'u', NULL, 0)");
  EXPECT_TRUE(refunded().is_null()) << "only empty refunds: no figure, as sum() gives";
  refund("r2", "s1", 30);
  refund("r3", "s1", 20, 1);  // deleted: adds nothing
  exec("INSERT INTO returns (id, sale_id, user_id, total_refunded, _deleted) VALUES ('r4', 's1', 'u', NULL, 0)");
  exec("INSERT INTO returns (id, sale_id, user_id, total_refunded, _deleted) VALUES ('r5', 'nowhere', 'u', 9, 0)");
  EXPECT_DOUBLE_EQ(refunded().get<double>(), 30);
  EXPECT_DOUBLE_EQ(listed("c-ada")["total_spent"].get<double>(), 70);
  sale({.id = "s2", .customer = "c-ada", .total = 5});
  EXPECT_DOUBLE_EQ(listed("c-ada")["total_spent"].get<double>(), 75);
  EXPECT_EQ(listed("c-ada")["visit_count"], 2);
}

TEST_F(CustomerTotalsTest, ACurrentTableIsKeptAndAnOutdatedOneRebuiltOnOpening) {
  customer("c-ada");
  sale({.id = "s1", .customer = "c-ada", .total = 100});
  // A row no sale explains survives a reopening: nothing was rebuilt.
  exec("INSERT INTO _customer_totals (customer_id, store_id, sold, visit_count) VALUES ('ghost', ?, 1, 1)",
       Json::array({kStore}));
  reopen();
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _customer_totals WHERE customer_id = 'ghost'")[0]["n"], 1);

  // A trigger of another definition (an older build's): the table is made again from the sales.
  exec("DROP TRIGGER _customer_totals_sale_delete");
  exec("CREATE TRIGGER _customer_totals_sale_delete AFTER DELETE ON sales BEGIN SELECT 1; END");
  reopen();
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _customer_totals WHERE customer_id = 'ghost'")[0]["n"], 0);
  exec("DELETE FROM sales WHERE id = 's1'");
  EXPECT_EQ(listed("c-ada")["visit_count"], 0) << "the trigger of this build is back";
}

TEST_F(CustomerTotalsTest, WithoutTheTableTheListIsSummedFromTheSales) {
  customer("c-ada");
  sale({.id = "s1", .customer = "c-ada", .total = 100});
  refund("r1", "s1", 40);
  Json kept = ok("getCustomers", Json::array());
  for (const Json& row : rows("SELECT type, name FROM sqlite_master WHERE name LIKE '\\_customer\\_totals%' ESCAPE '\\'"))
    exec("DROP " + row["type"].get<std::string>() + " " + row["name"].get<std::string>());
  EXPECT_EQ(ok("getCustomers", Json::array()), kept);
  ok("setActiveStoreId", Json::array({nullptr}));  // a till bound to no store sums every store's sales
  EXPECT_EQ(ok("getCustomers", Json::array()), kept);
}

TEST_F(CustomerTotalsProperty, KeptTotalsMatchTheSalesAfterEveryChange) {
  const int rounds = coretest::randomRounds(250);
  for (int step = 0; step < rounds; ++step) {
    int what = pick(0, 99);
    std::string name;
    if (what < 35) {
      name = "sale";
      writeSale(step);
    } else if (what < 60) {
      name = "sale edit";
      editSale(step);
    } else if (what < 75) {
      name = "return";
      writeReturn(step);
    } else if (what < 85) {
      name = "return edit";
      editReturn();
    } else {
      name = "pull";
      pullSome(step);
    }
    expectSameAsSummed("step " + std::to_string(step) + " (" + name + ")");
    if (HasFatalFailure()) return;
    if (step % 100 == 99) expectRebuildMatches();
  }
  expectRebuildMatches();
  expectSameAsSummed("after the rebuild");
}

}  // namespace
