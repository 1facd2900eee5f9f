#pragma once
// A core over a real database file with one store and a signed-in cashier, and plain
// statements that seed customers, sales and returns as the till and the cloud leave them.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace customertest {

using core::Json;

inline constexpr const char* kStore = "store-main";

// A sale row as the checkout or a pull leaves it.
struct Sale {
  std::string id;
  std::string customer;
  double total = 0;
  double paid = 0;
  std::string status = "completed";
  std::string method = "cash";
  std::string createdAt = "2026-12-01T10:00:00.000Z";
  Json transactionDate = nullptr;  // the creation time when left off
  std::string store = kStore;
  Json prescription = nullptr;
};

class CustomersTest : public coretest::CoreOnFile {
 protected:
  void SetUp() override {
    CoreOnFile::SetUp();
    ok("setCurrentUser", Json::array({"cashier-1"}));
  }

  void customer(const std::string& id, double balance = 0, double points = 0, const std::string& name = "",
                const char* store = kStore) {
    exec("INSERT INTO customers (id, first_name, outstanding_balance, loyalty_points, allergies, store_id, created_at) "
         "VALUES (?, ?, ?, ?, 'penicillin', ?, '2026-01-01T00:00:00.000Z')",
         Json::array({id, name.empty() ? id : name, balance, points, store}));
  }
  void sale(const Sale& s) {
    exec("INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, amount_paid, payment_status, "
         "payment_method, transaction_date, created_at, store_id, prescription_id) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({s.id, "TXN-" + s.id, s.customer.empty() ? Json() : Json(s.customer), s.total, s.total, s.paid,
                      s.status, s.method, s.transactionDate.is_null() ? Json(s.createdAt) : s.transactionDate,
                      s.createdAt, s.store, s.prescription}));
  }
  void refund(const std::string& id, const std::string& saleId, double amount, int deleted = 0) {
    exec("INSERT INTO returns (id, sale_id, user_id, total_refunded, created_at, store_id, _deleted) "
         "VALUES (?, ?, 'cashier-1', ?, '2026-12-02T10:00:00.000Z', ?, ?)",
         Json::array({id, saleId, amount, kStore, deleted}));
  }
  double balanceOf(const std::string& id) { return row("customers", id)["outstanding_balance"].get<double>(); }
  Json refusal(const std::string& op, const Json& args) {
    Json answer = call(op, args);
    EXPECT_TRUE(answer.contains("error")) << op << " was not refused: " << answer.dump();
    return answer;
  }
};

}  // namespace customertest
