// What a set of fixed sales stores, byte for byte: every row of every table they change
// (queue and audit included, in write order) and every answer, with the clock and the id
// source held fixed, against a recorded file. The generic writes are tuned for speed; this
// proves the tuning changed nothing a peer or a report reads.
//
// To record the file again after a deliberate change of what is stored, run the test with
// SALE_WRITE_GOLDEN_OUT set to the file to write, and review the difference.
#include "checkout_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using checkouttest::CheckoutTest;
using core::Json;

#ifndef CORE_TESTS_DATA_DIR
#error "CORE_TESTS_DATA_DIR names the folder of the recorded files"
#endif

// Ids from a fixed sequence, so every run draws the same ones.
core::Environment seededEnvironment(const coretest::ManualClock& clock) {
  core::Environment environment = clock.environment();
  auto engine = std::make_shared<std::mt19937_64>(20261217);
  environment.random_bytes = [engine](uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((*engine)() & 0xff);
  };
  return environment;
}

class SaleWriteGolden : public CheckoutTest {
 protected:
  // Every table's rows, in storage order. This device's own bookkeeping tables other than the
  // queue are left out: triggers derive them from the rows pinned here, and nothing pushes them.
  Json everything() {
    Json all = Json::object();
    for (const Json& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                  "AND (substr(name, 1, 1) <> '_' OR name = '_sync_queue') ORDER BY name"))
      all[table["name"].get<std::string>()] = rows("SELECT * FROM \"" + table["name"].get<std::string>() + "\" ORDER BY rowid");
    return all;
  }
};

TEST_F(SaleWriteGolden, FixedSalesStoreExactlyTheRecordedRows) {
  reopen(seededEnvironment(clock_));
  setting("vat_percentage", 7.5);
  exec("INSERT INTO loyalty_tiers (id, store_id, name, min_spend, points_multiplier) VALUES "
       "('t1', ?1, 'Bronze', 0, 1), ('t2', ?1, 'Silver', 3000, 1.5)",
       Json::array({checkouttest::kStore}));
  for (int i = 1; i <= 6; ++i) product("p" + std::to_string(i), 100.0 * i + 0.25, 0);
  // Two batches per product, the first expiring sooner and holding too little for a line of 3.
  for (int i = 1; i <= 6; ++i) {
    std::string id = "p" + std::to_string(i);
    batch(id + "-early", id, 1, "2027-01-01");
    batch(id + "-late", id, 4, "2027-09-01");
  }
  customer("c1", 50, 900);
  customer("c2");
  reward("r1", 500, 200);
  exec("INSERT INTO prescriptions (id, patient_name, status, store_id) VALUES ('rx1', 'Ife', 'ready', ?)",
       Json::array({checkouttest::kStore}));
  exec("INSERT INTO prescription_items (id, prescription_id, product_name, refills_authorized, refills_used, store_id) "
       "VALUES ('rx1-a', 'rx1', 'Product p1', 2, 0, ?)",
       Json::array({checkouttest::kStore}));
  Json before = everything();

  auto with = [](Json req, const std::function<void(Json&)>& change) {
    change(req);
    return req;
  };
  Json spot = line("p6:spot_sourced", 1, 650, 600.25);
  spot["product_id"] = "p6";
  spot["is_spot_sourced"] = true;
  spot["sourcing_cost"] = 410.5;
  spot["sourcing_partner"] = "Ade";
  const Json requests = Json::array({
      // Credit with loyalty: every line draws from both batches.
      with(request(Json::array({line("p1", 3, 100.25), line("p2", 3, 200.25), line("p3", 3, 300.25)}), 1937.42, "credit", ""),
           [](Json& r) { r["customerId"] = "c1"; }),
      // The same customer again: the queued changes of the customer and the batches merge.
      with(request(Json::array({line("p1", 1, 100.25), serviceLine("s1", 2, 150)}), 430.27, "mixed", ""),
           [](Json& r) {
             r["customerId"] = "c1";
             r["paymentSplits"] = Json::parse(R"([{"method":"cash","amount":300},{"method":"credit","amount":130.27}])");
             r["saleNote"] = " regular ";
           }),
      // A reward, a prescription, a spot line and a line beyond stock that is owed.
      with(request(Json::array({line("p4", 6, 400.25), spot, line("p5", 2, 500.25)}), 4140.90, "card", ""),
           [](Json& r) {
             r["customerId"] = "c1";
             r["redeemedOption"] = {{"id", "r1"}};
             r["discount"] = 200;
             r["prescriptionId"] = "rx1";
             r["selectedAccountId"] = "pa_1";
           }),
      // A walk-in cash sale with a percentage discount, a refill and an oversold line.
      with(request(Json::array({line("p2", 3, 200.25), line("p5", 2, 500.25)}), 1549.20, "cash", "2000"),
           [](Json& r) {
             r["discount"] = 10;
             r["discountType"] = "percentage";
             r["prescriptionId"] = "rx1";
             r["isRefill"] = true;
           }),
      // A refusal writes nothing.
      with(request(Json::array({line("p3", 1, 300.25)}), 322.77, "credit", ""), [](Json&) {}),
  });
  Json answers = Json::array();
  int round = 0;
  for (const Json& req : requests) {
    // The third sale owes what its batches lack; the fourth only compensates.
    setting("allow_sale_without_stock", round == 2 ? 1 : 0);
    clock_.advance(61'000);
    answers.push_back(call("handlePayment", Json::array({req})));
    ++round;
  }

  // Only what the sales wrote or changed: a row the set-up left as it was is not repeated.
  Json after = everything();
  Json changed = Json::object();
  for (auto table = after.begin(); table != after.end(); ++table) {
    Json kept = Json::array();
    const Json& old = before.contains(table.key()) ? before[table.key()] : Json::array();
    for (const Json& row : table.value())
      if (std::find(old.begin(), old.end(), row) == old.end()) kept.push_back(row);
    if (!kept.empty()) changed[table.key()] = kept;
  }
  Json stored{{"answers", answers}, {"changed", changed}};
  std::ostringstream printed;
  printed << stored.dump(1) << "\n";

  if (const char* out = std::getenv("SALE_WRITE_GOLDEN_OUT")) {
    std::ofstream(out) << printed.str();
    GTEST_SKIP() << "recorded into " << out;
  }
  std::ifstream recordedFile(std::string(CORE_TESTS_DATA_DIR) + "/sale_write_golden.json");
  ASSERT_TRUE(recordedFile) << "the recorded file is missing";
  std::stringstream recorded;
  recorded << recordedFile.rdbuf();
  // Compared as text: a number stored as 2.0 where 2 was stored is a change too.
  if (recorded.str() != printed.str()) {
    Json expected = Json::parse(recorded.str());
    for (auto table = expected["changed"].begin(); table != expected["changed"].end(); ++table)
      EXPECT_EQ(changed.value(table.key(), Json()), table.value()) << "table " << table.key();
    EXPECT_EQ(answers, expected["answers"]);
    FAIL() << "what the sales stored differs from the recorded file";
  }
}

}  // namespace
