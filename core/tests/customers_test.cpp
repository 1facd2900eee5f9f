// The customer directory and credit: spending net of returns, the transaction list's windows,
// retention figures, payments settling the oldest open sales, and the refusals that keep a
// debt from being raised by a payment or erased by a deletion.
#include "customers_fixture.h"
#include "sales/fragments.h"
#include "util/time.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using customertest::CustomersTest;
using customertest::Sale;

// Seeds rows that would each skew a figure if a filter were missing. Ada's s1 carries two live
// returns and nets 1000 - 150 = 850, and s2 adds 200 for 1050. The visit count of 2 shows that the
// second return does not count s1 twice. The list runs by first name, so a leaked "Aaron"
// (deleted) or "Al" (another store) would shift the indexes below.
TEST_F(CustomersTest, CustomersCarryNetSpentVisitsAndLastVisitWithReturnsCountedPerSale) {
  customer("c-ada", 0, 0, "Ada");
  customer("c-bo", 0, 0, "Bo");
  customer("c-cy", 0, 0, "Cy");
  customer("c-gone", 0, 0, "Aaron");
  exec("UPDATE customers SET _deleted = 1 WHERE id = 'c-gone'");
  customer("c-other", 0, 0, "Al", "store-other");
  sale({.id = "s1", .customer = "c-ada", .total = 1000, .paid = 1000, .createdAt = "2026-12-01T10:00:00.000Z"});
  refund("r1", "s1", 100);
  refund("r2", "s1", 50);
  // A deleted return takes nothing off: counting it would leave Ada at 550 instead of 1050.
  refund("r3", "s1", 500, /*deleted=*/1);
  sale({.id = "s2", .customer = "c-ada", .total = 200, .paid = 200, .createdAt = "2026-12-03T10:00:00.000Z"});
  sale({.id = "s3", .customer = "c-bo", .total = 300, .paid = 300});
  refund("r4", "s3", 300);
  // Ada's own sale, but rung up in another store. It stays out of her total, her visits and her
  // last visit while store-main is active.
  sale({.id = "s-other", .customer = "c-ada", .total = 999, .paid = 999, .store = "store-other"});

  Json list = ok("getCustomers", Json::array());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["first_name"], "Ada");
  EXPECT_EQ(list[0]["allergies"], "penicillin");  // every column of the row is kept
  EXPECT_DOUBLE_EQ(list[0]["total_spent"].get<double>(), 1050);
  EXPECT_EQ(list[0]["visit_count"], 2);
  EXPECT_EQ(list[0]["last_visit"], "2026-12-03T10:00:00.000Z");
  EXPECT_EQ(list[1]["first_name"], "Bo");
  EXPECT_DOUBLE_EQ(list[1]["total_spent"].get<double>(), 0);  // the only sale came back whole
  EXPECT_EQ(list[2]["first_name"], "Cy");
  EXPECT_EQ(list[2]["visit_count"], 0);
  EXPECT_TRUE(list[2]["last_visit"].is_null());
  // The single-customer figure must agree with the list's column, and an id without a customer
  // answers 0 rather than an error.
  EXPECT_DOUBLE_EQ(ok("getCustomerTotalSpent", Json::array({"c-ada"})).get<double>(), 1050);
  EXPECT_DOUBLE_EQ(ok("getCustomerTotalSpent", Json::array({"c-bo"})).get<double>(), 0);
  EXPECT_DOUBLE_EQ(ok("getCustomerTotalSpent", Json::array({"c-nobody"})).get<double>(), 0);
}

