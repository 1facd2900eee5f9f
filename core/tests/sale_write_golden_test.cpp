// What a set of fixed sales stores, byte for byte: every row of every table they change
// (queue and audit included, in write order) and every answer, with the clock and the id
// source held fixed, against a recorded file. The generic writes are tuned for speed; this
// proves the tuning changed nothing a peer or a report reads.
//
// To record the file again after a deliberate change of what is stored, run the test with
// SALE_WRITE_GOLDEN_OUT set to the file to write, and review the difference.
#include "checkout_fixture.h"
#include "golden_support.h"

namespace {

using checkouttest::CheckoutTest;
using core::Json;

class SaleWriteGolden : public CheckoutTest {
 protected:
  Json everything() { return coretest::everyTable(folder_ / "tavimor.db"); }
};

TEST_F(SaleWriteGolden, FixedSalesStoreExactlyTheRecordedRows) {
  reopen(coretest::seededEnvironment(clock_));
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
      // A walk-in cash sale with a percentage discount, a refill and another line beyond stock.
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
    // The third and fourth sales owe what their batches lack; without that switch they are refused.
    setting("allow_sale_without_stock", round == 2 || round == 3 ? 1 : 0);
    clock_.advance(61'000);
    answers.push_back(call("handlePayment", Json::array({req})));
    ++round;
  }

  // Only what the sales wrote or changed: a row the set-up left as it was is not repeated.
  Json changed = coretest::changedRows(before, everything());
  coretest::expectRecorded(answers, changed, "sale_write_golden.json", "SALE_WRITE_GOLDEN_OUT");
}

}  // namespace
