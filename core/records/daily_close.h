#pragma once
// The end-of-day reconciliation of one local day: what the day's sales put into each payment
// bucket less what its refunds took back out, the cash the drawer should hold, and the day's
// profit before and after expenses. Pure functions over the day's rows, plus the one read that
// gathers them; nothing here fails on odd rows (unreadable details, missing amounts count as
// the rules say) and nothing is ever refused as already closed.
#include "../rpc/call_context.h"

#include <functional>
#include <string>

namespace core::records {

inline constexpr const char* DAILY_CLOSE_PROFIT_LABEL = "Profit before expenses (Est.)";
inline constexpr const char* DAILY_CLOSE_PROFIT_AFTER_EXPENSES_LABEL = "Profit after expenses (Est.)";

// Lines of console output the caller forwards (parse failures of payment details).
using LogSink = std::function<void(const std::string&)>;

// {cash, card, transfer, credit, other, total, refunds, cardAccounts, transferAccounts} plus
// `grossSales` and `cashSales` taken after the sales and before the refunds.
Json aggregatePaymentTotals(const Json& sales, const Json& returns, const Json& paymentAccounts, const LogSink& log);

double dayTax(const Json& sales, const Json& returns);
double dayCostOfGoods(const Json& items, const Json& returnItems);
double dayResellerPayouts(const Json& sales);
double daySpotSourcingPayouts(const Json& sales);
// Up to 5 {name, quantity, revenue}, most units first.
Json dayTopProducts(const Json& items);

// Each answers {lines: [{label, amount, href?}], total}.
Json buildProfitBreakdown(const Json& input);
Json buildNetCashBreakdown(const Json& input);
Json buildProfitAfterExpensesBreakdown(const Json& input);

// Everything the Daily Close tab shows for `day` (YYYY-MM-DD, local); profit figures only
// when `showProfit`.
Json getDailyCloseSummary(CallContext& context, const std::string& day, bool showProfit);

}  // namespace core::records