// Compares reads of the same table that filter differently: the picker keeps to live customers of
// the active store, the lookup by id crosses stores, and the balance read still answers for a
// deleted customer.
TEST_F(CustomersTest, PickerAndByIdReadsFillGapsAndKeepTheirOwnFilters) {
  exec("INSERT INTO customers (id, first_name, store_id) VALUES ('c-bare', 'Bare', ?)", Json::array({kStore}));
  // The columns are set to NULL explicitly so that the picker has real gaps to fill, whatever
  // defaults the insert left in them.
  exec("UPDATE customers SET loyalty_points = NULL, outstanding_balance = NULL WHERE id = 'c-bare'");
  customer("c-elsewhere", 40, 7, "Else", "store-other");
  customer("c-deleted", 12, 3);
  exec("UPDATE customers SET _deleted = 1 WHERE id = 'c-deleted'");

  Json picker = ok("getAllCustomers", Json::array());
  ASSERT_EQ(picker.size(), 1u);
  // Comparing the whole object pins the set of fields as well as the values: missing text comes
  // back as "" and missing numbers as 0.
  EXPECT_EQ(picker[0], (Json{{"id", "c-bare"}, {"first_name", "Bare"}, {"last_name", ""}, {"phone", ""},
                              {"loyalty_points", 0}, {"outstanding_balance", 0}}));
  // By id: any store; a deleted customer is gone for the directory but not for the balance reads.
  EXPECT_EQ(ok("getCustomerById", Json::array({"c-elsewhere"}))["outstanding_balance"], 40.0);
  EXPECT_TRUE(ok("getCustomerById", Json::array({"c-deleted"})).is_null());
  // The balance and loyalty reads answer an array of rows, so an unknown id gives an empty array
  // where the lookup by id gives null.
  EXPECT_EQ(ok("getCustomerBalance", Json::array({"c-deleted"})), (Json::array({{{"id", "c-deleted"}, {"balance", 12.0}}})));
  EXPECT_EQ(ok("getCustomerLoyaltyPoints", Json::array({"c-elsewhere"})),
            (Json::array({{{"id", "c-elsewhere"}, {"loyalty_points", 7}}})));
  EXPECT_EQ(ok("getCustomerBalance", Json::array({"c-nobody"})), Json::array());
}

// A sale is placed in the window by its transaction date, newest first. "spaced" was created on 1
// December but transacted on the 12th, so it sorts ahead of "recent" and falls inside the five-day
// window, which starts on the 11th.
TEST_F(CustomersTest, TransactionsListCustomerSalesInTheirWindowWhateverTheStoredTimeForm) {
  customer("c-ada", 0, 0, "Ada");
  // The clock stands at 2026-12-16T07:25:40.123Z.
  sale({.id = "recent", .customer = "c-ada", .total = 10, .createdAt = "2026-12-10T09:00:00.000Z"});
  sale({.id = "spaced", .customer = "c-ada", .total = 20, .createdAt = "2026-12-01T09:00:00.000Z",
        .transactionDate = "2026-12-12 08:00:00"});
  sale({.id = "old", .customer = "c-ada", .total = 30, .createdAt = "2026-10-01T09:00:00.000Z"});
  // Has no customer, so it must not show up in any case, although its date of 11 December lies
  // inside several of the windows.
  sale({.id = "walk-in", .total = 40, .createdAt = "2026-12-11T09:00:00.000Z"});
  // The product is deleted before the read, and its name must still appear in item_names.
  exec("INSERT INTO products (id, name, store_id, _deleted) VALUES ('p-1', 'Aspirin', ?, 1)", Json::array({kStore}));
  exec("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price, created_at, store_id) "
       "VALUES ('li-1', 'recent', 'p-1', 2, 5, 10, '2026-12-10T09:00:00.000Z', ?)", Json::array({kStore}));
  exec("INSERT INTO sale_services (id, sale_id, service_name, quantity, created_at, store_id) "
       "VALUES ('sv-1', 'recent', 'Injection', 3, '2026-12-10T09:00:00.000Z', ?)", Json::array({kStore}));

  // Keeps the order of the answer, so the comparisons below check sorting as well as membership.
  auto ids = [](const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["id"]);
    return out;
  };
  struct Case {
    Json options;
    std::vector<std::string> expected;
  };
  // Both ends of a range are whole days: "to" 2026-12-10 still includes "recent", sold at 09:00
  // that day. In the last case a sinceDays of 1 on its own would match nothing, so getting
  // "recent" shows that the range decided.
  const Case cases[] = {
      {Json::object(), {"spaced", "recent", "old"}},
      {nullptr, {"spaced", "recent", "old"}},
      {{{"sinceDays", 30}}, {"spaced", "recent"}},
      {{{"sinceDays", 5}}, {"spaced"}},
      {{{"from", "2026-12-12"}}, {"spaced"}},
      {{{"to", "2026-12-10"}}, {"recent", "old"}},
      {{{"from", "2026-12-01"}, {"to", "2026-12-11"}, {"sinceDays", 1}}, {"recent"}},  // a range wins
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids(ok("getCustomerTransactions", Json::array({c.options}))), c.expected) << c.options.dump();

  Json recent = ok("getCustomerTransactions", Json::array({{{"from", "2026-12-10"}, {"to", "2026-12-10"}}}))[0];
  EXPECT_EQ(recent["first_name"], "Ada");
  // One product line of 2 units and one service line of 3 units make 2 lines; counting units would
  // give 5.
  EXPECT_EQ(recent["item_count"], 2);  // lines, not units
  EXPECT_EQ(recent["item_names"], "Aspirin||Injection");
  EXPECT_EQ(refusal("getCustomerTransactions", Json::array({{{"sinceDays", "many"}}}))["code"], "INVALID_ARGUMENT");
}

