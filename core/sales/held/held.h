#pragma once
// Held sales: a parked cart stored as one row of `held_transactions`, recalled against the
// current catalogue (product lines re-priced, vanished products dropped, agreed service prices
// kept) or discarded. Holding never touches stock, credit or loyalty.
#include "../../rpc/arguments.h"
#include "../../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::held {

inline constexpr const char* WALK_IN_CUSTOMER = "Walk-in Customer";

// The live held sales of the active store (every store when none is active), newest first.
Json getHeldTransactions(CallContext& context);
int64_t getHeldTransactionCount(CallContext& context);

struct HoldRequest {
  Json cart = Json::array();  // the cart's lines, checked, in cart order
  double discount = 0;
  std::string discountType = "fixed";
  bool rewardApplied = false;
  bool isResellerSale = false;
  std::optional<std::string> markupType;
  std::optional<std::string> customerId;

  static HoldRequest from(const ArgumentValue& request);
};

struct HoldAnswer {
  std::string id;
  // An applied reward is not held: a recalled sale would give its discount and keep the points.
  bool rewardDropped = false;
};
HoldAnswer holdTransaction(CallContext& context, const HoldRequest& request);

// {lines, discount, discountType, reseller, customerId, droppedCount, productPricesChanged,
// servicePricesChanged, inactiveServices}; the row is removed in the same transaction. An
// unreadable row fails the recall and stays.
Json recallHeldTransaction(CallContext& context, const std::string& id);

// Rebuilds held lines against the till's products and active services (both keyed by id).
struct RebuiltCart {
  Json lines = Json::array();
  int droppedCount = 0;
  bool productPricesChanged = false;
  bool servicePricesChanged = false;
  bool inactiveServices = false;
};
RebuiltCart rebuildHeldLines(const Json& heldLines, bool isResellerSale, const Json& productsById,
                             const Json& servicesById);

void discardHeldTransaction(CallContext& context, const std::string& id);

}  // namespace core::held
