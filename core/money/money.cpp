/*
 * Works out a sale's figures, from line subtotals through discount, tax and total to split
 * payments, change, refunds and suggested cash amounts. Figures are rounded by roundMoney, which
 * rests on jsRound, except the net amount, the average basket and the tax percentage. Change due
 * and the credit limit build on calculateMixedAmountPaid, which leaves credit out, whereas the
 * split shortage counts credit as cover.
 */
#include "money.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace core::money {

namespace {

double numberIn(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0;
}

// NaN fails the comparison and also gives 0, so one bad split amount cannot spoil a sum.
double positivePart(double value) { return value > 0 ? value : 0; }

}  // namespace

double jsRound(double value) {
  if (!std::isfinite(value)) return value;
  // floor(x + 0.5) is wrong just under a half (0.49999999999999994 + 0.5 rounds to 1);
  // x - floor(x) is exact, so compare the fraction instead.
  double whole = std::floor(value);
  // For -1.5 the floor is -2 and the fraction 0.5, giving -1; for -1.6 the fraction is 0.4, giving
  // -2.
  double rounded = value - whole >= 0.5 ? whole + 1 : whole;
  // Math.round keeps the sign of a negative value that rounds to zero.
  return rounded == 0 && std::signbit(value) ? -0.0 : rounded;
}

double roundMoney(double amount) { return jsRound(amount * 100) / 100; }

double roundUnits(double units) { return jsRound(units * 1e6) / 1e6; }

std::vector<PaymentSplit> splitsFromJson(const Json& splits) {
  std::vector<PaymentSplit> out;
  if (!splits.is_array()) return out;
  for (const Json& split : splits) {
    // An entry that is not an object still adds a split, with no method and amount 0. An amount
    // without a method counts as paid, since only "credit" is singled out later.
    PaymentSplit parsed;
    if (split.is_object() && split.contains("method") && split["method"].is_string())
      parsed.method = split["method"].get<std::string>();
    parsed.amount = numberIn(split, "amount");
    out.push_back(parsed);
  }
  return out;
}

double calculateSubtotal(const Json& lines) {
  double sum = 0;
  if (lines.is_array())
    for (const Json& line : lines) sum += numberIn(line, "subtotal");
  return roundMoney(sum);
}

// Any type other than "percentage" is a fixed amount: 12.5 on 200 takes off 25 as a percentage,
// otherwise 12.5. The result is not capped at the subtotal; calculateTotal stops the total at 0.
double calculateDiscountAmount(double subtotal, double value, const std::string& type) {
  if (value < 0 || subtotal < 0) return 0;
  if (type == "percentage") return roundMoney(value / 100 * subtotal);
  return roundMoney(value);
}

double calculateTax(double base, double ratePercent) {
  if (base < 0 || ratePercent < 0) return 0;
  return roundMoney(ratePercent / 100 * base);
}

double calculateTotal(double subtotal, double tax, double discount) {
  return roundMoney(std::max(0.0, subtotal + tax - discount));
}

double calculateTaxPercentage(double tax, double subtotal) {
  if (subtotal <= 0) return 0;
  return tax / subtotal * 100;
}

double calculateNetSaleAmount(double amount, double takenOff) { return std::max(0.0, amount - takenOff); }

// Entries without amounts add 0 but still count in the divisor. Sales of 100 with 20 refunded and
// of 40 average (80 + 40) / 2 = 60.
double calculateAvgBasket(const Json& entries) {
  if (!entries.is_array() || entries.empty()) return 0;
  double sum = 0;
  for (const Json& entry : entries)
    sum += calculateNetSaleAmount(numberIn(entry, "totalAmount"), numberIn(entry, "totalRefunded"));
  return sum / static_cast<double>(entries.size());
}

double calculateMixedAmountPaid(const std::vector<PaymentSplit>& splits) {
  double sum = 0;
  for (const auto& split : splits)
    if (split.method != "credit") sum += positivePart(split.amount);
  return roundMoney(sum);
}

double calculateMixedChangeDue(const std::vector<PaymentSplit>& splits, double total) {
  return roundMoney(std::max(0.0, calculateMixedAmountPaid(splits) - total));
}

double calculateMaxAllowedCreditSplit(const std::vector<PaymentSplit>& splits, double total) {
  return std::max(0.0, roundMoney(total - calculateMixedAmountPaid(splits)));
}

// With a total of 100 and 60 in cash, the credit limit is 40; the 0.01 tolerance lets 40 pass and
// flags 40.02.
bool isCreditSplitOverAllocated(const std::vector<PaymentSplit>& splits, double total) {
  double credit = 0;
  for (const auto& split : splits)
    if (split.method == "credit") credit += positivePart(split.amount);
  return roundMoney(credit) > calculateMaxAllowedCreditSplit(splits, total) + 0.01;
}

SplitShortage calculateSplitShortage(const std::vector<PaymentSplit>& splits, double total) {
  double sum = 0;
  for (const auto& split : splits) sum += positivePart(split.amount);
  double covered = roundMoney(sum);
  // The tolerance applies to the flag alone: 99.99 against 100 is fully covered, yet the shortage
  // still reads 0.01.
  return SplitShortage{covered >= total - 0.01, covered, std::max(0.0, roundMoney(total - covered)),
                       std::max(0.0, roundMoney(covered - total))};
}

std::string calculateSalePaymentStatus(const std::string& method, const std::vector<PaymentSplit>& splits) {
  if (method == "credit") return "pending";
  if (method == "mixed")
    for (const auto& split : splits)
      if (split.method == "credit" && split.amount > 0) return "partial";
  return "completed";
}

double calculateCashShortfall(const Json& tendered, double total) {
  if (!tendered.is_number() || !std::isfinite(tendered.get<double>()) || total < 0) return 0;
  // A negative tender counts as 0, so the shortfall is never more than the total.
  return roundMoney(std::max(0.0, total - std::max(0.0, tendered.get<double>())));
}

double calculateProportionalRefund(const RefundInput& input) {
  // Tax and discount are shared by the items' part of the sale. Items of 50 from a subtotal of
  // 200, with tax 20 and discount 40, give 50 + 5 - 10 = 45. Without a positive subtotal the ratio
  // is 0 and the items' own subtotal is refunded.
  double ratio = input.saleSubtotal > 0 ? input.itemsSubtotal / input.saleSubtotal : 0;
  return roundMoney(std::max(0.0, input.itemsSubtotal + ratio * input.saleTaxAmount - ratio * input.saleDiscountAmount));
}

std::vector<double> getQuickCashOptions(double total) {
  if (!std::isfinite(total) || total <= 0) return {};
  const double t = std::ceil(total);
  // The set sorts the amounts and drops repeats, so the limit of 4 counts distinct ones. For 730.5
  // it starts at 731; 500 rounds up to 1000, the 1000 note repeats it, then 2000 and 5000 fill the
  // list.
  std::set<double> options{t};
  for (double note : {500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0}) {
    if (options.size() >= 4) break;
    if (note > t) {
      options.insert(note);
    } else if (note < t) {
      double next = std::ceil(t / note) * note;
      if (next > t) options.insert(next);
    }
  }
  std::vector<double> out(options.begin(), options.end());
  if (out.size() > 4) out.resize(4);
  return out;
}

}  // namespace core::money
