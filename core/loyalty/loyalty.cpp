/*
 * Works out the loyalty points a sale earns, how many of a customer's points have expired and
 * whether a reward can be redeemed, and posts the outcome. postSaleLoyalty takes points already
 * computed, replays the customer's ledger to find the expired ones, checks the reward against the
 * rest, then writes the new balance and a ledger row for each change. The stored balance and the
 * ledger must therefore change together. Separately, ensureLoyaltyDefaultsSeeded gives a store its
 * starting tiers and rewards once, marked by a timestamp on the store row.
 */
#include "loyalty.h"

#include "../customers/customers.h"
#include "../db/database.h"
#include "../db/store_filter.h"
#include "../db/writes.h"
#include "../stock/stable_id.h"
#include "../util/calendar.h"
#include "../util/js_json.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace core::loyalty {

namespace {

double numberOr(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

// The name also feeds the row's derived id, so renaming a default gives it a different id.
struct DefaultTier {
  const char* name;
  double minSpend;
  double multiplier;
  std::vector<const char*> benefits;
  const char* color;
};

const std::vector<DefaultTier>& defaultTiers() {
  static const std::vector<DefaultTier> tiers = {
      {"Bronze", 0, 1, {"Basic rewards", "Birthday discount 5%"}, "bg-amber-600"},
      {"Silver", 100000, 1.5, {"Enhanced rewards", "Birthday discount 10%", "Priority support"}, "bg-gray-400"},
      {"Gold", 300000, 2, {"Premium rewards", "Birthday discount 15%", "Exclusive offers"}, "bg-yellow-500"},
      {"Platinum", 500000, 3, {"VIP rewards", "Birthday discount 20%", "Personal specialist", "Early access"},
       "bg-purple-600"},
  };
  return tiers;
}

struct DefaultReward {
  const char* key;  // names the default whatever currency symbol its label carries
  std::string label;
  double pointsCost;
  double discountValue;
  std::string description;
  const char* icon;
};

// Built on each call because the labels carry the symbol: "$" gives "$500 Discount". The keys stay
// the same for any symbol, and so do the ids derived from them.
std::vector<DefaultReward> defaultRewards(const std::string& symbol) {
  return {
      {"500-discount", symbol + "500 Discount", 500, 500, "Get " + symbol + "500 off your next purchase", "tag"},
      {"1000-discount", symbol + "1,000 Discount", 900, 1000, "Get " + symbol + "1,000 off your next purchase", "tag"},
      {"free-delivery", "Free Delivery", 200, 0, "Free delivery on your next order", "truck"},
  };
}

// Counts soft-deleted rows as well, unlike liveCount. The table name is pasted into the SQL, so it
// must be a fixed name from the code and never input.
bool rowExists(CallContext& context, const std::string& table, const std::string& id) {
  return !context.db().query("SELECT 1 FROM " + table + " WHERE id = ?", Json::array({id})).empty();
}

int64_t liveCount(CallContext& context, const std::string& table, const std::string& store) {
  return context.db()
      .query("SELECT count(*) AS n FROM " + table + " WHERE store_id = ? AND _deleted = 0", Json::array({store}))[0]["n"]
      .get<int64_t>();
}

}  // namespace

Json getLoyaltyTiers(CallContext& context) {
  std::string sql = "SELECT * FROM loyalty_tiers t WHERE t._deleted = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "t", sql, values);
  return context.db().query(sql + " ORDER BY t.min_spend ASC", values);
}

// Rows with is_active 0 are answered too; only deleted ones are left out.
Json getLoyaltyRedemptionOptions(CallContext& context) {
  std::string sql = "SELECT * FROM loyalty_redemption_options o WHERE o._deleted = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "o", sql, values);
  return context.db().query(sql + " ORDER BY o.sort_order ASC, o.points_cost ASC", values);
}

// Not limited to the active store. rowid settles equal times, which matters because
// postSaleLoyalty gives all rows of one sale the same created_at.
Json getCustomerLoyaltyLedger(CallContext& context, const std::string& customerId) {
  return context.db().query(
      "SELECT points, type, created_at FROM loyalty_transactions WHERE customer_id = ? AND _deleted = 0 "
      "ORDER BY created_at ASC, rowid ASC",
      Json::array({customerId}));
}

// Does nothing without an active store, without its row, or once the row is stamped. Tiers and
// rewards are checked separately, so a store with tiers of its own but no rewards still gets the
// default rewards.
void ensureLoyaltyDefaultsSeeded(CallContext& context, const std::optional<std::string>& userId,
                                 const std::optional<std::string>& currencySymbol) {
  const auto& active = context.session().active_store_id;
  if (!active) return;
  const std::string store = *active;
  Json stores = context.db().query("SELECT loyalty_defaults_seeded_at FROM stores WHERE id = ?", Json::array({store}));
  if (stores.empty()) return;
  const Json& seededAt = stores[0]["loyalty_defaults_seeded_at"];
  // Empty text counts as not yet seeded, just like NULL.
  if (!seededAt.is_null() && !(seededAt.is_string() && seededAt.get<std::string>().empty())) return;

  Json user = userId ? Json(*userId) : Json();
  if (liveCount(context, "loyalty_tiers", store) == 0) {
    int order = 0;
    for (const auto& tier : defaultTiers()) {
      // Built from the store, the table and the tier name alone, with no random part, so the
      // lookup below can recognise a default that is already there.
      std::string id = stock::deriveStableId(Json::array({store, "loyalty_tiers", tier.name}));
      Json benefits = Json::array();
      for (const char* benefit : tier.benefits) benefits.push_back(benefit);
      // A row this till already holds under the derived id (pulled, or deleted by the store)
      // is the same default and stays as it is.
      if (!rowExists(context, "loyalty_tiers", id))
        db::insert(context, "loyalty_tiers",
                   Json{{"id", id},
                        {"user_id", user},
                        {"store_id", store},
                        {"name", tier.name},
                        {"min_spend", tier.minSpend},
                        {"points_multiplier", tier.multiplier},
                        {"benefits", benefits.dump()},
                        {"color", tier.color},
                        {"sort_order", order}});
      // Moves on for a skipped default too, so Gold gets sort_order 2 whether or not Silver was
      // inserted.
      ++order;
    }
  }
  if (liveCount(context, "loyalty_redemption_options", store) == 0) {
    // Falls back to the naira sign when no symbol is given.
    std::string symbol = currencySymbol && !currencySymbol->empty() ? *currencySymbol : "\u20A6";
    int order = 0;
    for (const auto& reward : defaultRewards(symbol)) {
      std::string id = stock::deriveStableId(Json::array({store, "loyalty_redemption_options", reward.key}));
      if (!rowExists(context, "loyalty_redemption_options", id))
        db::insert(context, "loyalty_redemption_options",
                   Json{{"id", id},
                        {"user_id", user},
                        {"store_id", store},
                        {"label", reward.label},
                        {"points_cost", reward.pointsCost},
                        {"discount_value", reward.discountValue},
                        {"description", reward.description},
                        {"icon_key", reward.icon},
                        {"is_active", 1},
                        {"sort_order", order}});
      ++order;
    }
  }
  // Stamped even if nothing was inserted, so a store that later deletes all its tiers or rewards
  // does not get the defaults back.
  db::update(context, "stores", store, Json{{"loyalty_defaults_seeded_at", context.nowIso()}});
}

// Picks the tier with the highest min_spend that the total reaches, in whatever order the tiers
// come; the first wins a tie. With the defaults, 120000 spent reaches Bronze and Silver, so 1.5,
// and exactly 100000 reaches Silver as well. If no tier is reached the multiplier is 1.
double tierMultiplier(const Json& tiers, double totalSpent) {
  const Json* reached = nullptr;
  double reachedSpend = -std::numeric_limits<double>::infinity();
  for (const Json& tier : tiers) {
    double minSpend = numberOr(tier.value("min_spend", Json()), 0);
    if (minSpend <= totalSpent && minSpend > reachedSpend) {
      reached = &tier;
      reachedSpend = minSpend;
    }
  }
  if (!reached) return 1;
  double multiplier = numberOr(reached->value("points_multiplier", Json()), 1);
  return std::isfinite(multiplier) ? multiplier : 1;
}

double computeEarnedLoyaltyPoints(CallContext& context, const std::optional<std::string>& customerId, bool loyaltyOn,
                                  double saleTotal, std::optional<double> earnRate) {
  if (!customerId || customerId->empty() || !loyaltyOn) return 0;
  // Only a missing rate takes the default; a given 0 is kept and earns nothing.
  double rate = earnRate.value_or(DEFAULT_EARN_RATE);
  double multiplier = tierMultiplier(getLoyaltyTiers(context), customers::getCustomerTotalSpent(context, *customerId));
  // Rounded down once, after multiplying: 2550 at a rate of 0.01 and a multiplier of 1.5 is 38.25,
  // so 38 points.
  double points = std::floor(saleTotal * rate * multiplier);
  // A refund-sized total, a negative rate or a negative multiplier never takes points away here.
  return std::isfinite(points) && points > 0 ? points : 0;
}

// Replays the ledger first in, first out: each positive row opens a lot, each negative row uses up
// the oldest lots, and what is left in lots older than the cutoff has expired. With 300 earned
// long ago, 120 spent and 50 earned lately, the balance is 230 and 180 of it has expired.
double computeExpiredLoyaltyPoints(const std::vector<LedgerEntry>& ledger, double balance, int64_t nowMillis, int months) {
  // Written as !(balance > 0) so that a NaN balance also gives 0.
  if (ledger.empty() || !(balance > 0) || months <= 0) return 0;
  const int64_t cutoff = subtractLocalMonths(nowMillis, months);

  struct Row {
    double points;
    std::optional<int64_t> at;
  };
  std::vector<Row> rows;
  rows.reserve(ledger.size());
  for (const auto& entry : ledger)
    rows.push_back(Row{entry.points, entry.createdAt ? parseInstant(*entry.createdAt) : std::nullopt});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Puts rows without a readable time after all dated ones. The sort is stable, so rows with
    // equal times keep their ledger order.
    if (!a.at || !b.at) return a.at.has_value() && !b.at.has_value();
    return *a.at < *b.at;
  });

  struct Lot {
    double points;
    std::optional<int64_t> at;
  };
  std::deque<Lot> lots;
  for (const Row& row : rows) {
    if (row.points > 0) {
      lots.push_back(Lot{row.points, row.at});
      continue;
    }
    // Earlier "expired" rows are negative and pass through here too, which keeps the same points
    // from expiring twice. What exceeds the open lots is dropped and not charged to later
    // earnings.
    double owed = std::fabs(row.points);
    while (owed > 0 && !lots.empty()) {
      double used = std::min(owed, lots.front().points);
      lots.front().points -= used;
      owed -= used;
      if (lots.front().points <= 0) lots.pop_front();
    }
  }
  double old = 0;
  for (const Lot& lot : lots)
    if (lot.at && *lot.at < cutoff) old += lot.points;
  // Never more than the balance, which may hold less than the ledger's lots add up to.
  return std::max(0.0, std::min(std::floor(old), std::floor(balance)));
}

