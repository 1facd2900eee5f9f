// What customer payments store, byte for byte: every row of every table they change (queue
// and audit included, in write order) and every answer, with the clock and the id source held
// fixed, against a recorded file. Settling many open sales is tuned for speed; this proves
// the tuning changed nothing a peer or a report reads.
//
// To record the file again after a deliberate change of what is stored, run the test with
// CUSTOMER_PAYMENT_GOLDEN_OUT set to the file to write, and review the difference.
#include "customers_fixture.h"
#include "golden_support.h"

namespace {

using core::Json;
using customertest::CustomersTest;
using customertest::Sale;

class CustomerPaymentGolden : public CustomersTest {
 protected:
  Json everything() { return coretest::everyTable(folder_ / "tavimor.db"); }
  void queued(const std::string& table, const std::string& record, const std::string& operation, const std::string& payload) {
    exec("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count) "
         "VALUES (?, ?, ?, ?, '2026-12-01T09:00:00.000Z', 0)",
         Json::array({table, record, operation, payload}));
  }
};

TEST_F(CustomerPaymentGolden, PaymentsAcrossOpenSalesStoreExactlyTheRecordedRows) {
  core_.reset();
  core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)),
                                       coretest::seededEnvironment(clock_));
  ok("initDatabase", Json::array());
  ok("setActiveStoreId", Json::array({customertest::kStore}));
  ok("setCurrentUser", Json::array({"cashier-1"}));
  exec("INSERT INTO stores (id, name) VALUES ('store-other', 'Other')");
  customer("c1", 1250.75);
  customer("c2", 40);
  customer("c-other", 30, 0, "", "store-other");
  const Sale sales[] = {
      {.id = "a-pending", .total = 120.5, .status = "pending", .method = "credit", .createdAt = "2026-10-01T10:00:00.000Z"},
      {.id = "b-partial", .total = 300, .paid = 100.25, .status = "partial", .method = "mixed",
       .createdAt = "2026-10-02T10:00:00.000Z"},
      // Refunded credit keeps its status while it is paid down.
      {.id = "c-refunded", .total = 80, .paid = 10, .status = "refunded", .method = "credit",
       .createdAt = "2026-10-03T10:00:00.000Z"},
      // A cash sale partly refunded owes nothing: never settled.
      {.id = "d-cash-refund", .total = 90, .status = "partially_refunded", .method = "cash",
       .createdAt = "2026-09-01T10:00:00.000Z"},
      {.id = "e-completed", .total = 70, .paid = 70, .status = "completed", .method = "credit",
       .createdAt = "2026-09-02T10:00:00.000Z"},
      {.id = "f-deleted", .total = 60, .status = "pending", .method = "credit", .createdAt = "2026-09-03T10:00:00.000Z"},
      {.id = "g-other-store", .total = 55, .status = "pending", .method = "credit",
       .createdAt = "2026-09-04T10:00:00.000Z", .store = "store-other"},
      // Overpaid already: skipped without using up the amount.
      {.id = "h-overpaid", .total = 50, .paid = 60, .status = "pending", .method = "credit",
       .createdAt = "2026-10-04T10:00:00.000Z"},
      {.id = "i-part-refunded", .total = 200.333, .status = "partially_refunded", .method = "mixed",
       .createdAt = "2026-10-05T10:00:00.000Z"},
      // Two sales of one instant settle in storage order.
      {.id = "k-same-time", .total = 150, .status = "pending", .method = "credit", .createdAt = "2026-10-06T10:00:00.000Z"},
      {.id = "j-same-time", .total = 99.99, .status = "pending", .method = "credit", .createdAt = "2026-10-06T10:00:00.000Z"},
      {.id = "l-latest", .total = 250.5, .paid = 0.5, .status = "partial", .method = "credit",
       .createdAt = "2026-11-01T10:00:00.000Z"},
  };
  for (Sale s : sales) {
    s.customer = "c1";
    sale(s);
  }
  exec("UPDATE sales SET _deleted = 1 WHERE id = 'f-deleted'");
  exec("UPDATE sales SET _version = 4, _synced = 1 WHERE id = 'b-partial'");
  // Changes still waiting for push: an update merges into the one queued update of its row,
  // and is queued apart from a queued insert.
  queued("sales", "b-partial", "UPDATE", R"({"notes":"called","_version":4,"updated_at":"2026-12-01T09:00:00.000Z"})");
  queued("sales", "a-pending", "INSERT", R"({"id":"a-pending","total_amount":120.5})");
  queued("customers", "c1", "UPDATE", R"({"phone":"0800 1","_version":1})");
  Json before = everything();

  struct Payment {
    const char* customer;
    Json amount;
    Json method;
    Json notes;
  };
  const Payment payments[] = {
      // Settles the oldest, then part of the next.
      {"c1", 250.1, "cash", "first instalment"},
      // Ends part-way through a refunded sale whose paid amount rounds to cents.
      {"c1", 100.333, "card", ""},
      // Beyond every open sale: the rest only lowers the balance to 0.
      {"c1", 2000, "transfer", nullptr},
      // Nothing open: only the balance moves.
      {"c2", 15.5, nullptr, "no sales"},
      // Refused: nothing written.
      {"c-other", 10, "cash", nullptr},
  };
  Json answers = Json::array();
  for (const Payment& p : payments) {
    clock_.advance(61'000);
    answers.push_back(call("recordCustomerPayment", Json::array({p.customer, p.amount, p.method, p.notes})));
  }
  coretest::expectRecorded(answers, coretest::changedRows(before, everything()), "customer_payment_golden.json",
                           "CUSTOMER_PAYMENT_GOLDEN_OUT");
}

}  // namespace
