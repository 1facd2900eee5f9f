/*
 * Seeds rows by direct SQL instead of through the core's operations, so a test chooses the exact
 * stored state and then judges what the core's reads make of it. The helpers check no references:
 * a sale, its lines and its returns belong together only through the ids the test passes. Local
 * days depend on the process's time zone, which the fixture holds at UTC and a test may override
 * with a nested ScopedZone; nested zones must end in reverse order, since each puts back the one
 * it found.
 */
#pragma once
// A core over a real database file with one store, and plain statements that seed sales, lines,
// returns and expenses as the till and the cloud leave them (instants in either stored form).
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace recordstest {

using core::Json;

// The store of every row the helpers write; only a SaleRow can name another.
inline constexpr const char* kStore = "store-main";

// The process's time zone for one scope; the till's local days follow it.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* saved = std::getenv("TZ");
    // Keeps an unset TZ apart from an empty one, so the destructor can restore either. The text is
    // copied before setenv, which may invalidate the pointer.
    had_ = saved != nullptr;
    if (had_) previous_ = saved;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new value.
    tzset();
  }
  ~ScopedZone() {
    if (had_) setenv("TZ", previous_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string previous_;
};

// Meant for designated initialisers, which must follow the order of the fields here.
struct SaleRow {
  std::string id;
  double total = 0;
  std::string method = "cash";
  Json details = nullptr;  // stored as given: text, or null
  std::string at = "2026-04-21T10:00:00.000Z";  // created_at and transaction_date
  double tax = 0;
  Json customer = nullptr;
  Json user = nullptr;
  std::string status = "completed";
  std::string store = kStore;
};

class RecordsTest : public coretest::CoreOnFile {
 protected:
  // As a member it is in force before SetUp and until after TearDown.
  ScopedZone utc_{"UTC"};  // days are local: every test names its zone

  // The total is also stored as the subtotal, and the tax is not added to either. The transaction
  // number is "TXN-" plus the id.
  void sale(const SaleRow& s) {
    exec("INSERT INTO sales (id, transaction_number, customer_id, user_id, subtotal, tax_amount, total_amount, "
         "payment_method, payment_details, payment_status, transaction_date, created_at, store_id) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({s.id, "TXN-" + s.id, s.customer, s.user, s.total, s.tax, s.total, s.method, s.details, s.status,
                      s.at, s.at, s.store}));
  }
  void product(const std::string& id, const std::string& name, int deleted = 0) {
    exec("INSERT INTO products (id, name, store_id, _deleted) VALUES (?, ?, ?, ?)", Json::array({id, name, kStore, deleted}));
  }
  void line(const std::string& id, const std::string& saleId, const std::string& productId, double quantity,
            double unitPrice, Json costPrice = 0, Json listPrice = nullptr, const std::string& at = "2026-04-21T10:00:00.000Z") {
    exec("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, list_price, cost_price, total_price, "
         "created_at, store_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, saleId, productId, quantity, unitPrice, listPrice, costPrice, unitPrice * quantity, at, kStore}));
  }
  // The amount stands by itself and is not derived from returnedUnits. An empty reason is stored
  // as null.
  void refund(const std::string& id, const std::string& saleId, double amount, const std::string& at = "2026-04-21T12:00:00.000Z",
              const std::string& reason = "") {
    exec("INSERT INTO returns (id, sale_id, user_id, reason, total_refunded, created_at, store_id) VALUES (?, ?, 'u', ?, ?, ?, ?)",
         Json::array({id, saleId, reason.empty() ? Json() : Json(reason), amount, at, kStore}));
  }
  void returnedUnits(const std::string& id, const std::string& returnId, const std::string& productId, double quantity) {
    exec("INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal, created_at, store_id) "
         "VALUES (?, ?, ?, ?, 0, 0, '2026-04-21T12:00:00.000Z', ?)",
         Json::array({id, returnId, productId, quantity, kStore}));
  }
  // created_at is fixed, so only the given date places the expense in time.
  void expense(const std::string& id, double amount, const std::string& date, Json coversMonths = nullptr,
               Json method = "Cash", const std::string& category = "Rent", Json user = "u-1") {
    exec("INSERT INTO expenses (id, user_id, category, description, amount, date, payment_method, covers_months, "
         "store_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '2026-01-01T00:00:00.000Z')",
         Json::array({id, user, category, "about " + id, amount, date, method, coversMonths, kStore}));
  }
  // Hands back the answer so that the caller can check its code.
  Json refusal(const std::string& op, const Json& args) {
    Json answer = call(op, args);
    EXPECT_TRUE(answer.contains("error")) << op << " was not refused: " << answer.dump();
    return answer;
  }
};

}  // namespace recordstest
