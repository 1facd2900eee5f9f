/*
 * Adapts the record reads and the Daily Close calculations to calls that arrive as JSON. Each
 * handler takes its positional arguments out through Arguments, which is given the operation's
 * name, and passes plain values to a function declared in records.h or daily_close.h. The handlers
 * hold no state and run no SQL of their own. registerRecordsOperations ties call names to
 * handlers, so a handler that is not listed there cannot be reached by name.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "daily_close.h"
#include "records.h"

namespace core::records {

namespace {

// Argument 0 is an optional user id and argument 1 an optional window. The two ends of the window
// are read separately, so a caller may give only `from` or only `to`; without a window both stay
// unset and getRecentSales answers its shorter undated page.
Json getRecentSalesOp(CallContext& context, const Json& json) {
  Arguments args("getRecentSales", json);
  DayRange range;
  auto window = args.at(1);
  if (!window.isMissing()) {
    range.from = window.field("from").optionalText();
    range.to = window.field("to").optionalText();
  }
  return getRecentSales(context, args.at(0).optionalId(), range);
}

Json getSaleByIdOp(CallContext& context, const Json& json) {
  return getSaleById(context, Arguments("getSaleById", json).at(0).id());
}

Json getSaleByTransactionNumberOp(CallContext& context, const Json& json) {
  return getSaleByTransactionNumber(context, Arguments("getSaleByTransactionNumber", json).at(0).text());
}

Json getTransactionDetailsOp(CallContext& context, const Json& json) {
  return getTransactionDetails(context, Arguments("getTransactionDetails", json).at(0).id());
}

Json getSaleServicesOp(CallContext& context, const Json& json) {
  return getSaleServices(context, Arguments("getSaleServices", json).at(0).id());
}

Json getSaleItemBatchesOp(CallContext& context, const Json& json) {
  return getSaleItemBatches(context, Arguments("getSaleItemBatches", json).at(0).id());
}

// The number this answers turns into Json on return, and the request is ignored because the total
// takes no arguments.
Json getPendingResellerCommissionTotalOp(CallContext& context, const Json&) {
  return getPendingResellerCommissionTotal(context);
}

Json getRecentlySoldProductIdsOp(CallContext& context, const Json&) { return getRecentlySoldProductIds(context); }
Json getCommonlySoldProductIdsOp(CallContext& context, const Json&) { return getCommonlySoldProductIds(context); }

// The day travels on as text; records.cpp turns it into the first and last instant of that local
// day.
Json getDailyCloseDataOp(CallContext& context, const Json& json) {
  return getDailyCloseData(context, Arguments("getDailyCloseData", json).at(0).text());
}

Json getSalesTotalsByPaymentMethodOp(CallContext& context, const Json& json) {
  return getSalesTotalsByPaymentMethod(context, Arguments("getSalesTotalsByPaymentMethod", json).at(0).text());
}

Json getTransactionCountByDateOp(CallContext& context, const Json& json) {
  return getTransactionCountByDate(context, Arguments("getTransactionCountByDate", json).at(0).text());
}

// Works on the sale and lines the caller sends and reads nothing from the database, which is why
// the context goes unnamed.
Json computeSaleProfitOp(CallContext&, const Json& json) {
  Arguments args("computeSaleProfit", json);
  const Json& sale = args.at(0).object();
  auto lines = args.at(1).optionalItems();
  Json list = Json::array();
  // Asking each line for object() applies the argument check before the arithmetic, which would
  // itself skip a line that is not an object.
  for (const auto& line : lines) list.push_back(line.object());
  // A refund that is not given counts as 0, so the profit is then worked out on the full sale
  // total.
  return computeSaleProfit(sale, list, args.at(2).optionalNumber().value_or(0));
}

// A breakdown's input: an object whose named amounts are numbers when given.
const Json& breakdownInput(const Arguments& args, std::initializer_list<const char*> amounts) {
  // The values read here are dropped: the calls matter only for the type checks they make. The
  // answer is a reference, so the caller keeps `args` alive until its builder has returned.
  auto input = args.at(0);
  for (const char* key : amounts) input.field(key).optionalNumber();
  input.field("reportDate").optionalText();
  return input.object();
}

Json buildProfitBreakdownOp(CallContext&, const Json& json) {
  Arguments args("buildProfitBreakdown", json);
  return buildProfitBreakdown(breakdownInput(args, {"grossSales", "refunds", "tax", "costOfGoods", "resellerPayouts"}));
}

Json buildNetCashBreakdownOp(CallContext&, const Json& json) {
  Arguments args("buildNetCashBreakdown", json);
  return buildNetCashBreakdown(breakdownInput(args, {"cashSales", "cashRefunds", "cashExpenses", "spotSourcingPayouts"}));
}

// The lines nested inside `profitBreakdown` are checked here as well, because breakdownInput looks
// only at top-level fields. The whole input still goes to the builder unchanged.
Json buildProfitAfterExpensesBreakdownOp(CallContext&, const Json& json) {
  Arguments args("buildProfitAfterExpensesBreakdown", json);
  const Json& input = breakdownInput(args, {"dayExpenses"});
  auto profit = args.at(0).field("profitBreakdown");
  for (const auto& line : profit.field("lines").optionalItems()) {
    line.field("label").optionalText();
    line.field("amount").optionalNumber();
  }
  return buildProfitAfterExpensesBreakdown(input);
}

// `showProfit` defaults to true, so a caller that wants the profit figures left out has to pass
// false.
Json getDailyCloseSummaryOp(CallContext& context, const Json& json) {
  Arguments args("getDailyCloseSummary", json);
  return getDailyCloseSummary(context, args.at(0).text(), args.at(1).optionalBoolean().value_or(true));
}

}  // namespace

// Everything here is registered as Read, so a handler that writes would need another kind.
// Handlers that take arguments repeat the registered name in their Arguments, and a rename has to
// change both.
void registerRecordsOperations(Registry& registry) {
  registry.add("getRecentSales", OperationKind::Read, getRecentSalesOp);
  registry.add("getSaleById", OperationKind::Read, getSaleByIdOp);
  registry.add("getSaleByTransactionNumber", OperationKind::Read, getSaleByTransactionNumberOp);
  registry.add("getTransactionDetails", OperationKind::Read, getTransactionDetailsOp);
  registry.add("getSaleServices", OperationKind::Read, getSaleServicesOp);
  registry.add("getSaleItemBatches", OperationKind::Read, getSaleItemBatchesOp);
  registry.add("getPendingResellerCommissionTotal", OperationKind::Read, getPendingResellerCommissionTotalOp);
  registry.add("getRecentlySoldProductIds", OperationKind::Read, getRecentlySoldProductIdsOp);
  registry.add("getCommonlySoldProductIds", OperationKind::Read, getCommonlySoldProductIdsOp);
  registry.add("getDailyCloseData", OperationKind::Read, getDailyCloseDataOp);
  registry.add("getSalesTotalsByPaymentMethod", OperationKind::Read, getSalesTotalsByPaymentMethodOp);
  registry.add("getTransactionCountByDate", OperationKind::Read, getTransactionCountByDateOp);
  registry.add("computeSaleProfit", OperationKind::Read, computeSaleProfitOp);
  registry.add("buildProfitBreakdown", OperationKind::Read, buildProfitBreakdownOp);
  registry.add("buildNetCashBreakdown", OperationKind::Read, buildNetCashBreakdownOp);
  registry.add("buildProfitAfterExpensesBreakdown", OperationKind::Read, buildProfitAfterExpensesBreakdownOp);
  registry.add("getDailyCloseSummary", OperationKind::Read, getDailyCloseSummaryOp);
}

}  // namespace core::records
