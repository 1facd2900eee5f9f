/*
 * Adapts the loyalty functions to the registry's call form. Handlers that take arguments wrap the
 * call's JSON in an Arguments reader, convert the values by position, run the loyalty function and
 * hand its result back as JSON. The only rules kept here are the defaults for values left out and
 * the limits on the months argument. Registration at the end ties each handler to its public name
 * and marks it as a read or a write.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "../util/calendar.h"
#include "loyalty.h"

namespace core::loyalty {

namespace {

Json getLoyaltyTiersOp(CallContext& context, const Json&) { return getLoyaltyTiers(context); }

Json getLoyaltyRedemptionOptionsOp(CallContext& context, const Json&) { return getLoyaltyRedemptionOptions(context); }

Json getCustomerLoyaltyLedgerOp(CallContext& context, const Json& json) {
  return getCustomerLoyaltyLedger(context, Arguments("getCustomerLoyaltyLedger", json).at(0).id());
}

Json ensureLoyaltyDefaultsSeededOp(CallContext& context, const Json& json) {
  Arguments args("ensureLoyaltyDefaultsSeeded", json);
  ensureLoyaltyDefaultsSeeded(context, args.at(0).optionalId(), args.at(1).optionalText());
  return nullptr;
}

// An omitted loyalty flag counts as off, so nothing is earned. An omitted rate stays empty instead
// of becoming 0, leaving the choice of a default to the called function.
Json computeEarnedLoyaltyPointsOp(CallContext& context, const Json& json) {
  Arguments args("computeEarnedLoyaltyPoints", json);
  return computeEarnedLoyaltyPoints(context, args.at(0).optionalId(), args.at(1).optionalBoolean().value_or(false),
                                    args.at(2).optionalNumber().value_or(0), args.at(3).optionalNumber());
}

Json computeExpiredLoyaltyPointsOp(CallContext& context, const Json& json) {
  Arguments args("computeExpiredLoyaltyPoints", json);
  std::vector<LedgerEntry> ledger;
  for (const auto& row : args.at(0).optionalItems()) {
    auto createdAt = row.field("created_at");
    // A created_at that is not text is dropped, not refused, so that lot stays in the ledger
    // without a date.
    ledger.push_back(LedgerEntry{row.field("points").optionalNumber().value_or(0),
                                 createdAt.isText() ? std::optional(createdAt.text()) : std::nullopt});
  }
  int64_t now = context.nowMillis();
  // A given instant replaces the context's clock, so expiry can be worked out for another moment.
  if (auto given = args.at(2).optionalText()) {
    auto parsed = parseInstant(*given);
    if (!parsed) args.at(2).refuse("an ISO-8601 instant");
    now = *parsed;
  }
  auto months = args.at(3).optionalInteger().value_or(LOYALTY_POINTS_EXPIRY_MONTHS);
  constexpr int64_t kLongestMonths = 120000;  // ten thousand years keeps the cut-off a real date
  if (months > kLongestMonths) args.at(3).refuse("a whole number of months up to 120000");
  // Both limits are applied before the cast to int: 120001 is refused and -3 becomes 0, so the
  // cast cannot change the value.
  if (months < 0) months = 0;  // no months: nothing has expired
  return computeExpiredLoyaltyPoints(ledger, args.at(1).optionalNumber().value_or(0), now, static_cast<int>(months));
}

Json validateLoyaltyRedemptionOp(CallContext&, const Json& json) {
  Arguments args("validateLoyaltyRedemption", json);
  auto refusal = validateLoyaltyRedemption(args.at(0).optionalNumber().value_or(0), args.at(1).optionalNumber().value_or(0));
  // Null means the redemption is allowed; a text is the reason it is not.
  return refusal ? Json(*refusal) : Json();
}

Json postSaleLoyaltyOp(CallContext& context, const Json& json) {
  Arguments args("postSaleLoyalty", json);
  std::optional<Reward> reward;
  auto given = args.at(3);
  // No reward leaves the optional empty, so the sale is posted without a redemption. The sale id
  // is the one argument below with no fallback.
  if (!given.isMissing()) {
    given.object();
    reward = Reward{given.field("id").optionalId().value_or(""), given.field("label").optionalText().value_or(""),
                    given.field("pointsCost").optionalNumber().value_or(0),
                    given.field("discountValue").optionalNumber().value_or(0)};
  }
  postSaleLoyalty(context, args.at(0).optionalId(), args.at(1).optionalBoolean().value_or(false),
                  args.at(2).optionalNumber().value_or(0), reward, args.at(4).nonEmptyText(), args.at(5).optionalText());
  return nullptr;
}

}  // namespace

// The names are repeated in the handlers' Arguments readers, so a rename has to change both.
void registerLoyaltyOperations(Registry& registry) {
  registry.add("getLoyaltyTiers", OperationKind::Read, getLoyaltyTiersOp);
  registry.add("getLoyaltyRedemptionOptions", OperationKind::Read, getLoyaltyRedemptionOptionsOp);
  registry.add("getCustomerLoyaltyLedger", OperationKind::Read, getCustomerLoyaltyLedgerOp);
  registry.add("ensureLoyaltyDefaultsSeeded", OperationKind::Write, ensureLoyaltyDefaultsSeededOp);
  registry.add("computeEarnedLoyaltyPoints", OperationKind::Read, computeEarnedLoyaltyPointsOp);
  registry.add("computeExpiredLoyaltyPoints", OperationKind::Read, computeExpiredLoyaltyPointsOp);
  registry.add("validateLoyaltyRedemption", OperationKind::Read, validateLoyaltyRedemptionOp);
  registry.add("postSaleLoyalty", OperationKind::Write, postSaleLoyaltyOp);
}

}  // namespace core::loyalty
