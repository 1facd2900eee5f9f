#pragma once
// The store's operating expenses and their arithmetic. An expense may cover several calendar
// months (a year's rent paid up front): profit figures then count an equal share in each month
// it covers, prorated by how much of each month lies in the window asked about, while the list,
// the lifetime total and the day's cash figure count the full amount on the day it was paid.
// Months and days are the till's local calendar.
#include "../rpc/call_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace core::expenses {

inline constexpr int EXPENSES_PAGE_SIZE = 50;
// Stock bought for a sale is already in the cost of goods, so this category never counts in profit.
inline constexpr const char* SPOT_SOURCING_EXPENSE_CATEGORY = "Stock Sourcing";
inline constexpr const char* STOCK_LOSS_REASON_LABELS[] = {"Damage", "Loss"};

// What an expense row holds that the spreading reads.
struct Expense {
  double amount = 0;
  std::string date;  // YYYY-MM-DD (the first 10 characters of the stored text)
  int64_t coversMonths = 0;
};
Expense expenseFromRow(const Json& row);

// The part of the expense that falls in [startMs, endMs).
double getSmoothedAmountInWindow(const Expense& expense, int64_t startMs, int64_t endMs);

struct Window {
  std::string from;  // ISO instants
  std::string to;
  std::optional<std::string> viewerId;
};
double getSmoothedExpensesTotal(CallContext& context, const Window& window);
Json getCurrentMonthExpensesByCategory(CallContext& context, const Window& window);
double getExpensesLifetimeTotal(CallContext& context, const std::optional<std::string>& viewerId);

struct PageQuery {
  std::optional<std::string> viewerId;
  std::optional<std::string> search;
  std::optional<std::string> category;
  std::optional<std::string> from;  // YYYY-MM-DD
  std::optional<std::string> to;
  int64_t limit = EXPENSES_PAGE_SIZE;
  int64_t offset = 0;
};
// {rows, total, amount}
Json getExpensesPage(CallContext& context, const PageQuery& query);

double getCashExpensesForDate(CallContext& context, const std::string& day);
double getExpensesAttributableToDate(CallContext& context, const std::string& day);
// Units written off as damaged or lost between two instants (or local days), at their cost.
double getStockLossTotal(CallContext& context, const std::string& from, const std::string& to);

}  // namespace core::expenses
