#pragma once
// A core over a real database file with one store and a signed-in user, with helpers that
// create purchase orders through the core and read what receiving wrote.
#include "stock/stable_id.h"
#include "stock_fixture.h"

#include <string>

namespace procurementtest {

using core::Json;

class ProcurementTest : public stocktest::StockTest {
 protected:
  // A product selling at 100 with `unitsPerBulk` base units to the pack.
  void packedProduct(const std::string& id, double unitsPerBulk = 10) {
    product(id);
    exec("UPDATE products SET units_per_bulk = ? WHERE id = ?", Json::array({unitsPerBulk, id}));
  }
  static Json line(const std::string& product, double packs, double packCost, double unitsPerBulk = 10) {
    return Json{{"product_id", product}, {"bulk_quantity", packs}, {"unit_cost", packCost}, {"units_per_bulk", unitsPerBulk}};
  }
  std::string order(const Json& lines, const std::string& type = "standard", const Json& supplier = nullptr) {
    return ok("createPurchaseOrder", Json::array({supplier, "notes", lines, "unpaid", 0, nullptr, type})).get<std::string>();
  }
  // The order's live lines in the order they were written.
  std::vector<std::string> lineIds(const std::string& orderId) {
    std::vector<std::string> ids;
    for (const Json& row : rows("SELECT id FROM purchase_order_items WHERE po_id = ? AND _deleted = 0 ORDER BY rowid",
                                Json::array({orderId})))
      ids.push_back(row["id"].get<std::string>());
    return ids;
  }
  Json receive(const std::string& orderId, const Json& receiptLines = nullptr) {
    Json args = Json::array({orderId});
    if (!receiptLines.is_null()) args.push_back(receiptLines);
    return ok("receivePurchaseOrder", args);
  }
  // The order's default lot: its id's first group upper-cased.
  static std::string lotOf(const std::string& orderId) {
    std::string lot = orderId.substr(0, orderId.find('-'));
    for (char& c : lot) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return lot;
  }
  Json statusOf(const std::string& orderId) { return row("purchase_orders", orderId)["status"]; }
  static std::string batchIdFor(const std::string& lineId, int already) {
    return core::stock::deriveStableId(Json::array({"po_receipt_batch", lineId, already}));
  }
  static std::string movementIdFor(const std::string& lineId, int already) {
    return core::stock::deriveStableId(Json::array({"po_receipt_movement", lineId, already}));
  }
  // Every row a receipt can touch, for before-and-after comparisons.
  Json dump() {
    Json all = Json::object();
    for (const char* table : {"stock_batches", "stock_movements", "purchase_orders", "purchase_order_items", "products",
                              "sale_items", "_sync_queue", "audit_logs"})
      all[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    return all;
  }
};

}  // namespace procurementtest