// Answers the reason for refusal, or nothing when the reward can be redeemed; a cost equal to the
// unexpired points is allowed. The "100" in the second message is plain text and has to follow
// MIN_REDEMPTION_POINTS by hand.
std::optional<std::string> validateLoyaltyRedemption(double pointsCost, double unexpired) {
  if (!(pointsCost > 0)) return "This reward has no points cost to redeem";
  if (pointsCost < MIN_REDEMPTION_POINTS) return "Rewards must cost at least 100 points to redeem";
  if (unexpired < pointsCost)
    return "Customer only has " + jsNumber(unexpired) + " unexpired points \u2014 this reward costs " + jsNumber(pointsCost);
  return std::nullopt;
}

void postSaleLoyalty(CallContext& context, const std::optional<std::string>& customerId, bool loyaltyOn, double earned,
                     const std::optional<Reward>& reward, const std::string& saleId,
                     const std::optional<std::string>& correlationId) {
  // Earned points are a whole count a balance can hold exactly; below 0 there is nothing to post.
  if (!std::isfinite(earned) || std::floor(earned) != earned || earned > static_cast<double>(db::kLargestExactWholeNumber))
    throw DomainError("INVALID_ARGUMENT", "The points earned must be a whole number from 0 to " +
                                              std::to_string(db::kLargestExactWholeNumber) + "; " + jsNumber(earned) +
                                              " cannot be posted.");
  // A negative whole number becomes 0 rather than an error, so a reward can still be redeemed on
  // such a sale. The check above runs first and applies even with loyalty off.
  if (earned < 0) earned = 0;
  if (!customerId || customerId->empty() || !loyaltyOn || (earned <= 0 && !reward)) return;
  Json customer = context.db().query("SELECT loyalty_points FROM customers WHERE id = ?", Json::array({*customerId}));
  if (customer.empty()) return;  // no customer row to credit: nothing to post
  double balance = numberOr(customer[0]["loyalty_points"], 0);

  std::vector<LedgerEntry> ledger;
  for (const Json& row : getCustomerLoyaltyLedger(context, *customerId))
    ledger.push_back(LedgerEntry{numberOr(row["points"], 0),
                                 row["created_at"].is_string() ? std::optional(row["created_at"].get<std::string>())
                                                               : std::nullopt});
  double expired = computeExpiredLoyaltyPoints(ledger, balance, context.nowMillis());
  double unexpired = std::max(0.0, balance - expired);

  double cost = 0;
  if (reward) {
    cost = reward->pointsCost;
    // Checked before the first write, so a refusal leaves nothing half posted. The points earned
    // by this sale are not in unexpired: with 50 unexpired and 80 earned, a reward of 100 is
    // refused.
    if (auto refusal = validateLoyaltyRedemption(cost, unexpired)) {
      // Tells the two refusals apart by the cost: no cost or one below the minimum gives the first
      // error, too few points the second.
      if (!(cost >= MIN_REDEMPTION_POINTS)) throw LoyaltyRedemptionBelowMinimumError(*refusal);
      throw InsufficientLoyaltyPointsError(*refusal);
    }
  }

  db::WriteOptions options;
  options.correlation_id = correlationId;
  // Writes the new balance as an absolute figure. A balance of 230 with 180 expired and 30 earned
  // becomes 80, matching ledger rows of -180 and +30.
  db::update(context, "customers", *customerId,
             Json{{"loyalty_points", std::max(0.0, unexpired + earned - cost)}}, options);
  // Read once so that all rows of the sale share one time; their insertion order then decides how
  // the next replay reads them.
  std::string now = context.nowIso();
  auto ledgerRow = [&](double points, const char* type) {
    db::insert(context, "loyalty_transactions",
               Json{{"customer_id", *customerId},
                    {"points", points},
                    {"type", type},
                    {"transaction_id", saleId},
                    {"created_at", now}},
               options);
  };
  // Writing the expiry to the ledger makes the next replay use up those old lots; without this row
  // they would be found expired again and taken off a second time.
  if (expired > 0) ledgerRow(-expired, "expired");
  if (earned > 0) ledgerRow(earned, "earned");
  if (reward) ledgerRow(-cost, "redeemed");
}

}  // namespace core::loyalty
