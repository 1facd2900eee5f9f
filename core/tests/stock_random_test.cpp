// Property: whatever mix of receipts, sales (within and beyond stock), adjustments, counts,
// soft deletions of movements and recomputations happens, every batch holds what its live
// movements derive (never below 0), and the owed units add up to the outstanding backorders.
#include "stock_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

using core::Json;
using stocktest::StockTest;

// Plays a random run of stock operations against the core while keeping its own model of what each
// sale still owes. Inputs come from one seeded engine; sales, receipts and deletions repeat their
// effect on owed units in the model, while adjustments, counts and recomputations must leave those
// units alone. After each step the batches are compared with their live movements, and the
// reported backorders with the model.
class StockLedgerProperty : public StockTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // open() can go negative: with owed 3 and settled 2, deleting the backorder movement leaves owed
  // 0 and open -2. Readers therefore count a sale only when open() is above 1e-6.
  struct OwedSale {
    std::string saleId;
    double owed = 0;
    double settled = 0;
    double open() const { return owed - settled; }
  };

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  std::string randomProduct() { return kProducts[pick(0, 2)]; }

  double sellable(const std::string& p) {
    double sum = 0;
    for (const Json& b : ok("getBatchesForProduct", Json::array({p}))) sum += b["quantity"].get<double>();
    return sum;
  }

  // The shortfall is worked out before the sale, because selling changes the batches. With 5
  // sellable, a sale of 8 gives over = 3, which enters the model only if the sale was made as
  // owed.
  void sell(int step) {
    std::string p = randomProduct();
    double quantity = pick(1, 8);
    bool owed = pick(0, 1) == 1;
    double over = std::max(0.0, quantity - sellable(p));
    std::string saleId = "sale-" + std::to_string(step);
    sale(saleId, p, quantity, owed);
    if (owed && over > 0) model_[p].push_back(OwedSale{saleId, over, 0});
  }

  // Settles open sales in the order they were made and expects receive to return the same number
  // of units. With 3 and 4 open, a receipt of 5 settles 3, then 2.
  void receiveStock(int step) {
    std::string p = randomProduct();
    double units = pick(1, 10);
    double expected = 0, remaining = units;
    for (auto& s : model_[p]) {
      if (!(remaining > 0)) break;
      // Passes over negative sales too: an open() of -2 would make n negative and raise remaining
      // instead of using it up.
      if (!(s.open() > 1e-6)) continue;
      double n = std::min(s.open(), remaining);
      s.settled += n;
      remaining -= n;
      expected += n;
    }
    EXPECT_EQ(receive("r-" + std::to_string(step), p, units, pick(10, 90), "line-" + std::to_string(step)), expected);
  }

  void adjust() {
    ok("submitStockAdjustment", Json::array({Json::array({{{"productId", randomProduct()}, {"delta", pick(-5, 5)}}}),
                                             {{"reason", "Loss"}, {"performedBy", "m"}}}));
  }

  void count() {
    ok("submitStockAudit", Json::array({Json::array({{{"productId", randomProduct()}, {"countedQty", pick(0, 12)}}}), "m"}));
  }

  void deleteMovement() {
    Json live = rows("SELECT id, product_id, reference_type, reference_id, quantity FROM stock_movements WHERE _deleted = 0 "
                     "ORDER BY id");
    // pick needs low <= high, and an empty list would ask for the range 0 to -1.
    if (live.empty()) return;
    const Json& m = live[pick(0, static_cast<int>(live.size()) - 1)];
    ok("softDelete", Json::array({"stock_movements", m["id"]}));
    if (!m["reference_id"].is_string()) return;
    for (auto& s : model_[m["product_id"].get<std::string>()]) {
      if (s.saleId != m["reference_id"]) continue;
      if (m["reference_type"] == "backorder") s.owed -= m["quantity"].get<double>();
      // Deleting a settlement opens the sale again: owed 4 and settled 3, less a settlement of -3,
      // gives settled 0 and open 4. fabs makes the stored sign irrelevant.
      if (m["reference_type"] == "backorder_settlement") s.settled -= std::fabs(m["quantity"].get<double>());
    }
  }

  void recompute() {
    Json batches = rows("SELECT id FROM stock_batches ORDER BY id");
    Json map = Json::object();
    for (int i = pick(1, 3); i > 0; --i) map[batches[pick(0, static_cast<int>(batches.size()) - 1)]["id"].get<std::string>()] = {{"delta", 0}, {"inbound", 0}};
    ok("recomputeBatchQuantities", Json::array({map}));
  }

  void checkInvariants(int step) {
    Json batches = rows(
        "SELECT b.id, b.quantity, coalesce((SELECT sum(quantity) FROM stock_movements m WHERE m.stock_batch_id = b.id "
        "AND m._deleted = 0), 0) AS total FROM stock_batches b");
    for (const Json& b : batches) {
      double quantity = b["quantity"].get<double>();
      ASSERT_GE(quantity, 0) << "step " << step << " batch " << b["id"];
      // A live sum of -2 must show as 0. Exact comparison works because the quantities are whole
      // numbers.
      ASSERT_EQ(quantity, std::max(0.0, b["total"].get<double>())) << "step " << step << " batch " << b["id"];
    }
    Json outstanding = ok("getOutstandingBackorders", Json::array());
    std::map<std::string, double> reported;
    // Summed apart from the map, so a product reported twice, or one outside kProducts, still
    // upsets the total.
    double reportedTotal = 0;
    for (const Json& o : outstanding) {
      reported[o["productId"]] = o["outstanding"].get<double>();
      reportedTotal += o["outstanding"].get<double>();
    }
    double modelTotal = 0;
    for (const auto& p : kProducts) {
      double owed = 0;
      for (const auto& s : model_[p])
        if (s.open() > 1e-6) owed += s.open();
      modelTotal += owed;
      ASSERT_NEAR(reported.count(p) ? reported[p] : 0, owed, 1e-9) << "step " << step << " product " << p;
    }
    ASSERT_NEAR(reportedTotal, modelTotal, 1e-9) << "step " << step;
  }

  static constexpr const char* kProducts[] = {"p0", "p1", "p2"};
  std::mt19937 engine_{GetParam()};
  std::map<std::string, std::vector<OwedSale>> model_;
};

TEST_P(StockLedgerProperty, BatchesFollowTheLedgerAndOwedUnitsAddUp) {
  for (const auto& p : kProducts) {
    product(p);
    batch(std::string(p) + "-a", p, pick(0, 6), nullptr);
    batch(std::string(p) + "-b", p, pick(0, 6), "2027-0" + std::to_string(pick(1, 9)) + "-01");
  }
  if (pick(0, 1)) completeMovementLog();
  for (int step = 0; step < 120; ++step) {
    clock_.advance(1000);
    int what = pick(0, 99);
    // The thresholds are cumulative: 35% sales, 20% receipts, 12% adjustments, 10% counts, 15%
    // deletions and 8% recomputations.
    if (what < 35) sell(step);
    else if (what < 55) receiveStock(step);
    else if (what < 67) adjust();
    else if (what < 77) count();
    else if (what < 92) deleteMovement();
    else recompute();
    checkInvariants(step);
    // A failed ASSERT leaves only checkInvariants, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  Json kinds = rows("SELECT coalesce(reference_type, movement_type) AS kind, count(*) AS n, sum(_deleted) AS deleted "
                    "FROM stock_movements GROUP BY 1 ORDER BY 1");
  RecordProperty("movements", kinds.dump());
}

INSTANTIATE_TEST_SUITE_P(Seeds, StockLedgerProperty, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
