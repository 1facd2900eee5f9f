#include "operations.h"

#include "../rpc/arguments.h"
#include "prescription_lines.h"
#include "spot_sourcing.h"

namespace core::pos {

namespace {

Json estimateSpotSourcingProfitOp(const Json& json) {
  Arguments args("estimateSpotSourcingProfit", json);
  // Argument 0, the shelf price, belongs to the call's form; the estimate counts every unit at
  // the selling price.
  args.at(0).optionalNumber();
  SpotSourcingEstimate estimate =
      estimateSpotSourcingProfit(args.at(1).optionalNumber().value_or(0), args.at(2).number(), args.at(3).number(),
                                 args.at(4).number(), args.at(5).optionalNumber().value_or(0),
                                 args.at(6).optionalBoolean().value_or(false));
  return Json{{"profit", estimate.profit}, {"margin", estimate.margin}};
}

// The fields the matching reads, checked for their types; the rest pass through to the line.
const Json& checkedRows(const ArgumentValue& list, std::initializer_list<const char*> texts,
                        std::initializer_list<const char*> numbers) {
  for (const auto& entry : list.items()) {
    entry.object();
    entry.field("id").optionalId();
    for (const char* key : texts) entry.field(key).optionalText();
    for (const char* key : numbers) entry.field(key).optionalNumber();
  }
  return list.json();
}

Json matchPrescriptionItemsOp(const Json& json) {
  Arguments args("matchPrescriptionItems", json);
  const Json& items = checkedRows(args.at(0), {"product_name", "strength"}, {"quantity"});
  const Json& products = checkedRows(args.at(1), {"name", "strength", "product_id"}, {"unit_price", "cost_price"});
  return matchPrescriptionItems(items, products);
}

}  // namespace

void registerPosOperations(Registry& registry) {
  registry.addPure("estimateSpotSourcingProfit", estimateSpotSourcingProfitOp);
  registry.addPure("matchPrescriptionItems", matchPrescriptionItemsOp);
}

}  // namespace core::pos
