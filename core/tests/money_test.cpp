// The money maths, directly and through the call surface (numbers as JavaScript prints them).
#include "money/money.h"
#include "test_support.h"
#include "util/js_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::Json;
using namespace core::money;

// Lets the tables below write tenders as pairs of method and amount, kept in the order given.
std::vector<PaymentSplit> splits(std::initializer_list<std::pair<const char*, double>> list) {
  std::vector<PaymentSplit> out;
  for (const auto& [method, amount] : list) out.push_back(PaymentSplit{method, amount});
  return out;
}

TEST(Money, RoundMoneyRoundsLikeMathRoundOnDoubles) {
  const std::pair<double, const char*> cases[] = {
      {1.005, "1"},      // 100 × 1.005 is 100.49999…
      {0.125, "0.13"},   // an exact half goes up
      {-0.025, "-0.02"}, // halves go towards +infinity
      {-2.5 / 100, "-0.02"},
      {1.115, "1.12"},   // lands on 111.5
      {2.675, "2.68"},   // lands on 267.5 as well
      {-1.005, "-1"},
      {0.0049, "0"},
      {-0.001, "0"},     // -0 prints as 0
      {1e15 + 0.5, "1000000000000000.5"},
      {123.456, "123.46"},
  };
  // Comparing the printed number catches a stray last digit and shows that a negative zero prints
  // as 0, which a comparison of doubles would miss.
  for (const auto& [amount, printed] : cases) EXPECT_EQ(core::jsNumber(roundMoney(amount)), printed) << amount;
  // Adding 0.5 to this value gives exactly 1 in doubles, so a plain floor(x + 0.5) would answer 1
  // instead of 0.
  EXPECT_EQ(jsRound(0.49999999999999994), 0);
  // Halves go up, towards +infinity, where std::round would go away from zero and answer -3.
  EXPECT_EQ(jsRound(-2.5), -2);
  EXPECT_EQ(jsRound(2.5), 3);
  // The result is negative zero, as in JavaScript. It compares equal to 0, so the sign bit has to
  // be checked itself.
  EXPECT_TRUE(std::signbit(jsRound(-0.4)));
}

TEST(Money, QuickCashOptions) {
  const double inf = std::numeric_limits<double>::infinity();
  // The total comes first, followed by larger round amounts without repeats: 3700 goes to 4000,
  // 5000 and 10000. A total with a fraction is offered as a whole amount, 1249.5 as 1250. Zero,
  // negative, infinite and NaN totals give no options.
  const std::pair<double, std::vector<double>> cases[] = {
      {1250, {1250, 1500, 2000, 5000}},   {100, {100, 500, 1000, 2000}},   {500, {500, 1000, 2000, 5000}},
      {3700, {3700, 4000, 5000, 10000}},  {20000, {20000, 50000}},         {60000, {60000, 100000}},
      {1249.5, {1250, 1500, 2000, 5000}}, {0, {}},                         {-5, {}},
      {inf, {}},                          {std::nan(""), {}},
  };
  for (const auto& [total, expected] : cases) EXPECT_EQ(getQuickCashOptions(total), expected) << total;
}

