#pragma once
// Sales made through the real checkout, then returned: helpers that build a return request and
// a snapshot of every table a return may touch.
#include "checkout_fixture.h"

#include <string>

namespace returnstest {

using core::Json;

class ReturnsTest : public checkouttest::CheckoutTest {
 protected:
  // The sale's lines in line order, with their product.
  Json saleLines(const std::string& saleId) {
    return rows("SELECT * FROM sale_items WHERE sale_id = ? ORDER BY created_at, id", Json::array({saleId}));
  }
  Json saleServices(const std::string& saleId) {
    return rows("SELECT * FROM sale_services WHERE sale_id = ? ORDER BY created_at, id", Json::array({saleId}));
  }
  // The id of the sale's line of `product`.
  std::string lineOf(const std::string& saleId, const std::string& product) {
    Json found = rows("SELECT id FROM sale_items WHERE sale_id = ? AND product_id = ? ORDER BY created_at, id",
                      Json::array({saleId, product}));
    return found.empty() ? "" : found[0]["id"].get<std::string>();
  }
  std::string serviceOf(const std::string& saleId, const std::string& service) {
    Json found = rows("SELECT id FROM sale_services WHERE sale_id = ? AND service_id = ?", Json::array({saleId, service}));
    return found.empty() ? "" : found[0]["id"].get<std::string>();
  }
  static Json item(const std::string& saleItemId, double quantity, double discards = 0, const Json& reason = nullptr) {
    Json entry{{"saleItemId", saleItemId}, {"returnQuantity", quantity}, {"discardQuantity", discards}};
    if (!reason.is_null()) entry["discardReason"] = reason;
    return entry;
  }
  static Json service(const std::string& saleServiceId, double quantity, const Json& reason = nullptr) {
    return Json{{"saleServiceId", saleServiceId}, {"quantity", quantity}, {"reason", reason}};
  }
  static Json ask(const Json& items, const Json& services = Json::array(), const std::string& reason = "") {
    return Json{{"items", items}, {"services", services}, {"reason", reason}};
  }
  Json returnSale(const std::string& saleId, const Json& request) {
    return ok("processReturn", Json::array({saleId, request}));
  }
  Json preview(const std::string& saleId, const Json& request) {
    return ok("previewReturn", Json::array({saleId, request}));
  }
  double batchQuantity(const std::string& id) { return row("stock_batches", id)["quantity"].get<double>(); }
  // Every table a return may touch, queue and audit included.
  Json returnSnapshot() {
    Json all = snapshot();
    for (const char* table : {"returns", "return_items", "return_services"})
      all[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    return all;
  }
};

}  // namespace returnstest
