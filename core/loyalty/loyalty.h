#pragma once
// The loyalty programme of a store: tiers and rewards, their one-time seeding, and the rules
// the checkout applies inside the sale's own transaction (points earned, points expired,
// whether a reward may be redeemed, and the balance and ledger rows a sale writes).
#include "../rpc/call_context.h"
#include "../util/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::loyalty {

inline constexpr int LOYALTY_POINTS_EXPIRY_MONTHS = 12;
inline constexpr double MIN_REDEMPTION_POINTS = 100;
inline constexpr double DEFAULT_EARN_RATE = 0.01;  // points per unit of currency: one point per 100

class LoyaltyRedemptionBelowMinimumError : public DomainError {
 public:
  explicit LoyaltyRedemptionBelowMinimumError(const std::string& sentence)
      : DomainError("LOYALTY_REDEMPTION_BELOW_MINIMUM", sentence) {}
};

class InsufficientLoyaltyPointsError : public DomainError {
 public:
  explicit InsufficientLoyaltyPointsError(
      const std::string& sentence = "Customer no longer has enough points for this reward")
      : DomainError("INSUFFICIENT_LOYALTY_POINTS", sentence) {}
};

// The active store's live tiers by minimum spend, and its live rewards (inactive included) by
// sort order, then cost.
Json getLoyaltyTiers(CallContext& context);
Json getLoyaltyRedemptionOptions(CallContext& context);
// {points, type, created_at} of the customer's live ledger rows, oldest first.
Json getCustomerLoyaltyLedger(CallContext& context, const std::string& customerId);

// Writes the default tiers and rewards once per store. Their ids derive from the store and the
// default, so two tills that seed before syncing write the same rows.
void ensureLoyaltyDefaultsSeeded(CallContext& context, const std::optional<std::string>& userId,
                                 const std::optional<std::string>& currencySymbol);

// The multiplier of the highest tier whose minimum spend `totalSpent` reaches; 1 with none.
double tierMultiplier(const Json& tiers, double totalSpent);

// floor(total × rate × tier multiplier), never below 0; 0 without a customer or with loyalty off.
double computeEarnedLoyaltyPoints(CallContext& context, const std::optional<std::string>& customerId, bool loyaltyOn,
                                  double saleTotal, std::optional<double> earnRate);

struct LedgerEntry {
  double points = 0;
  std::optional<std::string> createdAt;  // left off or unreadable: the row sorts last and never expires
};

// The points of `balance` earned before the cut-off `months` calendar months before now and not
// yet spent or written off, oldest lots consumed first.
double computeExpiredLoyaltyPoints(const std::vector<LedgerEntry>& ledger, double balance, int64_t nowMillis,
                                   int months = LOYALTY_POINTS_EXPIRY_MONTHS);

// Null when a reward of `pointsCost` may be redeemed from `unexpired` points, else why not.
std::optional<std::string> validateLoyaltyRedemption(double pointsCost, double unexpired);

struct Reward {
  std::string id;
  std::string label;
  double pointsCost = 0;
  double discountValue = 0;
};

// Writes off expired points, adds the earned ones and spends the reward's cost, with one ledger
// row each (expired, earned, redeemed). Runs inside the caller's transaction; a refused reward
// throws before anything is written.
void postSaleLoyalty(CallContext& context, const std::optional<std::string>& customerId, bool loyaltyOn, double earned,
                     const std::optional<Reward>& reward, const std::string& saleId,
                     const std::optional<std::string>& correlationId);

}  // namespace core::loyalty
