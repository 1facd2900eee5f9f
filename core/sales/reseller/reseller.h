#pragma once
// A reseller's commission after the sale: marking it paid out, or the markup kept by the store.
#include "../../rpc/arguments.h"
#include "../../rpc/call_context.h"

#include <string>

namespace core::reseller {

struct Redemption {
  std::string saleId;
  std::string claimType = "commission";  // commission or store_claim

  static Redemption from(const ArgumentValue& request);
};

// One transaction; answers the columns written. Allowed to administrators and to the sale's
// cashier; the signed-in user is recorded as the one who redeemed.
Json redeemResellerCommission(CallContext& context, const Redemption& redemption);

}  // namespace core::reseller
