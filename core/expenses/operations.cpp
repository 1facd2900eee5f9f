/*
 * Connects the registry's named operations to the expense functions: each handler reads its JSON
 * arguments through Arguments, calls the core::expenses function of the same name and returns the
 * result as JSON. registerExpensesOperations binds the handlers to their names. Argument shapes
 * are read here, while the texts of days and windows are passed on and interpreted by the
 * functions that use them. The handlers keep no state between calls.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "../util/time.h"
#include "../util/errors.h"
#include "expenses.h"

namespace core::expenses {

namespace {

// An instant given as ISO text or as milliseconds since 1970.
int64_t instantArgument(const ArgumentValue& value) {
  // Any fraction of a millisecond is cut off.
  if (value.isNumber()) return static_cast<int64_t>(value.number());
  auto millis = millisFromIso(value.text());
  // refuse must not return, because the next line reads millis without another check.
  if (!millis) value.refuse("an ISO-8601 instant");
  return *millis;
}

// The bounds stay text here; profitWindow parses them and refuses one that is not an instant.
Window windowArgument(const ArgumentValue& value) {
  value.object();
  return Window{value.field("from").text(), value.field("to").text(), value.field("viewerId").optionalId()};
}

Json getSmoothedAmountInWindowOp(CallContext&, const Json& json) {
  Arguments args("getSmoothedAmountInWindow", json);
  auto expense = args.at(0);
  // The results of these three reads are dropped: they are there to check the fields, since
  // expenseFromRow would quietly turn a wrong type into 0 or an empty date.
  expense.field("amount").optionalNumber();
  expense.field("date").optionalText();
  expense.field("covers_months").optionalNumber();
  return getSmoothedAmountInWindow(expenseFromRow(expense.object()), instantArgument(args.at(1)),
                                   instantArgument(args.at(2)));
}

Json getSmoothedExpensesTotalOp(CallContext& context, const Json& json) {
  return getSmoothedExpensesTotal(context, windowArgument(Arguments("getSmoothedExpensesTotal", json).at(0)));
}

Json getCurrentMonthExpensesByCategoryOp(CallContext& context, const Json& json) {
  return getCurrentMonthExpensesByCategory(context,
                                           windowArgument(Arguments("getCurrentMonthExpensesByCategory", json).at(0)));
}

Json getExpensesLifetimeTotalOp(CallContext& context, const Json& json) {
  return getExpensesLifetimeTotal(context, Arguments("getExpensesLifetimeTotal", json).at(0).optionalId());
}

Json getExpensesPageOp(CallContext& context, const Json& json) {
  auto options = Arguments("getExpensesPage", json).at(0);
  PageQuery query;
  // Without options the defaults of PageQuery stand: no filters and the first EXPENSES_PAGE_SIZE
  // rows.
  if (!options.isMissing()) {
    options.object();
    query.viewerId = options.field("viewerId").optionalId();
    query.search = options.field("search").optionalText();
    query.category = options.field("category").optionalText();
    query.from = options.field("from").optionalText();
    query.to = options.field("to").optionalText();
    // A negative limit or offset is passed on as it is; getExpensesPage raises it to 0.
    query.limit = options.field("limit").optionalInteger().value_or(EXPENSES_PAGE_SIZE);
    query.offset = options.field("offset").optionalInteger().value_or(0);
  }
  return getExpensesPage(context, query);
}

// The day is not checked: text that SQLite's date() cannot read becomes NULL, matches no expense
// and gives 0. The handler below differs, as its function refuses a malformed day.
Json getCashExpensesForDateOp(CallContext& context, const Json& json) {
  return getCashExpensesForDate(context, Arguments("getCashExpensesForDate", json).at(0).text());
}

Json getExpensesAttributableToDateOp(CallContext& context, const Json& json) {
  return getExpensesAttributableToDate(context, Arguments("getExpensesAttributableToDate", json).at(0).text());
}

// Each end may be a bare day or an instant, and the two forms can be mixed; getStockLossTotal
// tells them apart by length.
Json getStockLossTotalOp(CallContext& context, const Json& json) {
  auto range = Arguments("getStockLossTotal", json).at(0);
  range.object();
  return getStockLossTotal(context, range.field("from").text(), range.field("to").text());
}

}  // namespace

// Each name is repeated in its handler's Arguments, so a rename has to be made in both places. All
// are registered as Read, which holds as long as their functions only run SELECTs or arithmetic.
void registerExpensesOperations(Registry& registry) {
  registry.add("getSmoothedAmountInWindow", OperationKind::Read, getSmoothedAmountInWindowOp);
  registry.add("getSmoothedExpensesTotal", OperationKind::Read, getSmoothedExpensesTotalOp);
  registry.add("getCurrentMonthExpensesByCategory", OperationKind::Read, getCurrentMonthExpensesByCategoryOp);
  registry.add("getExpensesLifetimeTotal", OperationKind::Read, getExpensesLifetimeTotalOp);
  registry.add("getExpensesPage", OperationKind::Read, getExpensesPageOp);
  registry.add("getCashExpensesForDate", OperationKind::Read, getCashExpensesForDateOp);
  registry.add("getExpensesAttributableToDate", OperationKind::Read, getExpensesAttributableToDateOp);
  registry.add("getStockLossTotal", OperationKind::Read, getStockLossTotalOp);
}

}  // namespace core::expenses
