/*
 * Computes the active store's expense figures from the expenses and stock_movements tables.
 * liveExpenses builds the FROM and WHERE text that the expense queries share and appends its bound
 * values in placeholder order; callers put a SELECT list before it and further conditions after
 * it. Profit figures add two separate sets: expenses covering no months are summed in SQL by day,
 * while those covering some are read row by row and prorated by getSmoothedAmountInWindow. The
 * page, lifetime and cash figures sum whole amounts instead. Nothing here writes to the database.
 */
#include "expenses.h"

#include "../db/instants.h"
#include "../db/store_filter.h"
#include "../money/money.h"
#include "../repo/facade.h"
#include "../stock/ledger.h"
#include "../util/errors.h"
#include "../util/time.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>

namespace core::expenses {

namespace {

double numberOr(const Json& value, double fallback = 0) { return value.is_number() ? value.get<double>() : fallback; }

// Adds the values together with their condition, because placeholders are bound by position: a
// value pushed out of turn would shift the ones after it.
void appendCondition(std::string& sql, Json& values, const db::SqlCondition& condition) {
  sql += " AND " + condition.sql;
  for (const Json& value : condition.values) values.push_back(value);
}

// Live expenses of the active store, and of the viewer when one is given.
std::string liveExpenses(CallContext& context, const std::optional<std::string>& viewerId, Json& values) {
  // getExpensesPage cuts the opening " FROM expenses e" off this text to fit a join in, so the two
  // must change together.
  std::string sql = " FROM expenses e WHERE e._deleted = 0";
  db::limitToActiveStore(context, "e", sql, values);
  if (viewerId) {
    sql += " AND e.user_id = ?";
    values.push_back(*viewerId);
  }
  return sql;
}

// coalesce keeps expenses without a category: NULL <> 'Stock Sourcing' is NULL in SQL, which would
// drop the row. The literal has to match SPOT_SOURCING_EXPENSE_CATEGORY.
constexpr const char* kCountsInProfit = " AND coalesce(e.category, '') <> 'Stock Sourcing'";

struct LocalDate {
  int year = 1970, month = 1, day = 1;  // month 1..12
};

// Checks the shape only and ignores what follows the tenth character, so "2024-03-05T10:00" gives
// 5 March 2024.
std::optional<LocalDate> parseDay(const std::string& text) {
  static const std::regex shape("([0-9]{4})-([0-9]{2})-([0-9]{2}).*");
  std::smatch match;
  if (!std::regex_match(text, match, shape)) return std::nullopt;
  return LocalDate{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])};
}