// Runs the shared SQL fragments directly in a query that names the sales row s. The price
// adjustment fragment brings its own column names, price_markup_total and price_cut_total, which
// is why it has no AS here.
TEST_F(CustomersTest, SaleFragmentsCountUnitsLinesNamesAndPriceAdjustments) {
  sale({.id = "s1", .total = 100});
  exec("INSERT INTO products (id, name, store_id) VALUES ('p-1', 'Aspirin', ?), ('p-2', 'Bandage', ?)",
       Json::array({kStore, kStore}));
  // Line a is cut by (100 - 95) * 2 = 10 and line c raised by (110 - 100) * 4 = 40. The line
  // marked deleted below would add 99 * 9 = 891 to the cuts if it were counted.
  exec("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, list_price, total_price, created_at) VALUES "
       "('a', 's1', 'p-2', 2, 95, 100, 190, '2026-12-01T10:00:00.000Z'), "
       "('b', 's1', 'p-1', 1, 100.004, 100, 100, '2026-12-01T10:00:01.000Z'), "
       "('c', 's1', 'p-1', 4, 110, 100, 440, '2026-12-01T10:00:02.000Z'), "
       "('gone', 's1', 'p-1', 9, 1, 100, 9, '2026-12-01T10:00:03.000Z')");
  exec("UPDATE sale_items SET _deleted = 1 WHERE id = 'gone'");
  // Created before all the product lines, so its last place in the names shows that the kind of
  // line decides before time does.
  exec("INSERT INTO sale_services (id, sale_id, service_name, quantity, created_at) VALUES "
       "('sv', 's1', 'Fitting', 3, '2026-12-01T09:00:00.000Z')");
  Json r = rows(std::string("SELECT ") + core::sales::SALE_UNIT_COUNT_SQL + " AS units, " +
                core::sales::SALE_LINE_COUNT_SQL + " AS line_count, " + core::sales::SALE_LINE_NAMES_SQL + " AS names, " +
                core::sales::PRICE_ADJUSTMENT_COLUMNS_SQL + " FROM sales s WHERE s.id = 's1'")[0];
  // Units are 2 + 1 + 4 from the live products plus 3 from the service.
  EXPECT_EQ(r["units"], 10);
  EXPECT_EQ(r["line_count"], 4);
  EXPECT_EQ(r["names"], "Bandage||Aspirin||Aspirin||Fitting");  // products first, then services
  EXPECT_DOUBLE_EQ(r["price_markup_total"].get<double>(), 40);  // 0.004 above list counts for nothing
  EXPECT_DOUBLE_EQ(r["price_cut_total"].get<double>(), 10);
}

// The deleted sale is the newest of the three, so dropping the _deleted filter would answer
// "voided" rather than "second". A prescription without a sale gives null, not an error.
TEST_F(CustomersTest, SaleForPrescriptionIsTheNewestLiveOne) {
  sale({.id = "first", .total = 5, .createdAt = "2026-12-01T10:00:00.000Z", .prescription = "rx-1"});
  sale({.id = "second", .total = 5, .createdAt = "2026-12-05T10:00:00.000Z", .prescription = "rx-1"});
  sale({.id = "voided", .total = 5, .createdAt = "2026-12-09T10:00:00.000Z", .prescription = "rx-1"});
  exec("UPDATE sales SET _deleted = 1 WHERE id = 'voided'");
  EXPECT_EQ(ok("getSaleForPrescription", Json::array({"rx-1"}))["id"], "second");
  EXPECT_TRUE(ok("getSaleForPrescription", Json::array({"rx-none"})).is_null());
}

