/*
 * Offers the reseller markup calculation and the redeeming of a commission as registry operations.
 * The calculation translates the page's field names into the column names the checkout rule reads;
 * redeeming parses a Redemption and passes it on.
 */
#include "operations.h"

#include "../../checkout/cart.h"
#include "reseller.h"

namespace core::reseller {

namespace {

// The till's markup rule over lines named as the page names them.
Json computeResellerAmountsOp(const Json& json) {
  Arguments args("computeResellerAmounts", json);
  Json lines = Json::array();
  for (const auto& entry : args.at(0).items()) {
    entry.object();
    // A missing price or quantity counts as 0 and the line still takes part.
    Json line{{"unit_price", entry.field("unitPrice").optionalNumber().value_or(0)},
              {"quantity", entry.field("quantity").optionalNumber().value_or(0)}};
    // The list price is left out when not given, rather than set to 0, so an unknown price stays
    // distinct from a free item.
    if (auto list = entry.field("listPrice").optionalNumber()) line["original_unit_price"] = *list;
    lines.push_back(std::move(line));
  }
  bool isResellerSale = args.at(1).optionalBoolean().value_or(false);
  std::optional<std::string> markupType = args.at(2).optionalText();
  double percentage = args.at(3).optionalNumber().value_or(0);
  auto amounts = checkout::computeResellerAmounts(lines, isResellerSale, markupType, percentage);
  return Json{{"resellerMarkup", amounts.resellerMarkup}, {"resellerCommissionAmount", amounts.resellerCommissionAmount}};
}

Json redeemResellerCommissionOp(CallContext& context, const Json& json) {
  return redeemResellerCommission(context, Redemption::from(Arguments("redeemResellerCommission", json).at(0)));
}

}  // namespace

void registerResellerOperations(Registry& registry) {
  // Registered as pure: its handler receives no call context, so it works from its arguments
  // alone.
  registry.addPure("computeResellerAmounts", computeResellerAmountsOp);
  registry.add("redeemResellerCommission", OperationKind::Write, redeemResellerCommissionOp);
}

}  // namespace core::reseller
