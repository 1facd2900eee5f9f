// Property: whatever mix of credit sales, split sales with a credit part, payments of any size
// (overpayments included) and partial refunds happens, each customer's balance equals the
// credit still open on their sales, never goes below 0, no sale is paid beyond its total, and
// a payment settles the oldest open sale first with the statuses the rule gives.
#include "customers_fixture.h"
#include "random_rounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

using core::Json;
using customertest::CustomersTest;

constexpr const char* kCustomers[] = {"c-0", "c-1"};

double cents(double value) { return std::round(value * 100) / 100; }

class CreditProperty : public CustomersTest {
 protected:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  std::string someCustomer() { return kCustomers[pick(0, 1)]; }
  double balanceOf(const std::string& customer) { return row("customers", customer)["outstanding_balance"].get<double>(); }

  // The sales a payment may settle, oldest first, as the payment itself orders them.
  Json settleable(const std::string& customer) {
    return rows("SELECT id, total_amount, amount_paid, payment_status, payment_method FROM sales WHERE customer_id = ? "
                "AND _deleted = 0 AND payment_status IN ('pending', 'partial', 'refunded', 'partially_refunded') "
                "AND (payment_status IN ('pending', 'partial') OR payment_method IN ('credit', 'mixed')) "
                "ORDER BY created_at, rowid",
                Json::array({customer}));
  }

  // A credit sale, or a split tender with a credit part, written as the checkout writes it.
  void sell(int step) {
    std::string customer = someCustomer();
    double total = pick(100, 200000) / 100.0;
    bool mixed = pick(0, 1) == 1 && total >= 0.02;
    double credit = mixed ? pick(1, static_cast<int>(std::lround(total * 100)) - 1) / 100.0 : total;
    Json sale{{"transaction_number", "TXN-" + std::to_string(step)},
              {"customer_id", customer},
              {"subtotal", total},
              {"total_amount", total},
              {"amount_paid", cents(total - credit)},
              {"payment_method", mixed ? "mixed" : "credit"},
              {"payment_status", mixed ? "partial" : "pending"}};
    if (mixed)
      sale["payment_details"] = Json{{"splits", Json::array({{{"method", "cash"}, {"amount", cents(total - credit)}},
                                                             {{"method", "credit"}, {"amount", credit}}})}}
                                    .dump();
    credits_[ok("insert", Json::array({"sales", sale}))] = credit / total;
    ok("update", Json::array({"customers", customer, {{"outstanding_balance", cents(balanceOf(customer) + credit)}}}));
  }

  // Part of a sale with open credit comes back: the balance falls by the credit share of the
  // refund and the unpaid part of the sale is marked paid by as much.
  void refundSome(int step) {
    std::string customer = someCustomer();
    std::vector<Json> open;
    for (const Json& s : settleable(customer))
      if (s["total_amount"].get<double>() - s["amount_paid"].get<double>() >= 0.01) open.push_back(s);
    if (open.empty()) return;
    const Json& sale = open[pick(0, static_cast<int>(open.size()) - 1)];
    std::string id = sale["id"];
    double unpaid = cents(sale["total_amount"].get<double>() - sale["amount_paid"].get<double>());
    double taken = pick(1, static_cast<int>(std::lround(unpaid * 100))) / 100.0;
    ok("insert", Json::array({"returns", {{"id", "ret-" + std::to_string(step)},
                                          {"sale_id", id},
                                          {"user_id", "cashier-1"},
                                          {"total_refunded", taken / credits_[id]}}}));
    ok("update", Json::array({"sales", id, {{"payment_status", "partially_refunded"},
                                           {"amount_paid", cents(sale["amount_paid"].get<double>() + taken)}}}));
    ok("update",
       Json::array({"customers", customer, {{"outstanding_balance", cents(std::max(0.0, balanceOf(customer) - taken))}}}));
  }

  void pay(int step) {
    std::string customer = someCustomer();
    Json before = settleable(customer);
    double owed = balanceOf(customer);
    // Anything from one cent to well beyond what is owed.
    double amount = pick(1, std::max(2, static_cast<int>(owed * 100 * 1.3) + 100)) / 100.0;
    double balance = ok("recordCustomerPayment", Json::array({customer, amount, "cash", nullptr})).get<double>();
    ASSERT_EQ(balance, owed - amount <= 0.01 ? 0 : cents(owed - amount)) << "step " << step;

    bool olderStillOpen = false;
    for (const Json& was : before) {
      Json now = row("sales", was["id"]);
      double total = now["total_amount"].get<double>();
      double paidBefore = was["amount_paid"].get<double>(), paidAfter = now["amount_paid"].get<double>();
      std::string status = was["payment_status"];
      if (paidAfter != paidBefore) {
        ASSERT_FALSE(olderStillOpen) << "step " << step << ": " << was["id"] << " settled before an older open sale";
        bool keepsRefund = status == "refunded" || status == "partially_refunded";
        ASSERT_EQ(now["payment_status"], keepsRefund ? status : (paidAfter >= total - 0.01 ? "completed" : "partial"))
            << "step " << step << " sale " << was["id"];
      } else {
        ASSERT_EQ(now["payment_status"], status) << "step " << step << " sale " << was["id"];
      }
      if (total - paidAfter > 0.005) olderStillOpen = true;
    }
  }

  void checkInvariants(int step) {
    for (const char* customer : kCustomers) {
      double open = 0;
      for (const Json& s : settleable(customer))
        open += std::max(0.0, s["total_amount"].get<double>() - s["amount_paid"].get<double>());
      double balance = balanceOf(customer);
      ASSERT_GE(balance, 0) << "step " << step;
      ASSERT_NEAR(balance, open, 0.01 + 1e-9) << "step " << step << " customer " << customer;
    }
    Json over = rows("SELECT id FROM sales WHERE amount_paid > total_amount + 1e-9");
    ASSERT_TRUE(over.empty()) << "step " << step << ": " << over.dump();
  }

  std::mt19937 engine_{coretest::randomSeed("CreditProperty")};
  std::map<std::string, double> credits_;  // each sale's credit share of its total
};

TEST_F(CreditProperty, BalancesFollowTheOpenCreditOfTheirSales) {
  for (const char* id : kCustomers) customer(id);
  const int steps = coretest::randomRounds(150);
  for (int step = 0; step < steps; ++step) {
    clock_.advance(1000);
    int what = pick(0, 99);
    if (what < 40) sell(step);
    else if (what < 55) refundSome(step);
    else pay(step);
    if (HasFatalFailure()) return;
    checkInvariants(step);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