TEST(Money, CartTotalsInTheirOrder) {
  struct Case {
    double subtotal, value;
    const char* type;
    double vat, discount, tax, total;
  };
  const Case cases[] = {
      {1000, 10, "percentage", 7.5, 100, 67.5, 967.5},
      {1000, 1200, "fixed", 7.5, 1200, 0, 0},  // a fixed discount is not capped here
      {1000, -5, "fixed", 7.5, 0, 75, 1075},   // a negative value gives no discount
      {-10, 5, "fixed", 7.5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    double discount = calculateDiscountAmount(c.subtotal, c.value, c.type);
    // Tax is worked out after the discount: 7.5% of 1000 - 100 is 67.5, where the full subtotal
    // would give 75. The lower limit of 0 matters for the fixed discount of 1200, which would
    // otherwise make the taxed amount -200.
    double tax = calculateTax(std::max(0.0, c.subtotal - discount), c.vat);
    EXPECT_EQ(discount, c.discount) << c.subtotal << " " << c.value << c.type;
    EXPECT_EQ(tax, c.tax) << c.subtotal << " " << c.value << c.type;
    EXPECT_EQ(calculateTotal(c.subtotal, tax, discount), c.total) << c.subtotal << " " << c.value << c.type;
  }
  // In doubles 0.1 + 0.2 is 0.30000000000000004, so an exact 0.3 shows that the sum is rounded. A
  // line with a missing or non-numeric subtotal counts as 0.
  EXPECT_EQ(calculateSubtotal(Json::parse(R"([{"subtotal": 0.1}, {"subtotal": 0.2}, {}, {"subtotal": "x"}])")), 0.3);
  EXPECT_EQ(calculateTax(100, -1), 0);
}

TEST(Money, SplitTenders) {
  struct Case {
    const char* name;
    std::vector<PaymentSplit> splits;
    double total;
    double paid, change, maxCredit;
    bool overAllocated, covered;
    double shortage, splitChange;
    const char* status;
  };
  // In the first row credit does not count as paid, so paid is 600 and at most 1000 - 600 = 400
  // may go on credit. The 500 given is too much, and the splits add up to 1100, hence 100 over. A
  // credit of 0 or less leaves the status at completed.
  const Case cases[] = {
      {"cash 600 credit 500", splits({{"cash", 600}, {"credit", 500}}), 1000, 600, 0, 400, true, true, 0, 100, "partial"},
      {"cash 600 credit 400", splits({{"cash", 600}, {"credit", 400}}), 1000, 600, 0, 400, false, true, 0, 0, "partial"},
      {"cash 999.995", splits({{"cash", 999.995}}), 1000, 1000, 0, 0, false, true, 0, 0, "completed"},
      {"negative split counts 0", splits({{"cash", -50}, {"card", 300}, {"credit", -20}}), 1000, 300, 0, 700, false, false,
       700, 0, "completed"},
      {"cash over the total", splits({{"cash", 1500}}), 1000, 1500, 500, 0, false, true, 0, 500, "completed"},
      {"credit of 0 is no credit", splits({{"cash", 1000}, {"credit", 0}}), 1000, 1000, 0, 0, false, true, 0, 0,
       "completed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calculateMixedAmountPaid(c.splits), c.paid) << c.name;
    // Two kinds of change are compared here. This one counts what was really paid, so 600 in cash
    // gives none; the change in the shortage result counts credit too and gives 100 for the same
    // splits.
    EXPECT_EQ(calculateMixedChangeDue(c.splits, c.total), c.change) << c.name;
    EXPECT_EQ(calculateMaxAllowedCreditSplit(c.splits, c.total), c.maxCredit) << c.name;
    EXPECT_EQ(isCreditSplitOverAllocated(c.splits, c.total), c.overAllocated) << c.name;
    SplitShortage shortage = calculateSplitShortage(c.splits, c.total);
    EXPECT_EQ(shortage.isFullyCovered, c.covered) << c.name;
    EXPECT_EQ(shortage.shortageAmount, c.shortage) << c.name;
    EXPECT_EQ(shortage.changeDueAmount, c.splitChange) << c.name;
    EXPECT_EQ(calculateSalePaymentStatus("mixed", c.splits), c.status) << c.name;
  }
  EXPECT_EQ(calculateSalePaymentStatus("credit", {}), "pending");
  // Splits matter only when the method is "mixed"; a cash sale is completed even if a credit split
  // is passed along.
  EXPECT_EQ(calculateSalePaymentStatus("cash", splits({{"credit", 10}})), "completed");
}

TEST(Money, RefundsShortfallsAndAverages) {
  // The first row in numbers: 500 / 1000 is a ratio of 0.5, so 500 + 37.5 tax - 50 discount =
  // 487.5. In the last row 100 - 500 would be -400, and the refund stops at 0.
  const std::pair<RefundInput, double> refunds[] = {
      {{500, 1000, 75, 100}, 487.5},  // half the lines carry half the tax and give back half the discount
      {{300, 0, 75, 100}, 300},       // no sale subtotal: ratio 0, the items subtotal unchanged
      {{100, 1000, 0, 5000}, 0},      // never negative
  };
  for (const auto& [input, refund] : refunds) EXPECT_EQ(calculateProportionalRefund(input), refund) << input.itemsSubtotal;

  EXPECT_EQ(calculateTaxPercentage(75, 1000), 7.5);
  // A subtotal of zero answers 0 instead of dividing by it.
  EXPECT_EQ(calculateTaxPercentage(75, 0), 0);
  EXPECT_EQ(calculateCashShortfall(Json(400), 1000), 600);
  // Negative cash counts as none, so the whole total is short. A null amount in the next check
  // means no figure was given, and that reports no shortfall.
  EXPECT_EQ(calculateCashShortfall(Json(-5), 1000), 1000);
  EXPECT_EQ(calculateCashShortfall(Json(nullptr), 1000), 0);
  EXPECT_EQ(calculateCashShortfall(Json(2000), -1), 0);
  EXPECT_EQ(calculateNetSaleAmount(100, 150), 0);
  EXPECT_EQ(calculateAvgBasket(Json::array()), 0);
  // Refunds come off first and a missing one counts as 0: (80 + 50) / 2 = 65. The empty list above
  // answers 0 instead of 0 / 0.
  EXPECT_EQ(calculateAvgBasket(Json::parse(R"([{"totalAmount": 100, "totalRefunded": 20}, {"totalAmount": 50}])")), 65);
}

TEST(Money, EveryFunctionAnswersThroughTheCallSurface) {
  auto core = coretest::memoryCore(coretest::fixedEnvironment());
  struct Case {
    const char* op;
    Json args;
    const char* printed;
  };
  // The outer array is the argument list, so a function that takes one list gets it wrapped twice,
  // as in [[...]].
  const Case cases[] = {
      {"roundMoney", Json::array({1.005}), "1"},
      {"roundMoney", Json::array({-0.025}), "-0.02"},
      {"calculateSubtotal", Json::parse(R"([[{"subtotal": 10.25}, {"subtotal": 5}]])"), "15.25"},
      {"calculateDiscountAmount", Json::array({1000, 10, "percentage"}), "100"},
      {"calculateTax", Json::array({900, 7.5}), "67.5"},
      {"calculateTotal", Json::array({1000, 67.5, 100}), "967.5"},
      {"calculateTaxPercentage", Json::array({75, 1000}), "7.5"},
      {"calculateNetSaleAmount", Json::array({100}), "100"},
      {"calculateAvgBasket", Json::parse(R"([[{"totalAmount": 10}, {"totalAmount": 20}]])"), "15"},
      {"calculateMixedAmountPaid", Json::parse(R"([[{"method": "cash", "amount": 600}, {"method": "credit", "amount": 500}]])"),
       "600"},
      {"calculateMixedChangeDue", Json::parse(R"([[{"method": "cash", "amount": 1200}], 1000])"), "200"},
      {"calculateMaxAllowedCreditSplit", Json::parse(R"([[{"method": "cash", "amount": 600}], 1000])"), "400"},
      {"isCreditSplitOverAllocated",
       Json::parse(R"([[{"method": "cash", "amount": 600}, {"method": "credit", "amount": 500}], 1000])"), "true"},
      {"calculateSplitShortage", Json::parse(R"([[{"method": "cash", "amount": 600}], 1000])"),
       R"({"isFullyCovered":false,"totalSplitAmount":600,"shortageAmount":400,"changeDueAmount":0})"},
      {"calculateSalePaymentStatus", Json::parse(R"(["mixed", [{"method": "credit", "amount": 5}]])"), "\"partial\""},
      {"calculateCashShortfall", Json::array({400, 1000}), "600"},
      {"calculateProportionalRefund",
       Json::parse(R"([{"itemsSubtotal": 500, "saleSubtotal": 1000, "saleTaxAmount": 75, "saleDiscountAmount": 100}])"),
       "487.5"},
      {"getQuickCashOptions", Json::array({1250}), "[1250,1500,2000,5000]"},
  };
  for (const auto& c : cases) {
    Json answer = core->call(c.op, c.args);
    ASSERT_TRUE(answer.contains("result")) << c.op << answer.dump();
    // Compares the JSON text, so the order of the fields in an object result, as in
    // calculateSplitShortage, is checked too.
    EXPECT_EQ(core::toJsJson(answer["result"]), c.printed) << c.op;
  }
  // Text in place of a number argument is refused before any maths, unlike a non-numeric subtotal
  // inside a cart line, which counts as 0.
  EXPECT_EQ(core->call("calculateTax", Json::array({"ten", 5}))["code"], "INVALID_ARGUMENT");
}

}  // namespace
