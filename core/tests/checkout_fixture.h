/*
 * Runs a real core over a database whose connections are wrapped, so a test can make one chosen
 * write fail and count the commits. SetUp opens the file through the base class, then reopen swaps
 * in a core over the faulty back end, whose connections share one WriteFaults with the test. The
 * seeding helpers insert rows directly, line and request build a payment that is valid by default,
 * and pay or refused sends it. Taking a snapshot before and after a call shows whether a refused
 * sale left anything behind.
 */
#pragma once
// A till with a signed-in administrator, a catalogue with batches, customers, a reward and a
// prescription, over a real database file; the core's back end can be made to fail its k-th
// write and counts commits, so a sale's atomicity can be checked write by write.
#include "test_support.h"
#include "util/errors.h"
#include "util/js_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace checkouttest {

using core::Json;

// SetUp updates this store's row and does not insert it, so the id must match a store the database
// already has.
inline constexpr const char* kStore = "store-main";

// What the faulty back end shares with the test.
struct WriteFaults {
  int failAt = 0;  // the write (INSERT, UPDATE or DELETE) that fails; 0 never
  // Counts attempts, the failing one included, and runs on until a test sets it back to 0. Reset
  // it before arming failAt, or the count starts too far along.
  int writes = 0;
  // Raised after the inner COMMIT has returned, so a commit that throws is not counted.
  int commits = 0;
};

// Forwards to the connection it owns and steps in only on execute. The faults are shared, so the
// test can change them while the core holds the connection.
class FaultyConnection : public core::db::Connection {
 public:
  FaultyConnection(std::unique_ptr<core::db::Connection> inner, std::shared_ptr<WriteFaults> faults)
      : inner_(std::move(inner)), faults_(std::move(faults)) {}
  core::db::ExecResult execute(const std::string& sql, const Json& values) override {
    // The verb ends at the first space or newline; with neither, as in a bare COMMIT, substr takes
    // the whole text. A statement has to start with its verb to be recognised.
    std::string verb = sql.substr(0, sql.find_first_of(" \n"));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (verb == "INSERT" || verb == "UPDATE" || verb == "DELETE") {
      // Counting before comparing makes the first write number 1, so a failAt of 0 matches
      // nothing. The throw comes before the inner call, so the failed write does not reach the
      // database, and later writes pass again.
      if (++faults_->writes == faults_->failAt) throw core::DatabaseError("injected write failure");
    }
    auto result = inner_->execute(sql, values);
    if (verb == "COMMIT") ++faults_->commits;
    return result;
  }
  Json select(const std::string& sql, const Json& values) override { return inner_->select(sql, values); }

 private:
  std::unique_ptr<core::db::Connection> inner_;
  std::shared_ptr<WriteFaults> faults_;
};

class FaultyBackend : public core::db::Backend {
 public:
  FaultyBackend(std::unique_ptr<core::db::Backend> inner, std::shared_ptr<WriteFaults> faults)
      : inner_(std::move(inner)), faults_(std::move(faults)) {}
  // Connections share the same counters, so the write count runs on across them.
  std::unique_ptr<core::db::Connection> acquire() override {
    return std::make_unique<FaultyConnection>(inner_->acquire(), faults_);
  }

 private:
  std::unique_ptr<core::db::Backend> inner_;
  std::shared_ptr<WriteFaults> faults_;
};

class CheckoutTest : public coretest::CoreOnFile {
 protected:
  // reopen signs in admin-1 before its row is inserted below. That works because setCurrentUser
  // takes an unknown id; it is the payment that looks for the user.
  void SetUp() override {
    CoreOnFile::SetUp();
    reopen(clock_.environment());
    exec("UPDATE stores SET vat_percentage = 0, loyalty_points_per_currency = 0.01 WHERE id = ?", Json::array({kStore}));
    user("admin-1", "admin", "Ada", "Obi");
    user("staff-1", "sales_staff", "Sam", "");
    user("auditor-1", "auditor", "", "");
  }

