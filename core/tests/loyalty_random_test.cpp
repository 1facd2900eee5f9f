// Property: whatever the ledger a customer starts with and whatever sales follow (points
// earned, rewards redeemed or refused, months passing), the balance never goes below 0, a
// sale writes off no more than the whole points of the balance, no lot is written off twice,
// and a refused reward leaves balance and ledger as they were.
#include "customers_fixture.h"
#include "random_rounds.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using core::Json;
using customertest::CustomersTest;

constexpr int64_t kDay = 86'400'000;

class PointsProperty : public CustomersTest {
 protected:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  double points(const std::string& customer) { return row("customers", customer)["loyalty_points"].get<double>(); }
  Json ledger(const std::string& customer) {
    return rows("SELECT points, created_at FROM loyalty_transactions WHERE customer_id = ? AND _deleted = 0 "
                "ORDER BY created_at, rowid",
                Json::array({customer}));
  }
  double expiredNow(const std::string& customer) {
    return ok("computeExpiredLoyaltyPoints",
              Json::array({ledger(customer), points(customer), core::isoFromMillis(*clock_.now)}))
        .get<double>();
  }

  // Up to 30 months of history: lots earned, points spent, and a balance that may have drifted
  // from the ledger (rows still to arrive from another till).
  void history(const std::string& customer) {
    double sum = 0;
    for (int n = pick(0, 12); n > 0; --n) {
      double p = pick(0, 3) == 0 ? -pick(1, 200) : pick(1, 400);
      sum += p;
      exec("INSERT INTO loyalty_transactions (id, customer_id, points, type, created_at, store_id) VALUES (?, ?, ?, ?, ?, ?)",
           Json::array({customer + "-h" + std::to_string(n), customer, p, p > 0 ? "earned" : "redeemed",
                        core::isoFromMillis(*clock_.now - static_cast<int64_t>(pick(1, 900)) * kDay), kStore}));
    }
    exec("UPDATE customers SET loyalty_points = ? WHERE id = ?", Json::array({std::max(0.0, sum + pick(-50, 50)), customer}));
  }

  void post(const std::string& customer, int step) {
    double before = points(customer);
    int rowsBefore = static_cast<int>(ledger(customer).size());
    double expired = expiredNow(customer);
    ASSERT_LE(expired, std::floor(before)) << "step " << step;
    double earned = pick(0, 3) == 0 ? 0 : pick(1, 300);
    Json reward = nullptr;
    double cost = 0;
    if (pick(0, 2) == 0) {
      cost = pick(0, 8) == 0 ? pick(1, 99) : pick(100, 700);
      reward = Json{{"id", "r"}, {"label", "Reward"}, {"pointsCost", cost}, {"discountValue", 100}};
    }
    Json answer = call("postSaleLoyalty", Json::array({customer, true, earned, reward, "sale-" + std::to_string(step), nullptr}));
    double unexpired = std::max(0.0, before - expired);
    if (answer.contains("error")) {
      bool belowMinimum = cost < 100;
      ASSERT_EQ(answer["code"], belowMinimum ? "LOYALTY_REDEMPTION_BELOW_MINIMUM" : "INSUFFICIENT_LOYALTY_POINTS")
          << "step " << step;
      ASSERT_TRUE(belowMinimum || unexpired < cost) << "step " << step;
      ASSERT_EQ(points(customer), before) << "step " << step;
      ASSERT_EQ(static_cast<int>(ledger(customer).size()), rowsBefore) << "step " << step;
      return;
    }
    ASSERT_FALSE(!reward.is_null() && (cost < 100 || unexpired < cost)) << "step " << step << " redeemed beyond the rule";
    double after = points(customer);
    ASSERT_GE(after, 0) << "step " << step;
    if (earned == 0 && reward.is_null()) {
      // Nothing to post: nothing is written, not even an expiry.
      ASSERT_EQ(after, before) << "step " << step;
      ASSERT_EQ(static_cast<int>(ledger(customer).size()), rowsBefore) << "step " << step;
      return;
    }
    ASSERT_EQ(after, std::max(0.0, unexpired + earned - cost)) << "step " << step;
    Json written = rows("SELECT points FROM loyalty_transactions WHERE transaction_id = ? AND type = 'expired'",
                        Json::array({"sale-" + std::to_string(step)}));
    double writtenOff = written.empty() ? 0 : -written[0]["points"].get<double>();
    ASSERT_EQ(writtenOff, expired) << "step " << step;
    // Posting again at the same instant finds nothing left to write off, unless the balance
    // held fewer points than the old lots (then what it could not cover stays in the ledger).
    if (expired < std::floor(before)) ASSERT_EQ(expiredNow(customer), 0) << "step " << step;
  }

  std::mt19937 engine_{coretest::randomSeed("PointsProperty")};
};

TEST_F(PointsProperty, BalancesStayWholeAndExpiryIsWrittenOnce) {
  const char* customers[] = {"c-0", "c-1", "c-2"};
  for (const char* id : customers) {
    customer(id);
    history(id);
  }
  const int steps = coretest::randomRounds(150);
  for (int step = 0; step < steps; ++step) {
    clock_.advance(static_cast<int64_t>(pick(0, 60)) * kDay + pick(0, 86'399'999));
    post(customers[pick(0, 2)], step);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