// Local midnight of a calendar day; the month and day may run over (the 32nd of January is
// the 1st of February), as the C calendar normalises them.
int64_t localMidnight(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // -1 has mktime work out whether daylight saving applies on that day; 0 would shift midnights in
  // summer time by the clock change.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

LocalDate localDateOf(int64_t millis) {
  // Rounds down rather than towards zero, so an instant before 1970 keeps its own second: -1 ms
  // gives second -1, not 0.
  std::time_t seconds = static_cast<std::time_t>(std::floor(static_cast<double>(millis) / 1000.0));
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Zero-padded like the output of SQLite's date(), so that BETWEEN orders the texts as dates.
std::string dayText(const LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

int64_t instantOrRefuse(const std::string& text, const char* what) {
  auto millis = millisFromIso(text);
  if (!millis) throw DomainError("INVALID_ARGUMENT", std::string("The ") + what + " must be an ISO-8601 instant.");
  return *millis;
}

double spreadShareInRows(const Json& rows, int64_t startMs, int64_t endMs) {
  double total = 0;
  for (const Json& row : rows) total += getSmoothedAmountInWindow(expenseFromRow(row), startMs, endMs);
  return total;
}

// Unspread expenses count whole when dated within the window's local days.
constexpr const char* kPlainInWindow =
    " AND (e.covers_months IS NULL OR e.covers_months <= 0) AND date(e.date) BETWEEN ? AND ?";

// A profit window's bounds and the conditions on the expenses that count in it.
struct ProfitWindow {
  int64_t from = 0;
  // Belongs to the window itself, so the spreading, which leaves its end out, is given to + 1.
  int64_t to = 0;
  std::string where;
  Json values;       // of `where`
  Json plainValues;  // of `where` + kPlainInWindow
};

ProfitWindow profitWindow(CallContext& context, const Window& window) {
  ProfitWindow query;
  query.from = instantOrRefuse(window.from, "start of the window");
  query.to = instantOrRefuse(window.to, "end of the window");
  query.values = Json::array();
  query.where = liveExpenses(context, window.viewerId, query.values) + kCountsInProfit;
  // Copied before the two days are added, as `where` alone has no placeholders for them.
  // kPlainInWindow must come straight after `where` for the order to fit.
  query.plainValues = query.values;
  query.plainValues.push_back(dayText(localDateOf(query.from)));
  query.plainValues.push_back(dayText(localDateOf(query.to)));
  return query;
}

}  // namespace

// Missing or wrongly typed columns become amount 0, an empty date or 0 months instead of an error.
Expense expenseFromRow(const Json& row) {
  Expense expense;
  expense.amount = numberOr(row.value("amount", Json()));
  Json date = row.value("date", Json());
  expense.date = date.is_string() ? date.get<std::string>().substr(0, 10) : "";
  Json months = row.value("covers_months", Json());
  // A fraction is dropped: 2.9 months are spread as 2, and 0.5 becomes 0, which counts the expense
  // whole on its day.
  if (months.is_number()) expense.coversMonths = static_cast<int64_t>(std::floor(months.get<double>()));
  return expense;
}

// Gives each covered calendar month an equal share, the first being the whole month of the payment
// whatever its day. 1200 paid on 15 January for 12 months is 100 a month; a window from 1 April up
// to 16 April holds 15 of 30 days, so 50 if no clock change falls in that month. An unreadable
// date or a non-finite amount gives 0.
double getSmoothedAmountInWindow(const Expense& expense, int64_t startMs, int64_t endMs) {
  auto date = parseDay(expense.date);
  if (!date || !std::isfinite(expense.amount)) return 0;
  if (expense.coversMonths <= 0) {
    int64_t at = localMidnight(date->year, date->month, date->day);
    return at >= startMs && at < endMs ? expense.amount : 0;
  }
  double share = expense.amount / static_cast<double>(expense.coversMonths);
  double total = 0;
  // Only the months that can meet the window need reading.
  for (int64_t i = 0; i < expense.coversMonths; ++i) {
    int64_t monthStart = localMidnight(date->year, date->month + static_cast<int>(i), 1);
    // Months come in ascending order, so no later one can meet the window either.
    if (monthStart >= endMs) break;
    int64_t monthEnd = localMidnight(date->year, date->month + static_cast<int>(i) + 1, 1);
    int64_t inside = std::min(endMs, monthEnd) - std::max(startMs, monthStart);
    // Divides by the month's real length in milliseconds, so a month wholly inside gives its full
    // share whatever its days or clock changes. A month before the window has a negative `inside`
    // and adds nothing.
    if (inside > 0) total += share * static_cast<double>(inside) / static_cast<double>(monthEnd - monthStart);
    if (i > 1200) break;  // a century of months is more than any payment covers
  }
  return total;
}

double getSmoothedExpensesTotal(CallContext& context, const Window& window) {
  ProfitWindow query = profitWindow(context, window);
  auto& database = context.db();
  double plain = numberOr(
      database.query("SELECT coalesce(sum(e.amount), 0) AS total" + query.where + kPlainInWindow, query.plainValues)[0]["total"]);
  // Has no date condition, since a payment made long before the window can still have a share in
  // it.
  Json spread = database.query("SELECT e.amount, e.date, e.covers_months" + query.where + " AND e.covers_months > 0", query.values);
  return plain + spreadShareInRows(spread, query.from, query.to + 1);
}

// The window sets the period, not today's date. Categories come out as first met: those with
// unspread expenses, then those found only among spread ones.
Json getCurrentMonthExpensesByCategory(CallContext& context, const Window& window) {
  ProfitWindow query = profitWindow(context, window);
  auto& database = context.db();
  Json totals = Json::array();
  // Holds positions in totals rather than pointers, which push_back could leave dangling.
  std::map<std::string, std::size_t> at;
  auto add = [&](const Json& category, double amount) {
    // NULL and empty text share one entry, which keeps the form met first.
    std::string key = category.is_string() ? category.get<std::string>() : "";
    auto found = at.find(key);
    if (found == at.end()) {
      at[key] = totals.size();
      totals.push_back(Json{{"category", category}, {"total", 0.0}});
      found = at.find(key);
    }
    totals[found->second]["total"] = totals[found->second]["total"].get<double>() + amount;
  };
  for (const Json& row : database.query(
           "SELECT e.category, sum(e.amount) AS total" + query.where + kPlainInWindow + " GROUP BY e.category", query.plainValues))
    add(row["category"], numberOr(row["total"]));
  for (const Json& row : database.query(
           "SELECT e.category, e.amount, e.date, e.covers_months" + query.where + " AND e.covers_months > 0", query.values)) {
    double share = getSmoothedAmountInWindow(expenseFromRow(row), query.from, query.to + 1);
    if (share > 0) add(row["category"], share);
  }
  return totals;
}

// Does not add kCountsInProfit, so Stock Sourcing expenses are included.
double getExpensesLifetimeTotal(CallContext& context, const std::optional<std::string>& viewerId) {
  Json values = Json::array();
  std::string where = liveExpenses(context, viewerId, values);
  return numberOr(context.db().query("SELECT coalesce(sum(e.amount), 0) AS total" + where, values)[0]["total"]);
}

// The total and amount answered describe all rows that match the filters, not just the page.
Json getExpensesPage(CallContext& context, const PageQuery& query) {
  Json values = Json::array();
  std::string where = liveExpenses(context, query.viewerId, values);
  std::string search = query.search ? *query.search : "";
  // For blank text the search finds npos and everything is erased; on the next line npos + 1 wraps
  // to 0, which leaves the text empty.
  search.erase(0, search.find_first_not_of(" \t\r\n"));
  search.erase(search.find_last_not_of(" \t\r\n") + 1);
  if (!search.empty()) {
    // Literal text: % and _ typed by the user match themselves.
    where += " AND e.description LIKE ? ESCAPE '\\'";
    values.push_back(repo::likeContains(search));
  }
  if (query.category && !query.category->empty() && *query.category != "All") {
    where += " AND e.category = ?";
    values.push_back(*query.category);
  }
  if (query.from && !query.from->empty()) {
    where += " AND date(e.date) >= date(?)";
    values.push_back(*query.from);
  }
  if (query.to && !query.to->empty()) {
    where += " AND date(e.date) <= date(?)";
    values.push_back(*query.to);
  }
  auto& database = context.db();
  Json figures = database.query("SELECT count(*) AS total, coalesce(sum(e.amount), 0) AS amount" + where, values);
  Json pageValues = values;
  // SQLite reads a negative LIMIT as no limit at all, so a negative one is raised to 0 and answers
  // no rows.
  pageValues.push_back(std::max<int64_t>(query.limit, 0));
  pageValues.push_back(std::max<int64_t>(query.offset, 0));
  // The join must stand before WHERE, hence the cut in the shared text, and being a LEFT JOIN it
  // keeps expenses without a user row. e.id as the last sort key gives ties a fixed order, so rows
  // do not move between pages.
  Json rows = database.query(
      "SELECT e.*, trim(u.first_name || ' ' || u.last_name) AS recorded_by_name FROM expenses e "
      "LEFT JOIN users u ON u.id = e.user_id" + where.substr(std::string(" FROM expenses e").size()) +
          " ORDER BY e.date DESC, e.created_at DESC, e.id LIMIT ? OFFSET ?",
      pageValues);
  return Json{{"rows", rows}, {"total", figures[0]["total"]}, {"amount", figures[0]["amount"]}};
}

// An expense with no payment method, or an empty one, counts as cash.
double getCashExpensesForDate(CallContext& context, const std::string& day) {
  Json values = Json::array();
  std::string where = liveExpenses(context, std::nullopt, values);
  values.push_back(day);
  return numberOr(context.db().query("SELECT coalesce(sum(e.amount), 0) AS total" + where +
                                         " AND date(e.date) = date(?) "
                                         "AND (e.payment_method IS NULL OR e.payment_method = '' OR lower(e.payment_method) = 'cash')",
                                     values)[0]["total"]);
}

// An expense covering several months gives its share of the day's month divided by that month's
// days: 12000 over 12 months is 1000 a month, so 1000 / 30 for a day in April. Each such share is
// rounded before it is added.
double getExpensesAttributableToDate(CallContext& context, const std::string& day) {
  auto date = parseDay(day);
  // parseDay lets trailing text through, so the length is checked too; the day is compared with
  // stored dates as plain text.
  if (!date || day.size() != 10) throw DomainError("INVALID_ARGUMENT", "A day must be written as YYYY-MM-DD.");
  int64_t monthStart = localMidnight(date->year, date->month, 1);
  int64_t monthEnd = localMidnight(date->year, date->month + 1, 1);
  // Day 0 of the next month is the last day of this one: for 2024-02 that is 29 February, so 29.
  int daysInMonth = LocalDate(localDateOf(localMidnight(date->year, date->month + 1, 0))).day;
  Json values = Json::array();
  std::string where = liveExpenses(context, std::nullopt, values) + kCountsInProfit;
  values.push_back(day);
  double total = 0;
  for (const Json& row : context.db().query("SELECT e.amount, e.date, e.covers_months" + where +
                                                " AND (substr(e.date, 1, 10) = ? OR e.covers_months > 1)",
                                            values)) {
    Expense expense = expenseFromRow(row);
    if (expense.coversMonths <= 1) {
      // Needed although the query compares days: a row with covers_months 1.5 is selected for
      // being above 1, then rounds down to 1 and may belong to another day.
      if (expense.date == day) total += expense.amount;
      continue;
    }
    total += money::roundMoney(getSmoothedAmountInWindow(expense, monthStart, monthEnd) / daysInMonth);
  }
  return money::roundMoney(total);
}

double getStockLossTotal(CallContext& context, const std::string& from, const std::string& to) {
  // A bare day is the whole local day; anything else must be an instant.
  auto low = from.size() == 10 ? repo::localDayStartMillis(from) : instantOrRefuse(from, "start of the range");
  auto high = to.size() == 10 ? repo::localDayEndMillis(to) : instantOrRefuse(to, "end of the range");
  Json values = Json::array();
  std::string sql =
      "SELECT coalesce(sum(abs(m.quantity) * coalesce(m.unit_cost, 0)), 0) AS total FROM stock_movements m "
      "WHERE (m._deleted = 0 OR m._deleted IS NULL) AND m.movement_type = 'adjustment' "
      "AND (m.reason IN (?, ?) OR substr(m.reason, 1, length(?)) = ? OR substr(m.reason, 1, length(?)) = ?)";
  std::string separator = stock::ADJUSTMENT_REASON_NOTE_SEPARATOR;
  std::string damage = std::string(STOCK_LOSS_REASON_LABELS[0]) + separator;
  std::string loss = std::string(STOCK_LOSS_REASON_LABELS[1]) + separator;
  // One value per placeholder, in order: both labels for the exact match, then each prefix twice,
  // for length(?) and for the comparison. substr compares exactly, where LIKE would ignore ASCII
  // case.
  values = Json::array({STOCK_LOSS_REASON_LABELS[0], STOCK_LOSS_REASON_LABELS[1], damage, damage, loss, loss});
  appendCondition(sql, values, db::instantBetween("coalesce(m.movement_date, m.created_at)", isoFromMillis(low), isoFromMillis(high)));
  db::limitToActiveStore(context, "m", sql, values);
  return numberOr(context.db().query(sql, values)[0]["total"]);
}

}  // namespace core::expenses
