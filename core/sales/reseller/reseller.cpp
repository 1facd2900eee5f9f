/*
 * Closes the commission of a reseller sale, either paid out or claimed by the store.
 * Redemption::from checks the request's shape first; redeemResellerCommission then checks the
 * user, the sale, the right to redeem and the sale's commission state, and only after that writes
 * to the sale row.
 */
#include "reseller.h"

#include "../../checkout/cart.h"
#include "../../db/writes.h"
#include "../../util/errors.h"
#include "../signed_in.h"

namespace core::reseller {

using checkout::numberOr;

Redemption Redemption::from(const ArgumentValue& value) {
  value.object();
  Redemption redemption;
  redemption.saleId = value.field("saleId").id();
  // Who redeems is the session's user; a user id given here is only checked for its type.
  value.field("userId").optionalId();
  redemption.claimType = value.field("claimType").optionalText().value_or("commission");
  // The value is stored on the sale and later compared by exact text, so no other spelling may
  // pass.
  if (redemption.claimType != "commission" && redemption.claimType != "store_claim")
    value.field("claimType").refuse("\"commission\" or \"store_claim\"");
  return redemption;
}

Json redeemResellerCommission(CallContext& context, const Redemption& redemption) {
  auto user = sales::requireSignedInUser(context, "Please sign in to redeem a commission.");
  Json rows = context.db().query("SELECT * FROM sales WHERE id = ? AND _deleted = 0", Json::array({redemption.saleId}));
  const auto& store = context.session().active_store_id;
  // A sale of another store gets the same answer as a missing one. The store is compared only when
  // one is active and the sale names one.
  if (rows.empty() || (store && rows[0]["store_id"].is_string() && rows[0]["store_id"].get<std::string>() != *store))
    throw DomainError("NOT_FOUND", "Sale not found");
  const Json& sale = rows[0];
  bool cashier = sale["user_id"].is_string() && sale["user_id"].get<std::string>() == user.id;
  if (!cashier && !user.holds("manage_staff"))
    throw DomainError("PERMISSION_DENIED", "Only an administrator or the cashier of this sale can redeem its commission.");
  if (numberOr(sale, "is_reseller_sale", 0) != 1)
    throw DomainError("NO_RESELLER_COMMISSION", "This sale has no reseller commission to redeem");
  // This flag makes redeeming a one-time step; a second call stops here before it can overwrite
  // the first amount, time and user.
  if (numberOr(sale, "reseller_commission_redeemed", 0) == 1)
    throw DomainError("COMMISSION_ALREADY_REDEEMED", "This commission has already been redeemed");

  bool storeClaim = redemption.claimType == "store_claim";
  // A store claim pays nobody, so a sale with 12.50 commission records 0 redeemed for a store
  // claim and 12.50 for a commission.
  Json changes{{"reseller_commission_redeemed", 1},
               {"reseller_commission_redeemed_amount", storeClaim ? 0.0 : numberOr(sale, "reseller_commission_amount", 0)},
               {"reseller_commission_claim_type", redemption.claimType},
               {"reseller_commission_redeemed_at", context.nowIso()},
               {"reseller_commission_redeemed_by", user.id}};
  db::WriteOptions options;
  options.action = "RESELLER_COMMISSION_REDEEMED";
  db::update(context, "sales", redemption.saleId, changes, options);
  return changes;
}

}  // namespace core::reseller