  // The core again over the same file, through the faulty back end, with `environment`.
  void reopen(const core::Environment& environment) {
    // Without this the new core would be built while the old one still had the same file open,
    // since the assignment destroys the old one last.
    core_.reset();
    core_ = std::make_unique<core::Core>(
        std::make_unique<FaultyBackend>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)), faults_), environment);
    ok("initDatabase", Json::array());
    ok("setActiveStoreId", Json::array({kStore}));
    ok("setCurrentUser", Json::array({"admin-1"}));
  }

  void user(const std::string& id, const std::string& role, const std::string& first, const std::string& last) {
    exec("INSERT INTO users (id, first_name, last_name, username, role, store_id) VALUES (?, ?, ?, ?, ?, ?)",
         Json::array({id, first, last, "user-" + id, role, kStore}));
  }
  // A column name cannot be bound as a parameter, so it is joined into the SQL; pass the plain
  // name of a column of stores.
  void setting(const std::string& column, const Json& value) {
    exec("UPDATE stores SET " + column + " = ? WHERE id = ?", Json::array({value, kStore}));
  }
  // With a stock of 0 the product gets no batch at all, as opposed to an empty one.
  void product(const std::string& id, double price, double stock, const std::string& name = "") {
    exec("INSERT INTO products (id, name, selling_price, store_id) VALUES (?, ?, ?, ?)",
         Json::array({id, name.empty() ? "Product " + id : name, price, kStore}));
    if (stock > 0) batch("b-" + id, id, stock, "2027-06-01");
  }
  // Writes a purchase movement of the same quantity beside the batch. Without it the ledger would
  // not explain the batch, and the integrity checks would report it.
  void batch(const std::string& id, const std::string& product, double quantity, const Json& expiry) {
    exec("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, is_active, "
         "created_at, updated_at, store_id) VALUES (?, ?, ?, ?, ?, 40, 1, '2026-01-01T00:00:00.000Z', "
         "'2026-01-01T00:00:00.000Z', ?)",
         Json::array({id, product, "B-" + id, expiry, quantity, kStore}));
    exec("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
         "movement_date, created_at, store_id) VALUES (?, ?, ?, 'purchase', ?, 40, '2026-01-01T00:00:00.000Z', "
         "'2026-01-01T00:00:00.000Z', ?)",
         Json::array({"in-" + id, id, product, quantity, kStore}));
  }
  void customer(const std::string& id, double balance = 0, double points = 0) {
    exec("INSERT INTO customers (id, first_name, last_name, phone, outstanding_balance, loyalty_points, store_id, "
         "created_at) VALUES (?, ?, 'Customer', '0801', ?, ?, ?, '2026-01-01T00:00:00.000Z')",
         Json::array({id, "Cust " + id, balance, points, kStore}));
  }
  void reward(const std::string& id, double cost, double value, int active = 1, const char* store = kStore) {
    exec("INSERT INTO loyalty_redemption_options (id, label, points_cost, discount_value, is_active, store_id) "
         "VALUES (?, ?, ?, ?, ?, ?)",
         Json::array({id, "Reward " + id, cost, value, active, store}));
  }
  // A product line as the page's cart holds it.
  static Json line(const std::string& id, double quantity, double price, double listPrice = -1) {
    double list = listPrice < 0 ? price : listPrice;
    return Json{{"id", id},
                {"name", "Product " + id},
                {"unit_price", price},
                {"stock", 10},
                {"cost_price", 40},
                {"quantity", quantity},
                {"original_unit_price", list},
                {"subtotal", price * quantity}};
  }
  static Json serviceLine(const std::string& id, double quantity, double price) {
    return Json{{"id", id},           {"name", "Service " + id}, {"unit_price", price}, {"original_unit_price", price},
                {"quantity", quantity}, {"subtotal", price * quantity}, {"item_type", "service"}};
  }
  // A complete cash request without discount or customer; tests override single fields. The total
  // is the caller's and must equal what the core works out, and a null tendered pays exactly that,
  // as text.
  static Json request(const Json& cart, double total, const std::string& method = "cash", const Json& tendered = nullptr) {
    return Json{{"cart", cart},
                {"discount", 0},
                {"discountType", "fixed"},
                {"redeemedOption", nullptr},
                {"isResellerSale", false},
                {"markupType", nullptr},
                {"customerId", nullptr},
                {"prescriptionId", nullptr},
                {"isRefill", false},
                {"paymentMethod", method},
                {"amountPaid", tendered.is_null() ? Json(core::jsNumber(total)) : tendered},
                {"selectedAccountId", ""},
                {"paymentSplits", Json::array()},
                {"saleNote", ""},
                {"total", total}};
  }
  Json pay(const Json& req) { return ok("handlePayment", Json::array({req})); }
  // Returns the whole answer, not just the result, so the caller can check both code and sentence.
  Json refused(const Json& req) {
    Json answer = call("handlePayment", Json::array({req}));
    EXPECT_TRUE(answer.contains("error")) << "not refused: " << answer.dump();
    return answer;
  }
  // Every table a sale may touch, queue and audit included.
  Json snapshot() {
    // Reads full rows in rowid order, so two snapshots are equal only if no row was added, removed
    // or changed. Settings live in stores, which is left out, so they may change between
    // snapshots.
    Json all = Json::object();
    for (const char* table : {"sales", "sale_items", "sale_item_batches", "sale_services", "stock_movements",
                              "stock_batches", "customers", "loyalty_transactions", "prescriptions",
                              "prescription_items", "_sync_queue", "audit_logs"})
      all[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    return all;
  }

  std::shared_ptr<WriteFaults> faults_ = std::make_shared<WriteFaults>();
};

}  // namespace checkouttest
