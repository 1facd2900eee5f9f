// Random orders received in random pieces, with retries, refused receipts and sales of stock
// not yet delivered in between: the ledger and the orders must stay consistent throughout.
#include "procurement_fixture.h"
#include "random_rounds.h"

#include <random>

namespace {

using core::Json;
using procurementtest::ProcurementTest;

// Judges random receipts by comparing the tables with one another, with no model of the expected
// stock. A round creates products and one order, then takes six steps, either a sale or a receipt,
// and checkInvariants runs after each. state() is taken just before a receipt so that a refused
// one can be shown to have written nothing. Products, orders and sales stay in the database from
// round to round, so the last check goes over the orders of earlier rounds again.
class ProcurementRandom : public ProcurementTest {
 protected:
  Json state() {
    Json all = Json::object();
    for (const char* table : {"stock_batches", "stock_movements", "purchase_orders", "purchase_order_items", "products"})
      all[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    return all;
  }

  void checkInvariants(const std::vector<std::string>& orders, const std::vector<std::string>& sales, const std::string& when) {
    SCOPED_TRACE(when);
    for (const std::string& po : orders) {
      bool outstanding = false;
      for (const Json& item : rows("SELECT i.*, p.units_per_bulk AS upb FROM purchase_order_items i JOIN products p "
                                   "ON p.id = i.product_id WHERE i.po_id = ? AND i._deleted = 0",
                                   Json::array({po}))) {
        std::string lineId = item["id"].get<std::string>();
        double received = item["quantity_received"].get<double>();
        EXPECT_LE(received, item["bulk_quantity"].get<double>());
        if (received < item["bulk_quantity"].get<double>()) outstanding = true;
        // Follow the chain of receipts: each one's ids are seeded with the packs before it.
        double packs = 0;
        // With 3 and then 4 packs received, the movement seeded 0 leads to seed 3, that one to
        // seed 7, and nothing is found there, so packs ends at 7. The guard ends the loop if a
        // movement of zero units keeps packs on the same seed.
        for (int guard = 0; guard < 100; ++guard) {
          Json movement = row("stock_movements", movementIdFor(lineId, static_cast<int>(packs)));
          if (movement.is_null()) break;
          EXPECT_FALSE(row("stock_batches", batchIdFor(lineId, static_cast<int>(packs))).is_null());
          packs += movement["quantity"].get<double>() / item["upb"].get<double>();
        }
        EXPECT_EQ(packs, received) << "line " << lineId;
      }
      EXPECT_EQ(statusOf(po) == "received", !outstanding) << "order " << po;
    }
    // Settlements count as movements too: a batch that took in 12 units and settled 5 must hold 7.
    // Batches without a purchase movement, like the zero ones seeded by the test, are left out.
    Json drift = rows(
        "SELECT b.id, b.quantity, coalesce((SELECT sum(m.quantity) FROM stock_movements m WHERE m.stock_batch_id = b.id "
        "AND m._deleted = 0), 0) AS moved FROM stock_batches b WHERE b.quantity <> moved AND b.id IN "
        "(SELECT stock_batch_id FROM stock_movements WHERE reference_type = 'purchase_order')");
    EXPECT_TRUE(drift.empty()) << drift.dump();
    // Ids are derived, so a repeated receipt that wrote the same row twice would show here as two
    // queued inserts for one record.
    EXPECT_TRUE(rows("SELECT record_id FROM _sync_queue WHERE operation = 'INSERT' AND table_name IN "
                     "('stock_batches', 'stock_movements') GROUP BY record_id HAVING count(*) > 1")
                    .empty());
    for (const std::string& sale : sales) {
      Json reconciliation = ok("getSaleStockReconciliation", Json::array({sale}));
      EXPECT_LE(reconciliation["settled"].get<double>(), reconciliation["originallyOwed"].get<double>()) << sale;
    }
  }
};

TEST_F(ProcurementRandom, ReceiptsKeepOrdersAndLedgerConsistent) {
  std::mt19937 random(coretest::randomSeed("ProcurementRandom"));
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int rounds = coretest::randomRounds(12);
  std::vector<std::string> orders, sales;
  int saleCount = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> products;
    Json lines = Json::array();
    for (int n = pick(1, 3), i = 0; i < n; ++i) {
      std::string product = "r" + std::to_string(round) + "-" + std::to_string(i);
      int upb = pick(1, 6);
      packedProduct(product, upb);
      batch("empty-" + product, product, 0);
      products.push_back(product);
      lines.push_back(line(product, pick(1, 8), pick(0, 50), upb));
    }
    std::string po = order(lines);
    orders.push_back(po);
    auto ids = lineIds(po);
    for (int step = 0; step < 6; ++step) {
      int action = pick(0, 9);
      if (action < 2) {  // a sale of stock the shop does not hold yet
        std::string saleId = "sale-" + std::to_string(++saleCount);
        sale(saleId, products[pick(0, static_cast<int>(products.size()) - 1)], pick(1, 5), true);
        sales.push_back(saleId);
        clock_.advance(10);
      } else {
        Json receipt = Json::array();
        bool poisoned = action == 2;  // an expiry that is not a calendar day somewhere
        for (const std::string& id : ids) {
          if (pick(0, 4) == 0) continue;  // no receipt line: everything outstanding
          Json entry{{"po_item_id", id}};
          // A quarter of the entries ask for zero or less and half for 1 to 12, which can exceed
          // the 8 packs a line may order. The rest give no quantity.
          int kind = pick(0, 3);
          if (kind == 0) entry["quantity"] = pick(-2, 0);
          else if (kind < 3) entry["quantity"] = pick(1, 12);
          if (pick(0, 2) == 0) entry["selling_price"] = pick(0, 200);
          receipt.push_back(entry);
        }
        if (poisoned) {
          Json entry{{"po_item_id", ids[pick(0, static_cast<int>(ids.size()) - 1)]}, {"expiry_date", "2027-13-01"}};
          receipt.push_back(entry);
          // The chosen line may already have an entry, so the bad date goes on both and the
          // outcome does not depend on which one is read.
          for (Json& other : receipt)
            if (other["po_item_id"] == entry["po_item_id"]) other["expiry_date"] = "2027-13-01";
        }
        Json before = state();
        Json answer = call("receivePurchaseOrder", Json::array({po, receipt}));
        if (answer.contains("error")) {
          // The check runs one way: an error needs a poisoned receipt, but a poisoned receipt may
          // also be accepted.
          EXPECT_TRUE(poisoned) << answer.dump();
          EXPECT_EQ(answer["code"], "INVALID_EXPIRY_DATE");
          EXPECT_EQ(state(), before) << "a refused receipt changed the database";
        } else if (pick(0, 3) == 0) {
          // The answer is ignored because a repeat can rightly take more stock: 3 of 10 packs sent
          // twice gives 6. Only the invariants judge the result.
          call("receivePurchaseOrder", Json::array({po, receipt}));  // the same receipt sent again
        }
        clock_.advance(10);
      }
      checkInvariants({po}, sales, "round " + std::to_string(round) + " step " + std::to_string(step));
    }
  }
  checkInvariants(orders, sales, "end");
}

}  // namespace
