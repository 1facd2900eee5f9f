#include "operations.h"

#include "../util/errors.h"
#include "money.h"

namespace core::money {

namespace {

// A positional number; left off or null reads as 0, as the page's callers pass it.
double numberAt(const Json& args, std::size_t index, const char* op) {
  const Json& value = argumentAt(args, index, op);
  if (value.is_null()) return 0;
  if (!value.is_number())
    throw DomainError("INVALID_ARGUMENT", "Argument " + std::to_string(index + 1) + " of " + op + " must be a number.");
  return value.get<double>();
}

std::string textAt(const Json& args, std::size_t index, const char* op) {
  const Json& value = argumentAt(args, index, op);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::vector<PaymentSplit> splitsAt(const Json& args, std::size_t index, const char* op) {
  return splitsFromJson(argumentAt(args, index, op));
}

Json roundMoneyOp(CallContext&, const Json& args) { return roundMoney(numberAt(args, 0, "roundMoney")); }

Json calculateSubtotalOp(CallContext&, const Json& args) {
  return calculateSubtotal(argumentAt(args, 0, "calculateSubtotal"));
}

Json calculateDiscountAmountOp(CallContext&, const Json& args) {
  return calculateDiscountAmount(numberAt(args, 0, "calculateDiscountAmount"), numberAt(args, 1, "calculateDiscountAmount"),
                                 textAt(args, 2, "calculateDiscountAmount"));
}

Json calculateTaxOp(CallContext&, const Json& args) {
  return calculateTax(numberAt(args, 0, "calculateTax"), numberAt(args, 1, "calculateTax"));
}

Json calculateTotalOp(CallContext&, const Json& args) {
  return calculateTotal(numberAt(args, 0, "calculateTotal"), numberAt(args, 1, "calculateTotal"),
                        numberAt(args, 2, "calculateTotal"));
}

Json calculateTaxPercentageOp(CallContext&, const Json& args) {
  return calculateTaxPercentage(numberAt(args, 0, "calculateTaxPercentage"), numberAt(args, 1, "calculateTaxPercentage"));
}

Json calculateNetSaleAmountOp(CallContext&, const Json& args) {
  return calculateNetSaleAmount(numberAt(args, 0, "calculateNetSaleAmount"), numberAt(args, 1, "calculateNetSaleAmount"));
}

Json calculateAvgBasketOp(CallContext&, const Json& args) {
  return calculateAvgBasket(argumentAt(args, 0, "calculateAvgBasket"));
}

Json calculateMixedAmountPaidOp(CallContext&, const Json& args) {
  return calculateMixedAmountPaid(splitsAt(args, 0, "calculateMixedAmountPaid"));
}

Json calculateMixedChangeDueOp(CallContext&, const Json& args) {
  return calculateMixedChangeDue(splitsAt(args, 0, "calculateMixedChangeDue"), numberAt(args, 1, "calculateMixedChangeDue"));
}

Json calculateMaxAllowedCreditSplitOp(CallContext&, const Json& args) {
  return calculateMaxAllowedCreditSplit(splitsAt(args, 0, "calculateMaxAllowedCreditSplit"),
                                        numberAt(args, 1, "calculateMaxAllowedCreditSplit"));
}

Json isCreditSplitOverAllocatedOp(CallContext&, const Json& args) {
  return isCreditSplitOverAllocated(splitsAt(args, 0, "isCreditSplitOverAllocated"),
                                    numberAt(args, 1, "isCreditSplitOverAllocated"));
}

Json calculateSplitShortageOp(CallContext&, const Json& args) {
  SplitShortage shortage =
      calculateSplitShortage(splitsAt(args, 0, "calculateSplitShortage"), numberAt(args, 1, "calculateSplitShortage"));
  return Json{{"isFullyCovered", shortage.isFullyCovered},
              {"totalSplitAmount", shortage.totalSplitAmount},
              {"shortageAmount", shortage.shortageAmount},
              {"changeDueAmount", shortage.changeDueAmount}};
}

Json calculateSalePaymentStatusOp(CallContext&, const Json& args) {
  return calculateSalePaymentStatus(textAt(args, 0, "calculateSalePaymentStatus"),
                                    splitsAt(args, 1, "calculateSalePaymentStatus"));
}

Json calculateCashShortfallOp(CallContext&, const Json& args) {
  return calculateCashShortfall(argumentAt(args, 0, "calculateCashShortfall"), numberAt(args, 1, "calculateCashShortfall"));
}

Json calculateProportionalRefundOp(CallContext&, const Json& args) {
  const Json& record = argumentAt(args, 0, "calculateProportionalRefund");
  auto field = [&](const char* key) {
    return record.is_object() && record.contains(key) && record[key].is_number() ? record[key].get<double>() : 0.0;
  };
  return calculateProportionalRefund(
      RefundInput{field("itemsSubtotal"), field("saleSubtotal"), field("saleTaxAmount"), field("saleDiscountAmount")});
}

Json getQuickCashOptionsOp(CallContext&, const Json& args) {
  const Json& total = argumentAt(args, 0, "getQuickCashOptions");
  Json list = Json::array();
  if (!total.is_number()) return list;
  for (double amount : getQuickCashOptions(total.get<double>())) list.push_back(amount);
  return list;
}

}  // namespace

void registerMoneyOperations(Registry& registry) {
  registry.add("roundMoney", OperationKind::Read, roundMoneyOp);
  registry.add("calculateSubtotal", OperationKind::Read, calculateSubtotalOp);
  registry.add("calculateDiscountAmount", OperationKind::Read, calculateDiscountAmountOp);
  registry.add("calculateTax", OperationKind::Read, calculateTaxOp);
  registry.add("calculateTotal", OperationKind::Read, calculateTotalOp);
  registry.add("calculateTaxPercentage", OperationKind::Read, calculateTaxPercentageOp);
  registry.add("calculateNetSaleAmount", OperationKind::Read, calculateNetSaleAmountOp);
  registry.add("calculateAvgBasket", OperationKind::Read, calculateAvgBasketOp);
  registry.add("calculateMixedAmountPaid", OperationKind::Read, calculateMixedAmountPaidOp);
  registry.add("calculateMixedChangeDue", OperationKind::Read, calculateMixedChangeDueOp);
  registry.add("calculateMaxAllowedCreditSplit", OperationKind::Read, calculateMaxAllowedCreditSplitOp);
  registry.add("isCreditSplitOverAllocated", OperationKind::Read, isCreditSplitOverAllocatedOp);
  registry.add("calculateSplitShortage", OperationKind::Read, calculateSplitShortageOp);
  registry.add("calculateSalePaymentStatus", OperationKind::Read, calculateSalePaymentStatusOp);
  registry.add("calculateCashShortfall", OperationKind::Read, calculateCashShortfallOp);
  registry.add("calculateProportionalRefund", OperationKind::Read, calculateProportionalRefundOp);
  registry.add("getQuickCashOptions", OperationKind::Read, getQuickCashOptionsOp);
}

}  // namespace core::money
