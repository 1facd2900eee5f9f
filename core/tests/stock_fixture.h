/*
 * Prepares stock situations for tests and drives the core through sales and receipts. Products,
 * batches and movements are seeded by plain SQL, so a seeded movement leaves its batch's quantity
 * alone, while sales and receipts go through the core's calls and do change it. A test usually
 * seeds a product first, then its batches, then sells or receives, and finally reads the stored
 * quantity and the movement log. Ids beginning with "in-" mark the seeded purchases, which
 * movementsOf leaves out so that a test sees what happened afterwards.
 */
#pragma once
// A core over a real database file with one store, and plain statements on the same file to
// seed catalogue rows and read what the core wrote.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace stocktest {

using core::Json;

inline constexpr const char* kStore = "store-main";
// The fixed day lets tests spell out names such as SALE-2026-12-16. A batch whose expiry falls on
// this day or earlier is not sellable.
inline constexpr const char* kToday = "2026-12-16";  // the date of ManualClock's start

class StockTest : public coretest::CoreOnFile {
 protected:
  // The base set-up runs first because the call after it needs a working core.
  void SetUp() override {
    CoreOnFile::SetUp();
    ok("setCurrentUser", Json::array({"cashier-1"}));
  }

  // Reads the stored quantity, not the sum of the movements. The two can differ, and several tests
  // rely on that.
  double quantityOf(const std::string& batch) { return row("stock_batches", batch)["quantity"].get<double>(); }

  // An empty name falls back to the id. The selling price is fixed at 100, which tests of price
  // changes count on.
  void product(const std::string& id, const std::string& name = "", const char* store = kStore) {
    exec("INSERT INTO products (id, name, selling_price, store_id) VALUES (?, ?, 100, ?)",
         Json::array({id, name.empty() ? id : name, store}));
  }
  // A batch seeded as a fixture would: its quantity explained by one purchase movement.
  void batch(const std::string& id, const std::string& product, double quantity, const Json& expiry = nullptr,
             const std::string& updated = "2026-01-01T00:00:00.000Z", int active = 1, double cost = 50) {
    // The updated argument fills both created_at and updated_at, so it sets a batch's age and
    // decides which one is the latest. The quantity is stored as given.
    exec("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, is_active, "
         "created_at, updated_at, store_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, product, "B-" + id, expiry, quantity, cost, active, updated, updated, kStore}));
    // A batch of 0 units gets no purchase movement, so its log starts empty. For the others the
    // movement only explains the stock and does not add to it.
    if (quantity > 0) movement("in-" + id, id, product, quantity, "purchase");
  }
  // The batch is a Json value so that null can be passed for a movement without one. The unit cost
  // is fixed at 50, and one date serves as both movement and creation time. A test that needs the
  // batch quantity to follow must update it itself.
  void movement(const std::string& id, const Json& batch, const std::string& product, double quantity,
                const std::string& type, const Json& referenceType = nullptr, const Json& referenceId = nullptr,
                const std::string& date = "2026-01-01T00:00:00.000Z") {
    exec("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
         "reference_type, reference_id, movement_date, created_at, store_id) VALUES (?, ?, ?, ?, ?, 50, ?, ?, ?, ?, ?)",
         Json::array({id, batch, product, type, quantity, referenceType, referenceId, date, date, kStore}));
  }
  // The stock_movements pull window of the store completed, as a finished pull leaves it.
  void completeMovementLog() {
    // The row stays until it is deleted, so a test that loops over cases has to remove it to get
    // back to an incomplete log.
    exec("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES (?, 'stock_movements', ?)",
         Json::array({kStore, "2026-12-01T00:00:00.000Z"}));
  }
  // Movements written with the same created_at are told apart by rowid, which keeps them in the
  // order they were written. Soft-deleted ones are left out.
  Json movementsOf(const std::string& product) {
    return rows("SELECT * FROM stock_movements WHERE product_id = ? AND id NOT LIKE 'in-%' AND _deleted = 0 "
                "ORDER BY created_at, rowid",
                Json::array({product}));
  }
  // Returns the id of the sale line. Price and list price are 100 and the subtotal follows the
  // quantity. The correlation id is built from the sale id, so the audit rows of one sale can be
  // found again.
  Json sale(const std::string& saleId, const std::string& product, double quantity, bool owed, double cost = 40) {
    return ok("recordSaleItemStock", Json::array({{{"saleId", saleId},
                                                   {"productId", product},
                                                   {"quantity", quantity},
                                                   {"unitPrice", 100},
                                                   {"listPrice", 100},
                                                   {"costPrice", cost},
                                                   {"subtotal", 100 * quantity},
                                                   {"cashierId", "cashier-1"},
                                                   {"correlationId", "corr-" + saleId},
                                                   {"recordShortfallAsOwed", owed}}}));
  }
  // A receipt as receiving writes it: a new batch, its purchase movement, then the settlement.
  double receive(const std::string& batchId, const std::string& product, double units, double cost,
                 const std::string& poItem = "po-item-1", int already = 0) {
    // The batch starts at 0 and the purchase movement raises it. Created with its units already in
    // place, it would hold stock that the movement then added to.
    ok("insert", Json::array({"stock_batches", {{"id", batchId}, {"product_id", product}, {"quantity", 0},
                                                {"cost_price", cost}, {"batch_number", "PO-" + batchId}}}));
    ok("insert", Json::array({"stock_movements", {{"product_id", product}, {"stock_batch_id", batchId},
                                                  {"movement_type", "purchase"}, {"quantity", units},
                                                  {"unit_cost", cost}, {"reference_type", "purchase_order"}}}));
    // Settlement comes last, as it takes the owed units out of the batch just filled. It returns
    // the number of units settled. The order line and the amount already received go into the
    // settlement's derived id, so separate receipts in one test need different values.
    return ok("settleBackordersOnReceipt", Json::array({{{"poItemId", poItem},
                                                         {"alreadyReceived", already},
                                                         {"productId", product},
                                                         {"batchId", batchId},
                                                         {"receivedUnits", units},
                                                         {"unitCost", cost},
                                                         {"purchaseOrderId", "po-1"},
                                                         {"performedBy", "cashier-1"}}}))
        .get<double>();
  }
};

}  // namespace stocktest
