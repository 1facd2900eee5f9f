/*
 * Reads sales, their lines, returns and stock debts from SQLite and shapes them into JSON for the
 * sale screens and the end-of-day close. Queries are built as text with positional placeholders,
 * so each helper that adds a condition also adds its values to the same array, in the same order.
 * Day-based reads turn a local day into two instants and match rows whichever of two text forms
 * they store. Returns are recorded per product, so their units are dealt out over a sale's lines
 * before computeSaleProfit can use them.
 */
#include "records.h"

#include "../db/instants.h"
#include "../db/store_filter.h"
#include "../repo/facade.h"
#include "../sales/fragments.h"
#include "../stock/ledger.h"
#include "../util/errors.h"
#include "../util/time.h"

#include <algorithm>

namespace core::records {

namespace {

using db::limitToActiveStore;

// `sql` must already hold a WHERE with at least one condition, since the text added starts with
// AND. The condition gets no brackets, so one with an OR at its top level must bring its own. Text
// and values grow together, which keeps each placeholder matched to its value.
void append(std::string& sql, Json& values, const db::SqlCondition& condition) {
  sql += " AND " + condition.sql;
  for (const Json& value : condition.values) values.push_back(value);
}

// Only a JSON number counts: null, or digits held as text such as "5", gives the fallback.
double numberOr(const Json& value, double fallback = 0) { return value.is_number() ? value.get<double>() : fallback; }

// Gives the id 7 and the text "7" the same key, so a map built from one query can be looked up
// with ids from another. Null becomes the empty key.
std::string keyOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

// A coarse text range on the UTC date that starts either stored form ("YYYY-MM-DD…"): it holds
// every row of [lowIso, highIso] and lets SQLite walk an index before the exact comparison.
db::SqlCondition utcDatePrefix(const std::string& column, const std::string& lowIso, const std::string& highIso) {
  // The upper bound is the next date, exclusive. For a high end of 2024-03-05T21:59:59.999Z it is
  // "2024-03-06", and any text starting with 2024-03-05 sorts below that, with a space or a T
  // after the date. An open or unreadable high end adds no upper bound, and the exact comparison
  // that follows still decides.
  db::SqlCondition condition{column + " >= ?", Json::array({lowIso.substr(0, 10)})};
  auto high = millisFromIso(highIso.substr(0, 10));
  if (highIso != db::kLatestInstant && high) {
    condition.sql += " AND " + column + " < ?";
    condition.values.push_back(isoFromMillis(*high + 86'400'000).substr(0, 10));
  }
  return condition;
}

// `column` lies in [lowIso, highIso], whatever form each row stores.
void appendInstantRange(std::string& sql, Json& values, const std::string& column, const std::string& lowIso,
                        const std::string& highIso) {
  append(sql, values, utcDatePrefix(column, lowIso, highIso));
  append(sql, values, db::instantBetween(column, lowIso, highIso));
}

// The first and last instant of a local day, as ISO text.
std::pair<std::string, std::string> localDay(const std::string& day) {
  return {isoFromMillis(repo::localDayStartMillis(day)), isoFromMillis(repo::localDayEndMillis(day))};
}

// Instants sort as text only within one form, so order by the ISO spelling of each.
constexpr const char* kNewestCreatedFirst = " ORDER BY replace(s.created_at, ' ', 'T') DESC, s.rowid DESC";

// A sale without a customer gives NULL rather than an empty name, because the left join leaves
// c.id NULL. With only one of the two names present, trim removes the space left over.
constexpr const char* kCustomerName =
    "CASE WHEN c.id IS NULL THEN NULL ELSE trim(coalesce(c.first_name, '') || ' ' || coalesce(c.last_name, '')) END";

// The query using these columns must alias sales as s, customers as c and users as u. The sums are
// subqueries rather than joins, because joining returns and movements directly would repeat the
// sale once per matching row. Owed and settled stock are rounded to 6 places, so fractional
// quantities such as 0.1 + 0.2 do not leave a tiny remainder.
std::string saleListColumns() {
  return std::string("s.*, ") + kCustomerName +
         " AS customer_name, trim(u.first_name || ' ' || u.last_name) AS cashier_name, " +
         sales::SALE_UNIT_COUNT_SQL +
         " AS item_count, coalesce((SELECT sum(r.total_refunded) FROM returns r WHERE r.sale_id = s.id "
         "AND r._deleted = 0), 0) AS total_refunded, " +
         sales::SALE_LINE_NAMES_SQL +
         " AS item_names, round(coalesce((SELECT sum(m.quantity) FROM stock_movements m WHERE m.reference_id = s.id "
         "AND m.reference_type = 'backorder' AND m._deleted = 0), 0), 6) AS stock_originally_owed, "
         "round(coalesce((SELECT sum(abs(m.quantity)) FROM stock_movements m WHERE m.reference_id = s.id "
         "AND m.reference_type = 'backorder_settlement' AND m._deleted = 0), 0), 6) AS stock_settled, " +
         sales::PRICE_ADJUSTMENT_COLUMNS_SQL;
}

constexpr const char* kSaleJoins =
    " FROM sales s LEFT JOIN customers c ON c.id = s.customer_id LEFT JOIN users u ON u.id = s.user_id";

// An unknown sale is thus answered with null, not with an error.
Json firstOrNull(const Json& rows) { return rows.empty() ? Json() : rows[0]; }

// The day's live sales of the active store, by `transaction_date`, as one condition.
std::string daySalesWhere(CallContext& context, const std::string& day, Json& values) {
  // The result needs sales aliased as s. `values` receives the store's values first and the
  // instants after them, so a query that puts its own placeholder before this WHERE must push that
  // value beforehand.
  auto [low, high] = localDay(day);
  std::string sql = " WHERE s._deleted = 0";
  limitToActiveStore(context, "s", sql, values);
  appendInstantRange(sql, values, "s.transaction_date", low, high);
  return sql;
}

}  // namespace

// Spreads each product's returned units over its lines in the order given, filling one line before
// moving to the next. With 4 units back and lines of 2 and 3, the first line gets 2 and the second
// gets the remaining 2. No line gets more than it sold, and units beyond the total sold are left
// undealt.
void dealOutReturnedUnits(Json& lines, const Json& returnedByProduct) {
  // A copy is counted down, so the caller's totals stay as they were.
  Json left = returnedByProduct;
  for (Json& line : lines) {
    std::string product = keyOf(line["product_id"]);
    double available = left.contains(product) ? numberOr(left[product]) : 0;
    // The upper limit is kept at 0 or above because clamp requires its low bound not to exceed its
    // high one. A missing or negative quantity takes nothing.
    double taken = std::clamp(numberOr(line["quantity"]), 0.0, std::max(available, 0.0));
    line["returned_quantity"] = taken;
    if (left.contains(product)) left[product] = available - taken;
  }
}

Json getRecentSales(CallContext& context, const std::optional<std::string>& userId, const DayRange& range) {
  // The page's rows are chosen first and only they get their line summaries: a day holds far
  // more sales than the page, and SQLite works out every column before it sorts.
  Json values = Json::array();
  // The inner query picks only row ids. All the placeholders sit inside it, so `values` also
  // serves the finished statement.
  std::string sql = "SELECT s.rowid AS page_rowid FROM sales s WHERE s._deleted = 0";
  limitToActiveStore(context, "s", sql, values);
  if (userId) {
    sql += " AND s.user_id = ?";
    values.push_back(*userId);
  }
  // An empty date counts as not given. With one end set, the other falls back to the earliest or
  // latest instant, leaving that side open.
  bool hasFrom = range.from && !range.from->empty();
  bool hasTo = range.to && !range.to->empty();
  if (hasFrom || hasTo) {
    std::string low = hasFrom ? localDay(*range.from).first : db::kEarliestInstant;
    std::string high = hasTo ? localDay(*range.to).second : db::kLatestInstant;
    appendInstantRange(sql, values, "s.created_at", low, high);
  }
  sql += kNewestCreatedFirst;
  // A dated page holds up to 500 sales and an undated one up to 100. The limit has to follow the
  // sort, or it would cut arbitrary rows instead of the oldest.
  sql += (hasFrom || hasTo) ? " LIMIT 500" : " LIMIT 100";
  // The order is stated again outside, because a join does not promise to keep the order of its
  // subquery.
  return context.db().query("SELECT " + saleListColumns() + " FROM (" + sql +
                                ") page JOIN sales s ON s.rowid = page.page_rowid LEFT JOIN customers c ON c.id = s.customer_id "
                                "LEFT JOIN users u ON u.id = s.user_id" + kNewestCreatedFirst,
                            values);
}

// Finds the sale by id alone, without the store condition that getSaleByTransactionNumber adds. A
// sale marked deleted is answered as null.
Json getSaleById(CallContext& context, const std::string& id) {
  return firstOrNull(context.db().query(std::string("SELECT s.*, ") + kCustomerName + " AS customer_name, " +
                                            sales::SALE_UNIT_COUNT_SQL + " AS item_count" + kSaleJoins +
                                            " WHERE s.id = ? AND s._deleted = 0",
                                        Json::array({id})));
}

Json getSaleByTransactionNumber(CallContext& context, const std::string& number) {
  Json values = Json::array({number});
  std::string sql = std::string("SELECT s.*, ") + kCustomerName + " AS customer_name, " + sales::SALE_UNIT_COUNT_SQL +
                    " AS item_count" + kSaleJoins + " WHERE s.transaction_number = ? AND s._deleted = 0";
  // Added after the number's own condition, so the number stays the first bound value.
  limitToActiveStore(context, "s", sql, values);
  return firstOrNull(context.db().query(sql + " LIMIT 1", values));
}

// Returned services point at the exact sale_services row, so their quantity is summed directly and
// needs no dealing out as products do.
Json getSaleServices(CallContext& context, const std::string& saleId) {
  return context.db().query(
      "SELECT ss.*, ss.service_name AS name, ss.total_price AS subtotal, "
      "coalesce((SELECT sum(rs.quantity) FROM return_services rs WHERE rs.sale_service_id = ss.id "
      "AND rs._deleted = 0), 0) AS returned_quantity "
      "FROM sale_services ss WHERE ss.sale_id = ? AND ss._deleted = 0 ORDER BY ss.created_at, ss.id",
      Json::array({saleId}));
}

Json getTransactionDetails(CallContext& context, const std::string& saleId) {
  auto& database = context.db();
  // A made-up empty view of an unknown sale would let a return take its units back twice.
  if (database.query("SELECT 1 FROM sales WHERE id = ?", Json::array({saleId})).empty())
    throw DomainError("NOT_FOUND", "This sale is not on this till, so its details cannot be shown.");
  // The fixed order, with the id settling equal times, makes dealOutReturnedUnits give returned
  // units to the same lines on each read.
  Json items = database.query(
      "SELECT si.*, p.name AS product_name, si.cost_price AS med_cost_price FROM sale_items si "
      "LEFT JOIN products p ON p.id = si.product_id WHERE si.sale_id = ? AND si._deleted = 0 "
      "ORDER BY si.created_at, si.id",
      Json::array({saleId}));
  // Return items are totalled per product over all live returns of the sale, so two returns of 1
  // and 2 units arrive as 3.
  Json returned = Json::object();
  for (const Json& row : database.query(
           "SELECT ri.product_id, sum(ri.quantity) AS units FROM return_items ri JOIN returns r ON r.id = ri.return_id "
           "WHERE r.sale_id = ? AND r._deleted = 0 AND ri._deleted = 0 GROUP BY ri.product_id",
           Json::array({saleId})))
    returned[keyOf(row["product_id"])] = numberOr(row["units"]);
  dealOutReturnedUnits(items, returned);

  Json reconciliation = stock::getSaleStockReconciliation(context, saleId);
  // The conditional yields a copy, whose life the reference extends, so `reconciliation` stays
  // whole for the answer below.
  const Json& byProduct = reconciliation.contains("byProduct") ? reconciliation["byProduct"] : Json::object();
  for (Json& line : items) {
    std::string product = keyOf(line["product_id"]);
    if (!byProduct.contains(product)) continue;
    const Json& owed = byProduct[product];
    // Only products that were once owed get the three stock fields; on other lines they are absent
    // rather than 0. The figures belong to the product, so two lines of the same product carry the
    // same numbers and must not be added up.
    if (!(numberOr(owed["originallyOwed"]) > 0)) continue;
    line["originally_owed"] = owed["originallyOwed"];
    line["settled_units"] = owed["settled"];
    line["outstanding_units"] = owed["outstanding"];
  }
  // A sum without grouping gives one row even when nothing was returned, so `returnsData` is an
  // array holding a single total, 0 in that case.
  Json refunded = database.query(
      "SELECT coalesce(sum(total_refunded), 0) AS total_refunded FROM returns WHERE sale_id = ? AND _deleted = 0",
      Json::array({saleId}));
  return Json{{"items", items},
              {"returnsData", refunded},
              {"stockReconciliation", reconciliation},
              {"services", getSaleServices(context, saleId)}};
}

Json getSaleItemBatches(CallContext& context, const std::string& saleItemId) {
  return context.db().query("SELECT * FROM sale_item_batches WHERE sale_item_id = ? AND _deleted = 0 ORDER BY created_at, id",
                            Json::array({saleItemId}));
}

// A sale whose redeemed flag is NULL counts as pending, the same as 0. The sum always gives one
// row, so row 0 exists even without reseller sales.
double getPendingResellerCommissionTotal(CallContext& context) {
  Json values = Json::array();
  std::string sql =
      "SELECT coalesce(sum(s.reseller_commission_amount), 0) AS total FROM sales s WHERE s._deleted = 0 "
      "AND s.is_reseller_sale = 1 AND coalesce(s.reseller_commission_redeemed, 0) = 0";
  limitToActiveStore(context, "s", sql, values);
  return numberOr(context.db().query(sql, values)[0]["total"]);
}

namespace {

// Keeps the order of the rows, which is the ranking the two callers asked SQL for.
Json productIds(const Json& rows) {
  Json ids = Json::array();
  for (const Json& row : rows) ids.push_back(row["product_id"]);
  return ids;
}

}  // namespace

Json getRecentlySoldProductIds(CallContext& context) {
  Json values = Json::array();
  // Spaces become T before taking the latest time, since a space sorts before T and "2024-03-05
  // 18:00" would otherwise rank below "2024-03-05T09:00". The condition 1 = 1 gives later ones a
  // WHERE to attach to.
  std::string sql = "SELECT si.product_id, max(replace(si.created_at, ' ', 'T')) AS last_sold FROM sale_items si WHERE 1 = 1";
  limitToActiveStore(context, "si", sql, values);
  return productIds(context.db().query(sql + " GROUP BY si.product_id ORDER BY last_sold DESC LIMIT 5", values));
}

// Ranks by units sold, not by the number of sales: one line of 10 units outranks three lines of 1.
Json getCommonlySoldProductIds(CallContext& context) {
  Json values = Json::array();
  std::string sql = "SELECT si.product_id, sum(si.quantity) AS sold FROM sale_items si WHERE 1 = 1";
  limitToActiveStore(context, "si", sql, values);
  return productIds(context.db().query(sql + " GROUP BY si.product_id ORDER BY sold DESC LIMIT 8", values));
}

namespace {

// The columns each list of the day carries: every column for the screens, or only what the
// close adds up (reading a day of 2,000 sales whole costs several times more).
struct DayColumns {
  // Each list ends with a comma and a space, because readDay writes further columns straight after
  // it.
  const char* sales;
  const char* items;
  const char* returns;
  const char* returnItems;
};

const DayColumns kEveryColumn{"s.*, ", "si.*, ", "r.*, ", "ri.*, "};
// s.id has to stay in this list even though it is no amount: readDay collects the ids to find the
// day's sale lines.
const DayColumns kFiguresOnly{
    "s.id, s.total_amount, s.tax_amount, s.payment_method, s.payment_details, s.is_reseller_sale, "
    "s.reseller_commission_redeemed, s.reseller_commission_redeemed_amount, s.reseller_commission_owed_back, ",
    "si.product_id, si.quantity, si.total_price, si.cost_price, ", "r.id, r.sale_id, r.total_refunded, ",
    "ri.quantity, "};

// Makes four reads: the day's sales, the lines of those sales, the returns made that day, and the
// items of those returns. A return is placed by its own date, so it can belong to a sale of an
// earlier day that is not among `salesToday`.
Json readDay(CallContext& context, const std::string& day, const DayColumns& columns, bool withLineSummaries) {
  auto& database = context.db();
  Json saleValues = Json::array();
  std::string saleWhere = daySalesWhere(context, day, saleValues);
  // The NULL column closes the select list after the trailing comma and keeps `item_names` present
  // in both shapes.
  std::string summaries = withLineSummaries ? std::string(sales::PRICE_ADJUSTMENT_COLUMNS_SQL) + ", " +
                                                  sales::SALE_LINE_NAMES_SQL + " AS item_names"
                                            : std::string("NULL AS item_names");
  Json sales = database.query("SELECT " + std::string(columns.sales) + summaries + " FROM sales s" + saleWhere +
                                  " ORDER BY replace(s.transaction_date, ' ', 'T'), s.rowid",
                              saleValues);
  // The lines of the sales just read, by their ids, rather than by reading the day again.
  Json saleIds = Json::array();
  for (const Json& sale : sales) saleIds.push_back(sale["id"]);
  // The ids travel as one JSON text that json_each unpacks, so the number of placeholders does not
  // grow with the day's sales. A day without sales passes an empty array and gets no lines.
  Json items = database.query("SELECT " + std::string(columns.items) +
                                  "p.name AS product_name, si.cost_price AS med_cost_price FROM sale_items si "
                                  "LEFT JOIN products p ON p.id = si.product_id WHERE si._deleted = 0 "
                                  "AND si.sale_id IN (SELECT value FROM json_each(?)) ORDER BY si.created_at, si.id",
                              Json::array({saleIds.dump()}));

  auto [low, high] = localDay(day);
  Json returnValues = Json::array();
  std::string returnWhere = " WHERE r._deleted = 0";
  limitToActiveStore(context, "r", returnWhere, returnValues);
  appendInstantRange(returnWhere, returnValues, "r.created_at", low, high);
  // The left join keeps a return whose sale row is absent; its payment fields are then null.
  Json returns = database.query("SELECT " + std::string(columns.returns) +
                                    "s.payment_method, s.payment_details, s.transaction_number FROM returns r "
                                    "LEFT JOIN sales s ON s.id = r.sale_id" + returnWhere +
                                    " ORDER BY replace(r.created_at, ' ', 'T'), r.rowid",
                                returnValues);
  // The item query repeats `returnWhere`, so it starts from the same values. The store condition
  // on ri is added last, and its value must follow them.
  Json itemValues = returnValues;
  // A return item names a product and not a sale line, so its cost is the average over that sale's
  // lines, weighted by units: 2 at 3.00 and 1 at 6.00 give 12 / 3 = 4.00. Zero units, or no
  // matching line, give 0.
  std::string itemSql = "SELECT " + std::string(columns.returnItems) +
                        "coalesce((SELECT sum(si.cost_price * si.quantity) / nullif(sum(si.quantity), 0) FROM sale_items si "
                        "WHERE si.sale_id = r.sale_id AND si.product_id = ri.product_id), 0) AS med_cost_price "
                        "FROM return_items ri JOIN returns r ON r.id = ri.return_id" + returnWhere + " AND ri._deleted = 0";
  limitToActiveStore(context, "ri", itemSql, itemValues);
  Json returnItems = database.query(itemSql + " ORDER BY ri.created_at, ri.id", itemValues);
  // Moved into keys made first: a day's lines are thousands of rows, and a copy (an object
  // growing copies what it holds) costs as much as reading them.
  Json lists{{"salesToday", nullptr}, {"itemsToday", nullptr}, {"returnsToday", nullptr}, {"returnItemsToday", nullptr}};
  lists["salesToday"] = std::move(sales);
  lists["itemsToday"] = std::move(items);
  lists["returnsToday"] = std::move(returns);
  lists["returnItemsToday"] = std::move(returnItems);
  return lists;
}

}  // namespace

Json getDailyCloseData(CallContext& context, const std::string& day) { return readDay(context, day, kEveryColumn, true); }

// Answers the same four lists as getDailyCloseData, but with fewer columns and with `item_names`
// null on each sale.
Json getDailyCloseFigures(CallContext& context, const std::string& day) { return readDay(context, day, kFiguresOnly, false); }

// These are sale totals before refunds. A payment method without sales that day has no row, and
// sales with no method form a group of their own.
Json getSalesTotalsByPaymentMethod(CallContext& context, const std::string& day) {
  Json values = Json::array();
  std::string where = daySalesWhere(context, day, values);
  return context.db().query(
      "SELECT s.payment_method, coalesce(sum(s.total_amount), 0) AS total FROM sales s" + where +
          " GROUP BY s.payment_method ORDER BY s.payment_method",
      values);
}

int64_t getTransactionCountByDate(CallContext& context, const std::string& day) {
  Json values = Json::array();
  std::string where = daySalesWhere(context, day, values);
  // A count gives one row even for a day without sales, so the answer is then 0.
  return context.db().query("SELECT count(*) AS n FROM sales s" + where, values)[0]["n"].get<int64_t>();
}

// Takes the refund off the total and charges cost only for units kept. With a total of 100, a
// refund of 20, and 5 units costing 10 each of which 1 came back, it gives 100 - 20 - (50 - 10) =
// 40. The lines need `returned_quantity`, which getTransactionDetails fills in; without it the
// full cost is charged.
double computeSaleProfit(const Json& sale, const Json& lines, double refunded) {
  double sold = 0, returned = 0;
  if (lines.is_array()) {
    for (const Json& line : lines) {
      if (!line.is_object()) continue;
      // A recorded cost of 0 is a number and is used as it stands; `med_cost_price` steps in only
      // when `cost_price` is missing or not a number. If neither is a number, the line costs 0.
      double cost = line.contains("cost_price") && line["cost_price"].is_number() ? line["cost_price"].get<double>()
                                                                                  : numberOr(line.value("med_cost_price", Json()));
      sold += cost * numberOr(line.value("quantity", Json()));
      returned += cost * numberOr(line.value("returned_quantity", Json()));
    }
  }
  double total = sale.is_object() ? numberOr(sale.value("total_amount", Json())) : 0;
  return total - refunded - (sold - returned);
}

}  // namespace core::records