// The window reaches back to 16 November, leaving a1, a2 and b1. One of the two buyers came more
// than once, hence 50 percent, and 3 sales over 2 buyers make 1.5 visits. Net values are 100, 300
// - 100 and 200, so the average is 500 / 3.
TEST_F(CustomersTest, RetentionCountsBuyersOfTheLastThirtyDays) {
  customer("c-a");
  customer("c-b");
  sale({.id = "a1", .customer = "c-a", .total = 100, .createdAt = "2026-12-10T10:00:00.000Z"});
  sale({.id = "a2", .customer = "c-a", .total = 300, .createdAt = "2026-12-11T10:00:00.000Z"});
  refund("ra2", "a2", 100);
  sale({.id = "b1", .customer = "c-b", .total = 200, .createdAt = "2026-12-01T10:00:00.000Z"});
  // Lies outside the window. Counting it would make c-b a repeat buyer and lift the rate to 100.
  sale({.id = "b-old", .customer = "c-b", .total = 900, .createdAt = "2026-11-01T10:00:00.000Z"});
  // A walk-in sale belongs to no buyer and stays out of the average too, which it would raise from
  // 500 / 3 to 350.
  sale({.id = "walk-in", .total = 900, .createdAt = "2026-12-12T10:00:00.000Z"});
  Json metrics = ok("getCustomerRetentionMetrics", Json::array());
  EXPECT_DOUBLE_EQ(metrics["retentionRate"].get<double>(), 50);
  EXPECT_DOUBLE_EQ(metrics["avgVisits"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(metrics["avgTransactionValue"].get<double>(), 500.0 / 3);
}

// With no buyers and no sales each ratio has a zero divisor, and the answer must still be plain
// zeros.
TEST_F(CustomersTest, RetentionOfAStoreWithoutSalesIsAllZero) {
  EXPECT_EQ(ok("getCustomerRetentionMetrics", Json::array()),
            (Json{{"retentionRate", 0}, {"avgVisits", 0}, {"avgTransactionValue", 0}}));
}

// What one sale must look like after the payment: the amount paid so far and its status.
struct SettledSale {
  std::string id;
  double paid;
  std::string status;
};

// Each case seeds one customer with a balance and some sales, records one payment, then checks the
// returned balance, the stored balance and each sale. Sales without an explicit creation time get
// the fixture's 1 December, which makes them newer than the November rows in the last case.
TEST_F(CustomersTest, PaymentsSettleOpenSalesOldestFirst) {
  struct Case {
    const char* name;
    double balance;
    std::vector<Sale> sales;
    double amount;
    double expectedBalance;
    std::vector<SettledSale> expected;
  };
  // In the last case s1 takes 50 of the 500 and the rest finds nothing to settle. The older
  // s-cash-refund is passed over although 90 looks unpaid, because a refunded sale takes payments
  // just when it was sold on credit or mixed. s-over has nothing open, so its pending status
  // stays.
  const std::vector<Case> cases = {
      {"a half cent left over is no debt", 1000.005,
       {{.id = "s1", .total = 1000.005, .paid = 0, .status = "pending", .method = "credit"}}, 1000, 0,
       {{"s1", 1000, "completed"}}},
      {"two credit sales of 600 and a payment of 800", 1200,
       {{.id = "s-old", .total = 600, .status = "pending", .method = "credit", .createdAt = "2026-12-01T10:00:00.000Z"},
        {.id = "s-new", .total = 600, .status = "pending", .method = "credit", .createdAt = "2026-12-02T10:00:00.000Z"}},
       800, 400, {{"s-old", 600, "completed"}, {"s-new", 200, "partial"}}},
      {"a refunded credit sale keeps its status", 300,
       {{.id = "s1", .total = 500, .paid = 100, .status = "refunded", .method = "credit"}}, 250, 50,
       {{"s1", 350, "refunded"}}},
      {"a payment beyond the open sales lowers the balance only, never below 0", 150,
       {{.id = "s1", .total = 100, .paid = 50, .status = "partial", .method = "mixed"},
        {.id = "s-paid", .total = 80, .paid = 80, .status = "completed", .method = "credit",
         .createdAt = "2026-11-01T10:00:00.000Z"},
        {.id = "s-cash-refund", .total = 90, .paid = 0, .status = "partially_refunded", .method = "cash",
         .createdAt = "2026-11-02T10:00:00.000Z"},
        {.id = "s-over", .total = 70, .paid = 70, .status = "pending", .method = "credit",
         .createdAt = "2026-11-03T10:00:00.000Z"}},
       500, 0,
       {{"s1", 100, "completed"}, {"s-paid", 80, "completed"}, {"s-cash-refund", 0, "partially_refunded"},
        {"s-over", 70, "pending"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse the ids c-1 and s1, so both tables are emptied first. The payments table is left
    // to grow, because the checks after the loop read one row per case.
    exec("DELETE FROM sales");
    exec("DELETE FROM customers");
    customer("c-1", c.balance);
    // Taken by value because the cases are const and the customer id is filled in here.
    for (Sale s : c.sales) {
      s.customer = "c-1";
      sale(s);
    }
    EXPECT_DOUBLE_EQ(ok("recordCustomerPayment", Json::array({"c-1", c.amount, "cash", ""})).get<double>(),
                     c.expectedBalance);
    EXPECT_DOUBLE_EQ(balanceOf("c-1"), c.expectedBalance);
    for (const auto& e : c.expected) {
      Json stored = row("sales", e.id);
      EXPECT_DOUBLE_EQ(stored["amount_paid"].get<double>(), e.paid) << e.id;
      EXPECT_EQ(stored["payment_status"], e.status) << e.id;
    }
  }
  // Empty notes are stored as NULL, and the payment date is the test clock's current instant,
  // which stands still throughout this test.
  Json payments = rows("SELECT customer_id, amount, payment_method, notes, payment_date, store_id FROM customer_payments");
  ASSERT_EQ(payments.size(), 4u);
  EXPECT_TRUE(payments[0]["notes"].is_null());
  EXPECT_EQ(payments[0]["payment_date"], core::isoFromMillis(*clock_.now));
  EXPECT_EQ(payments[0]["store_id"], kStore);
}

// A number that is zero or negative is refused as an amount, while text or null is refused as an
// argument. Accepting -200 would raise the debt from 500 to 700.
TEST_F(CustomersTest, PaymentRefusalsWriteNothing) {
  customer("c-1", 500);
  customer("c-deleted", 500);
  exec("UPDATE customers SET _deleted = 1 WHERE id = 'c-deleted'");
  sale({.id = "s1", .customer = "c-1", .total = 500, .status = "pending", .method = "credit"});
  struct Case {
    Json args;
    const char* code;
  };
  const Case cases[] = {
      {Json::array({"c-1", 0, "cash", nullptr}), "INVALID_PAYMENT_AMOUNT"},
      {Json::array({"c-1", -200, "cash", nullptr}), "INVALID_PAYMENT_AMOUNT"},
      {Json::array({"c-1", "200", "cash", nullptr}), "INVALID_ARGUMENT"},
      {Json::array({"c-1", nullptr, "cash", nullptr}), "INVALID_ARGUMENT"},
      {Json::array({"c-missing", 100, "cash", nullptr}), "CUSTOMER_NOT_FOUND"},
      {Json::array({"c-deleted", 100, "cash", nullptr}), "CUSTOMER_NOT_FOUND"},
  };
  for (const auto& c : cases) {
    Json answer = refusal("recordCustomerPayment", c.args);
    EXPECT_EQ(answer["code"], c.code) << c.args.dump();
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  // A refusal must leave every table it could touch as it was, the sync queue included. That queue
  // starts empty because the seeds are plain statements that do not queue anything.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM customer_payments")[0]["n"], 0);
  EXPECT_DOUBLE_EQ(balanceOf("c-1"), 500);
  EXPECT_DOUBLE_EQ(row("sales", "s1")["amount_paid"].get<double>(), 0);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"], 0);
}

// The same delete is refused while 250 is owed and accepted once the payment has brought the
// balance to 0. Deletion marks the customer's row rather than removing it.
TEST_F(CustomersTest, ADebtorCannotBeDeletedUntilSettled) {
  customer("c-1", 250);
  sale({.id = "s1", .customer = "c-1", .total = 250, .status = "pending", .method = "credit"});
  EXPECT_EQ(refusal("deleteCustomer", Json::array({"c-1"}))["code"], "CUSTOMER_HAS_BALANCE");
  EXPECT_EQ(row("customers", "c-1")["_deleted"], 0);
  ok("recordCustomerPayment", Json::array({"c-1", 250, "transfer", "settled"}));
  ok("deleteCustomer", Json::array({"c-1"}));
  EXPECT_EQ(row("customers", "c-1")["_deleted"], 1);
  EXPECT_EQ(row("sales", "s1")["_deleted"], 0);  // past sales stay on record
}

}  // namespace
