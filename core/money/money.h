#pragma once
// Money maths of the till: pure functions over doubles in the store currency's main unit.
// Nothing here keeps state, reads storage or throws; every figure rounds like the page did.
#include "../util/json.h"

#include <string>
#include <vector>

namespace core::money {

// JavaScript's Math.round: the nearest integer, halves towards +infinity (-2.5 gives -2).
double jsRound(double value);
// Math.round(amount * 100) / 100, the multiplication in double precision (1.005 gives 1).
double roundMoney(double amount);
// The same to 6 decimals, for unit counts.
double roundUnits(double units);

struct PaymentSplit {
  std::string method;  // cash, card, transfer or credit
  double amount = 0;   // missing or not a number counts as 0
};

// Reads a list of {method, amount, accountId} as the page sends it; anything else is no split.
std::vector<PaymentSplit> splitsFromJson(const Json& splits);

double calculateSubtotal(const Json& lines);
double calculateDiscountAmount(double subtotal, double value, const std::string& type);
double calculateTax(double base, double ratePercent);
double calculateTotal(double subtotal, double tax, double discount);
double calculateTaxPercentage(double tax, double subtotal);
double calculateNetSaleAmount(double amount, double takenOff);
double calculateAvgBasket(const Json& entries);
double calculateMixedAmountPaid(const std::vector<PaymentSplit>& splits);
double calculateMixedChangeDue(const std::vector<PaymentSplit>& splits, double total);
double calculateMaxAllowedCreditSplit(const std::vector<PaymentSplit>& splits, double total);
bool isCreditSplitOverAllocated(const std::vector<PaymentSplit>& splits, double total);

struct SplitShortage {
  bool isFullyCovered;
  double totalSplitAmount;
  double shortageAmount;
  double changeDueAmount;
};
SplitShortage calculateSplitShortage(const std::vector<PaymentSplit>& splits, double total);

// "pending", "partial" or "completed".
std::string calculateSalePaymentStatus(const std::string& method, const std::vector<PaymentSplit>& splits);
// `tendered` is a number or null (not finite): a missing tender is no shortfall.
double calculateCashShortfall(const Json& tendered, double total);

struct RefundInput {
  double itemsSubtotal = 0;
  double saleSubtotal = 0;
  double saleTaxAmount = 0;
  double saleDiscountAmount = 0;
};
double calculateProportionalRefund(const RefundInput& input);

// Ascending, at most 4 amounts.
std::vector<double> getQuickCashOptions(double total);

}  // namespace core::money
