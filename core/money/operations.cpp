/*
 * Exposes the money functions as pure operations, whose handlers receive only the call's JSON and
 * no context. A handler wraps that JSON in an Arguments reader under the operation's name, reads
 * the values by position, mostly through the small helpers at the top, and returns the function's
 * result as JSON. The helpers settle what a missing argument means; how negative or odd figures
 * are treated is left to the money functions.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "money.h"

namespace core::money {

namespace {

// Numbers and texts left off or null read as 0 and "", as the page's callers pass them; a
// present value of another type is refused. Inside lists the money rules' own readings hold
// (a split's amount that is not a number counts as 0).
double numberAt(const Arguments& args, std::size_t index) { return args.at(index).optionalNumber().value_or(0); }

std::string textAt(const Arguments& args, std::size_t index) { return args.at(index).optionalText().value_or(""); }

// Returns a reference, so it must not point into the local `value`. The static empty array
// outlives the call and serves every caller that leaves the list out.
const Json& listAt(const Arguments& args, std::size_t index) {
  static const Json none = Json::array();
  auto value = args.at(index);
  return value.isMissing() ? none : value.array();
}

// A present value that is not a list is refused here, before splitsFromJson could read it as no
// splits.
std::vector<PaymentSplit> splitsAt(const Arguments& args, std::size_t index) { return splitsFromJson(listAt(args, index)); }

Json roundMoneyOp(const Json& json) { return roundMoney(numberAt(Arguments("roundMoney", json), 0)); }

Json calculateSubtotalOp(const Json& json) {
  // The temporary Arguments lives until the whole return expression is done, so the list can be
  // used directly.
  return calculateSubtotal(listAt(Arguments("calculateSubtotal", json), 0));
}

// An omitted type is not "percentage", so the value is taken as a fixed amount: 200 and 10 give
// 10, where "percentage" would give 20.
Json calculateDiscountAmountOp(const Json& json) {
  Arguments args("calculateDiscountAmount", json);
  return calculateDiscountAmount(numberAt(args, 0), numberAt(args, 1), textAt(args, 2));
}

Json calculateTaxOp(const Json& json) {
  Arguments args("calculateTax", json);
  return calculateTax(numberAt(args, 0), numberAt(args, 1));
}

Json calculateTotalOp(const Json& json) {
  Arguments args("calculateTotal", json);
  // The order is subtotal, tax, discount: 100, 10 and 5 give 105, while swapping the last two
  // would give 95.
  return calculateTotal(numberAt(args, 0), numberAt(args, 1), numberAt(args, 2));
}

Json calculateTaxPercentageOp(const Json& json) {
  Arguments args("calculateTaxPercentage", json);
  return calculateTaxPercentage(numberAt(args, 0), numberAt(args, 1));
}

Json calculateNetSaleAmountOp(const Json& json) {
  Arguments args("calculateNetSaleAmount", json);
  return calculateNetSaleAmount(numberAt(args, 0), numberAt(args, 1));
}

// An omitted list arrives as an empty one, for which the average is 0 instead of a division by
// zero.
Json calculateAvgBasketOp(const Json& json) {
  return calculateAvgBasket(listAt(Arguments("calculateAvgBasket", json), 0));
}

Json calculateMixedAmountPaidOp(const Json& json) {
  return calculateMixedAmountPaid(splitsAt(Arguments("calculateMixedAmountPaid", json), 0));
}

// An omitted total reads as 0, so everything paid outside credit comes back as change: 50 in cash
// gives 50.
Json calculateMixedChangeDueOp(const Json& json) {
  Arguments args("calculateMixedChangeDue", json);
  return calculateMixedChangeDue(splitsAt(args, 0), numberAt(args, 1));
}

Json calculateMaxAllowedCreditSplitOp(const Json& json) {
  Arguments args("calculateMaxAllowedCreditSplit", json);
  return calculateMaxAllowedCreditSplit(splitsAt(args, 0), numberAt(args, 1));
}

// With the total left out the credit limit is 0, so credit of 0.02 or more is over-allocated.
Json isCreditSplitOverAllocatedOp(const Json& json) {
  Arguments args("isCreditSplitOverAllocated", json);
  return isCreditSplitOverAllocated(splitsAt(args, 0), numberAt(args, 1));
}

Json calculateSplitShortageOp(const Json& json) {
  Arguments args("calculateSplitShortage", json);
  SplitShortage shortage = calculateSplitShortage(splitsAt(args, 0), numberAt(args, 1));
  // The keys are written out by hand, so a new SplitShortage member reaches callers only once it
  // is added here.
  return Json{{"isFullyCovered", shortage.isFullyCovered},
              {"totalSplitAmount", shortage.totalSplitAmount},
              {"shortageAmount", shortage.shortageAmount},
              {"changeDueAmount", shortage.changeDueAmount}};
}

// The method alone decides "credit", so that call needs no splits; "mixed" without any gives
// "completed".
Json calculateSalePaymentStatusOp(const Json& json) {
  Arguments args("calculateSalePaymentStatus", json);
  return calculateSalePaymentStatus(textAt(args, 0), splitsAt(args, 1));
}

// A tender that is not a finite number is no shortfall, whatever it is.
Json calculateCashShortfallOp(const Json& json) {
  Arguments args("calculateCashShortfall", json);
  // The tender is passed as raw JSON because numberAt would refuse a text before the function's
  // own test could turn it into 0.
  return calculateCashShortfall(args.at(0).json(), numberAt(args, 1));
}

Json calculateProportionalRefundOp(const Json& json) {
  auto record = Arguments("calculateProportionalRefund", json).at(0);
  // Fields left out count as 0. Without saleSubtotal the function's ratio is 0, so tax and
  // discount drop out and the refund is itemsSubtotal.
  auto field = [&](const char* key) { return record.field(key).optionalNumber().value_or(0); };
  return calculateProportionalRefund(
      RefundInput{field("itemsSubtotal"), field("saleSubtotal"), field("saleTaxAmount"), field("saleDiscountAmount")});
}

Json getQuickCashOptionsOp(const Json& json) {
  auto total = Arguments("getQuickCashOptions", json).at(0);
  // Starting from an explicit array makes a call with no suggestions return an empty list, not
  // null.
  Json list = Json::array();
  if (total.isMissing()) return list;
  for (double amount : getQuickCashOptions(total.number())) list.push_back(amount);
  return list;
}

}  // namespace

// Each name must match the one its handler gives to Arguments, so the two are changed together.
void registerMoneyOperations(Registry& registry) {
  registry.addPure("roundMoney", roundMoneyOp);
  registry.addPure("calculateSubtotal", calculateSubtotalOp);
  registry.addPure("calculateDiscountAmount", calculateDiscountAmountOp);
  registry.addPure("calculateTax", calculateTaxOp);
  registry.addPure("calculateTotal", calculateTotalOp);
  registry.addPure("calculateTaxPercentage", calculateTaxPercentageOp);
  registry.addPure("calculateNetSaleAmount", calculateNetSaleAmountOp);
  registry.addPure("calculateAvgBasket", calculateAvgBasketOp);
  registry.addPure("calculateMixedAmountPaid", calculateMixedAmountPaidOp);
  registry.addPure("calculateMixedChangeDue", calculateMixedChangeDueOp);
  registry.addPure("calculateMaxAllowedCreditSplit", calculateMaxAllowedCreditSplitOp);
  registry.addPure("isCreditSplitOverAllocated", isCreditSplitOverAllocatedOp);
  registry.addPure("calculateSplitShortage", calculateSplitShortageOp);
  registry.addPure("calculateSalePaymentStatus", calculateSalePaymentStatusOp);
  registry.addPure("calculateCashShortfall", calculateCashShortfallOp);
  registry.addPure("calculateProportionalRefund", calculateProportionalRefundOp);
  registry.addPure("getQuickCashOptions", getQuickCashOptionsOp);
}

}  // namespace core::money
