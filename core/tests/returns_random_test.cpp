// Random sales returned in random parts, with discards and over-asks, against the invariants
// of money, stock, credit and points. TAVIMOR_RANDOM_ROUNDS sales (default 12); the seed is
// printed and TAVIMOR_RANDOM_SEED replays it.
#include "money/money.h"
#include "random_rounds.h"
#include "returns_fixture.h"

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

namespace {

using core::Json;
using returnstest::ReturnsTest;

// Makes random sales through the checkout and returns each in up to four random parts, checking
// after every accepted return that the totals still fit the sale. The fixture's helpers read
// single figures and batch stock, and one test body drives everything from a single seeded
// generator. Customers, batches and stock carry over from round to round, so stock is compared
// with a snapshot taken just before the round's sale. Requests that ask for too much are made on
// purpose and must leave the tables alone. kCents, half a cent, absorbs the rounding noise of
// summed doubles.
constexpr double kCents = 0.005;

class ReturnsRandom : public ReturnsTest {
 protected:
  // The query must name its column n. No row and SQL NULL, which sum and min give over no rows,
  // both read as 0.
  double number(const std::string& sql, const Json& values = Json::array()) {
    Json found = rows(sql, values);
    return found.empty() || found[0]["n"].is_null() ? 0 : found[0]["n"].get<double>();
  }
  std::map<std::string, double> batchQuantities() {
    std::map<std::string, double> quantities;
    for (const Json& b : rows("SELECT id, quantity FROM stock_batches")) quantities[b["id"]] = b["quantity"].get<double>();
    return quantities;
  }
};

TEST_F(ReturnsRandom, RandomReturnsKeepEveryFigureWithinTheSale) {
  unsigned seed = coretest::randomSeed("returns random");
  std::mt19937 random(seed);
  // Gives 0 to n − 1, so n must be above 0. A seed replays a run through the sequence of these
  // draws: adding or moving one pick changes the sales and returns that come after it.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  setting("vat_percentage", 7.5);
  setting("reseller_commission_percentage", 10);
  const std::vector<std::string> products = {"p1", "p2", "p3"};
  const std::map<std::string, double> prices = {{"p1", 100}, {"p2", 250}, {"p3", 40}};
  // A sale takes at most 9 units of a product from stock, so the default 12 rounds need at most
  // 108 of the 300.
  for (const auto& id : products) product(id, prices.at(id), 300);
  batch("p1-late", "p1", 4, "2027-09-01");
  batch("p1-early", "p1", 3, "2026-12-31");
  batch("p2-none", "p2", 5, nullptr);
  exec("UPDATE stock_batches SET cost_price = 0 WHERE id = 'p2-none'");
  customer("c1", 0, 100000);
  customer("c2", 50, 100000);
  reward("r1", 100, 50);
  const int rounds = coretest::randomRounds(12);
  int accepted = 0, refused = 0;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    // The sale.
    bool reseller = pick(4) == 0;
    Json cart = Json::array();
    std::set<std::string> used;
    for (int n = 1 + pick(4); n > 0; --n) {
      const std::string& id = products[pick(3)];
      // A product drawn twice is dropped, so the cart can be shorter than planned; the first draw
      // is kept, so it is never empty.
      if (!used.insert(id).second) continue;
      double list = prices.at(id);
      double price = reseller ? list + 10 * pick(4) : list;
      if (pick(5) == 0) {
        Json spot = line(id + ":spot_sourced", 1 + pick(3), list + 5 * pick(3), list);
        spot["product_id"] = id;
        spot["is_spot_sourced"] = true;
        spot["sourcing_cost"] = 20;
        cart.push_back(spot);
      }
      cart.push_back(line(id, 1 + pick(9), price, list));
    }
    if (pick(2)) cart.push_back(serviceLine("s-a", 1 + pick(3), 300));
    if (pick(3) == 0) cart.push_back(serviceLine("s-b", 1, 75));
    Json req = request(cart, 0, "cash");
    std::string customerId = pick(4) == 0 ? "" : (pick(2) ? "c1" : "c2");
    if (!customerId.empty()) req["customerId"] = customerId;
    if (reseller) {
      req["isResellerSale"] = true;
      req["markupType"] = pick(3) == 0 ? "store" : "reseller";
    }
    // 0 leaves the request's discount as it is, 1 is a flat amount up to 59, 2 a percentage up to
    // 29, and 3 the reward worth 50, which needs a customer and otherwise changes nothing.
    int discountKind = pick(4);
    if (discountKind == 1) req["discount"] = pick(60);
    if (discountKind == 2) req["discount"] = pick(30), req["discountType"] = "percentage";
    if (discountKind == 3 && !customerId.empty()) req["redeemedOption"] = {{"id", "r1"}}, req["discount"] = 50;
    // The total comes from the core's own cart rule; the 7.5 passed here has to match the
    // vat_percentage set above.
    double total = core::Core::callPure("calculateCartTotals",
                                        Json::array({cart, req["discount"], req["discountType"], 7.5}))["result"]["total"]
                       .get<double>();
    req["total"] = total;
    // Without a customer there is nobody to owe the credit part, so the sale falls back to cash.
    int method = customerId.empty() ? 0 : pick(3);
    // Cash needs a tender above 0, even when a reward brings the total to 0.
    if (method == 0) req["amountPaid"] = core::jsNumber(total > 0 ? total : 1);
    if (method == 1) req["paymentMethod"] = "credit", req["amountPaid"] = "";
    if (method == 2) {
      // Cash is 0 to 90 % of the total and credit is the rounded remainder, so the splits add up
      // to the total: 100 with a draw of 3 gives 30 and 70.
      double cash = core::money::roundMoney(total * pick(10) / 10);
      req["paymentMethod"] = "mixed";
      req["amountPaid"] = "";
      req["paymentSplits"] = Json::array({Json{{"method", "cash"}, {"amount", cash}},
                                          Json{{"method", "credit"}, {"amount", core::money::roundMoney(total - cash)}}});
    }
    auto before = batchQuantities();
    Json paid = call("handlePayment", Json::array({req}));
    ASSERT_TRUE(paid.contains("result")) << paid.dump() << " " << req.dump();
    std::string sale = paid["result"]["saleId"];
    // The answer is ignored: a store markup counts as redeemed from the sale on, so redeeming it
    // is refused.
    if (reseller && pick(2)) call("redeemResellerCommission", Json::array({Json{{"saleId", sale}}}));
    Json saleRow = row("sales", sale);

    // Units the sale took from no batch (spot-sourced lines): they come back into stock too.
    std::map<std::string, double> fromOutside;
    for (const Json& l : rows("SELECT si.product_id, si.quantity FROM sale_items si WHERE si.sale_id = ? AND NOT EXISTS "
                              "(SELECT 1 FROM sale_item_batches b WHERE b.sale_item_id = si.id)",
                              Json::array({sale})))
      fromOutside[l["product_id"]] += l["quantity"].get<double>();

    // Its returns.
    for (int step = 0; step < 4; ++step) {
      Json txn = ok("getTransactionDetails", Json::array({sale}));
      Json items = Json::array(), services = Json::array();
      bool overAsk = false;
      for (const Json& l : txn["items"]) {
        double left = l["quantity"].get<double>() - l["returned_quantity"].get<double>();
        if (pick(2) == 0) continue;
        // Draws 1 to left + 1, so it overshoots by one unit at most: with 3 left, 4 is an
        // over-ask, and with 0 left every draw is.
        int q = 1 + pick(static_cast<int>(left) + 1);
        if (q > left) {
          // Two of three overshoots are dropped, since a single one makes the whole request a
          // refusal.
          if (pick(3)) continue;
          overAsk = true;
        }
        items.push_back(item(l["id"], q, pick(3) == 0 ? pick(q + 1) : 0, pick(2) ? Json("Defective") : Json()));
      }
      for (const Json& s : txn["services"]) {
        double left = s["quantity"].get<double>() - s["returned_quantity"].get<double>();
        if (pick(2) == 0) continue;
        int q = 1 + pick(static_cast<int>(left) + 1);
        if (q > left) {
          if (pick(3)) continue;
          overAsk = true;
        }
        services.push_back(service(s["id"], q, pick(2) ? Json("n/a") : Json()));
      }
      if (items.empty() && services.empty()) continue;
      Json snapshotBefore = returnSnapshot();
      Json answer = call("processReturn", Json::array({sale, ask(items, services, "random")}));
      if (overAsk) {
        EXPECT_EQ(answer["code"], "RETURN_EXCEEDS_REMAINING") << answer.dump();
        EXPECT_EQ(returnSnapshot(), snapshotBefore) << "a refusal changed a table";
        ++refused;
        continue;
      }
      ASSERT_TRUE(answer.contains("result")) << answer.dump();
      ++accepted;
      // Money: refunds within the total, the paid part within the total, balances never below 0.
      double refunded = number("SELECT sum(total_refunded) AS n FROM returns WHERE sale_id = ?", Json::array({sale}));
      Json now = row("sales", sale);
      EXPECT_LE(refunded, saleRow["total_amount"].get<double>() + kCents);
      EXPECT_LE(now["amount_paid"].get<double>(), now["total_amount"].get<double>() + kCents);
      EXPECT_GE(number("SELECT min(outstanding_balance) AS n FROM customers"), 0);
      EXPECT_GE(number("SELECT min(loyalty_points) AS n FROM customers"), 0);
      // Points: never more moved back than the sale moved.
      EXPECT_LE(-number("SELECT sum(points) AS n FROM loyalty_transactions WHERE type = 'earned' AND points < 0 "
                        "AND transaction_id IN (SELECT id FROM returns WHERE sale_id = ?)", Json::array({sale})),
                saleRow["points_earned"].get<double>());
      // Points given back are positive redeemed rows; clawed-back ones are negative earned rows,
      // hence the minus sign in the check above.
      EXPECT_LE(number("SELECT sum(points) AS n FROM loyalty_transactions WHERE type = 'redeemed' AND points > 0 "
                       "AND transaction_id IN (SELECT id FROM returns WHERE sale_id = ?)", Json::array({sale})),
                saleRow["points_redeemed"].get<double>());
      // The column can be null, as on a sale whose commission was not redeemed; the bounds apply
      // to a number alone.
      if (now["reseller_commission_owed_back"].is_number()) {
        EXPECT_GE(now["reseller_commission_owed_back"].get<double>(), 0);
        EXPECT_LE(now["reseller_commission_owed_back"].get<double>(), now["reseller_commission_redeemed_amount"].get<double>());
      }
      // Units: none returned beyond what was sold, and `refunded` exactly when nothing is left.
      Json after = ok("getTransactionDetails", Json::array({sale}));
      bool anyLeft = false;
      for (const Json& l : after["items"]) {
        EXPECT_LE(l["returned_quantity"].get<double>(), l["quantity"].get<double>());
        anyLeft = anyLeft || l["returned_quantity"] != l["quantity"];
      }
      for (const Json& s : after["services"]) {
        EXPECT_LE(s["returned_quantity"].get<double>(), s["quantity"].get<double>());
        anyLeft = anyLeft || s["returned_quantity"] != s["quantity"];
      }
      EXPECT_EQ(now["payment_status"], anyLeft ? "partially_refunded" : "refunded");
      // Stock: every batch holds its live movements, and a product's batches never hold more than
      // before the sale plus the units the sale took from no batch. (Returns are dealt over a
      // product's lines, so a unit may come back into another batch of its product.)
      EXPECT_EQ(rows("SELECT b.id FROM stock_batches b WHERE abs(b.quantity - coalesce((SELECT sum(m.quantity) FROM "
                     "stock_movements m WHERE m.stock_batch_id = b.id AND m._deleted = 0), 0)) > 1e-9"),
                Json::array());
      std::map<std::string, double> held, heldBefore;
      for (const Json& b : rows("SELECT id, product_id, quantity FROM stock_batches")) {
        held[b["product_id"]] += b["quantity"].get<double>();
        // A batch created by a return has no entry in before, so it counts as held only;
        // fromOutside makes room for its units.
        if (before.count(b["id"])) heldBefore[b["product_id"]] += before[b["id"]];
      }
      // Discarded units and those still with the customer stay out of stock, hence a bound and not
      // an equality.
      for (const auto& [productId, units] : held)
        EXPECT_LE(units, heldBefore[productId] + fromOutside[productId]) << productId;
    }
  }
  std::printf("returns random: %d returns made, %d over-asks refused\n", accepted, refused);
  // Guards the generator: 12 rounds must yield at least 13 accepted returns, or the checks above
  // ran too seldom to mean much.
  EXPECT_GT(accepted, rounds);
}

}  // namespace
