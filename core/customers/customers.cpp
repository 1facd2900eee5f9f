#include "customers.h"

#include "../db/customer_totals.h"
#include "../db/instants.h"
#include "../db/store_filter.h"
#include "../db/writes.h"
#include "../money/money.h"
#include "../repo/facade.h"
#include "../sales/fragments.h"
#include "../util/calendar.h"
#include "../util/errors.h"
#include "../util/time.h"
#include "sql_values.h"

#include <cmath>
#include <vector>

namespace core::customers {

namespace {

using db::limitToActiveStore;

// A sale's net spent: its total less the refunds of its live returns, each sale counted once
// however many returns it has.
constexpr const char* kNetSpent =
    "(s.total_amount - coalesce((SELECT sum(r.total_refunded) FROM returns r "
    "WHERE r.sale_id = s.id AND (r._deleted = 0 OR r._deleted IS NULL)), 0))";

void append(std::string& sql, Json& values, const db::SqlCondition& condition) {
  sql += " AND " + condition.sql;
  for (const Json& value : condition.values) values.push_back(value);
}

double numberOr(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

constexpr double kSettledTolerance = 0.01;

// A text cell's text; anything else fails as reading that value as text would.
std::string textOf(const sqlbridge::ReadValue& cell) {
  if (cell.isText()) return std::string(cell.asText());
  return sqlbridge::jsonOf(cell).get<std::string>();
}

}  // namespace

OperationResult getCustomersFromSales(CallContext& context) {
  // Spend per customer is the sum of their sales less the sum of their live refunds: read as
  // two sums (sales from their covering index, refunds from the far fewer returns) rather than
  // one refund lookup per sale. A sale without a total adds no refund, as it adds no spend.
  // The last visit is the latest instant of the customer's sales, whichever form each carries.
  Json values = Json::array();
  std::string lastVisit = "(SELECT m.transaction_date FROM sales m WHERE m.customer_id = c.id AND m._deleted = 0";
  limitToActiveStore(context, "m", lastVisit, values);
  lastVisit += " ORDER BY " + db::instantOrderKey("m.transaction_date") + " DESC, m.transaction_date DESC LIMIT 1)";
  std::string sales =
      "SELECT s.customer_id, sum(s.total_amount) AS sold, count(*) AS visit_count "
      "FROM sales s WHERE s._deleted = 0 AND s.customer_id IS NOT NULL";
  limitToActiveStore(context, "s", sales, values);
  sales += " GROUP BY s.customer_id";
  std::string refunds =
      "SELECT s.customer_id, sum(r.total_refunded) AS refunded FROM returns r CROSS JOIN sales s ON s.id = r.sale_id "
      "WHERE (r._deleted = 0 OR r._deleted IS NULL) AND s._deleted = 0 AND s.customer_id IS NOT NULL "
      "AND s.total_amount IS NOT NULL";
  limitToActiveStore(context, "s", refunds, values);
  refunds += " GROUP BY s.customer_id";
  std::string sql = "SELECT c.*, coalesce(a.sold - coalesce(b.refunded, 0), 0) AS total_spent, " + lastVisit +
                    " AS last_visit, coalesce(a.visit_count, 0) AS visit_count FROM customers c LEFT JOIN (" + sales +
                    ") a ON a.customer_id = c.id LEFT JOIN (" + refunds + ") b ON b.customer_id = c.id WHERE c._deleted = 0";
  limitToActiveStore(context, "c", sql, values);
  return context.answerRows(sql + " ORDER BY c.first_name", values);
}

OperationResult getCustomers(CallContext& context) {
  const auto& store = context.session().active_store_id;
  auto& database = context.db();
  // The kept figures are per store; a till bound to no store sums across stores itself.
  if (!store || !db::customerTotalsExist(database)) return getCustomersFromSales(context);
  return context.answerRows(
      "SELECT c.*, coalesce(t.sold - coalesce(t.refunded, 0), 0) AS total_spent, t.last_visit AS last_visit, "
      "coalesce(t.visit_count, 0) AS visit_count FROM customers c "
      "LEFT JOIN _customer_totals t ON t.customer_id = c.id AND t.store_id = ?1 "
      "WHERE c._deleted = 0 AND c.store_id = ?1 ORDER BY c.first_name",
      Json::array({*store}));
}

Json getAllCustomers(CallContext& context) {
  std::string sql =
      "SELECT c.id, coalesce(c.first_name, '') AS first_name, coalesce(c.last_name, '') AS last_name, "
      "coalesce(c.phone, '') AS phone, coalesce(c.loyalty_points, 0) AS loyalty_points, "
      "coalesce(c.outstanding_balance, 0) AS outstanding_balance FROM customers c WHERE c._deleted = 0";
  Json values = Json::array();
  limitToActiveStore(context, "c", sql, values);
  return context.db().query(sql + " ORDER BY c.first_name", values);
}

Json getCustomerById(CallContext& context, const std::string& id) {
  Json rows = context.db().query(
      "SELECT id, first_name, last_name, outstanding_balance FROM customers WHERE id = ? AND _deleted = 0",
      Json::array({id}));
  return rows.empty() ? Json() : rows[0];
}

Json getCustomerBalance(CallContext& context, const std::string& id) {
  return context.db().query("SELECT id, outstanding_balance AS balance FROM customers WHERE id = ?", Json::array({id}));
}

Json getCustomerLoyaltyPoints(CallContext& context, const std::string& id) {
  return context.db().query("SELECT id, loyalty_points FROM customers WHERE id = ?", Json::array({id}));
}

double getCustomerTotalSpent(CallContext& context, const std::string& id) {
  std::string sql = std::string("SELECT coalesce(sum(") + kNetSpent +
                    "), 0) AS total FROM sales s WHERE s.customer_id = ? AND s._deleted = 0";
  Json values = Json::array({id});
  limitToActiveStore(context, "s", sql, values);
  return numberOr(context.db().query(sql, values)[0]["total"], 0);
}

Json getCustomerTransactions(CallContext& context, const TransactionWindow& window) {
  std::string sql = std::string(
                        "SELECT s.id, s.transaction_number, s.customer_id, c.first_name, c.last_name, s.total_amount, "
                        "s.points_earned, s.transaction_date, ") +
                    sales::SALE_LINE_COUNT_SQL + " AS item_count, " + sales::SALE_LINE_NAMES_SQL +
                    " AS item_names FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
                    "WHERE s._deleted = 0 AND s.customer_id IS NOT NULL";
  Json values = Json::array();
  limitToActiveStore(context, "s", sql, values);
  bool hasFrom = window.from && !window.from->empty();
  bool hasTo = window.to && !window.to->empty();
  if (hasFrom || hasTo) {
    std::string low = hasFrom ? isoFromMillis(repo::localDayStartMillis(*window.from)) : db::kEarliestInstant;
    std::string high = hasTo ? isoFromMillis(repo::localDayEndMillis(*window.to)) : db::kLatestInstant;
    append(sql, values, db::instantBetween("s.transaction_date", low, high));
  } else if (window.sinceDays) {
    int64_t since = context.nowMillis() - static_cast<int64_t>(*window.sinceDays * 86'400'000.0);
    append(sql, values, db::instantAtOrAfter("s.transaction_date", isoFromMillis(since)));
  }
  return context.db().query(sql + " ORDER BY s.transaction_date DESC", values);
}

Json getCustomerRetentionMetrics(CallContext& context) {
  std::string sql = std::string("SELECT s.customer_id, count(*) AS visits, sum(") + kNetSpent +
                    ") AS revenue FROM sales s WHERE s._deleted = 0 AND s.customer_id IS NOT NULL";
  Json values = Json::array();
  limitToActiveStore(context, "s", sql, values);
  append(sql, values, db::instantAtOrAfter("s.transaction_date", isoFromMillis(addLocalDays(context.nowMillis(), -30))));
  double buyers = 0, returning = 0, visits = 0, revenue = 0;
  for (const Json& row : context.db().query(sql + " GROUP BY s.customer_id", values)) {
    double count = numberOr(row["visits"], 0);
    buyers += 1;
    if (count > 1) returning += 1;
    visits += count;
    revenue += numberOr(row["revenue"], 0);
  }
  return Json{{"retentionRate", buyers > 0 ? returning / buyers * 100 : 0},
              {"avgVisits", buyers > 0 ? visits / buyers : 0},
              {"avgTransactionValue", visits > 0 ? revenue / visits : 0}};
}

double recordCustomerPayment(CallContext& context, const std::string& customerId, double amount,
                             const std::optional<std::string>& paymentMethod, const std::optional<std::string>& notes) {
  // A negative payment would raise the debt and record money never taken.
  if (!std::isfinite(amount) || amount <= 0)
    throw DomainError("INVALID_PAYMENT_AMOUNT", "A payment must be an amount above 0. Nothing was recorded.");
  auto& database = context.db();
  Json customer = database.query("SELECT outstanding_balance FROM customers WHERE id = ? AND _deleted = 0",
                                 Json::array({customerId}));
  if (customer.empty())
    throw DomainError("CUSTOMER_NOT_FOUND", "This customer no longer exists, so the payment was not recorded.");

  db::insert(context, "customer_payments",
             Json{{"customer_id", customerId},
                  {"amount", amount},
                  {"payment_method", paymentMethod ? Json(*paymentMethod) : Json()},
                  {"notes", notes && !notes->empty() ? Json(*notes) : Json()},
                  {"payment_date", context.nowIso()}});

  double remainder = numberOr(customer[0]["outstanding_balance"], 0) - amount;
  double balance = remainder <= kSettledTolerance ? 0 : money::roundMoney(remainder);
  db::update(context, "customers", customerId, Json{{"outstanding_balance", balance}});

  std::string sql =
      "SELECT rowid, id, total_amount, amount_paid, payment_status, _version, store_id FROM sales s "
      "WHERE s.customer_id = ? AND s._deleted = 0 "
      // Unpaid sales, and refunded ones bought on credit. Lists of two are compared in place;
      // a longer one is looked up in a table SQLite builds for it, for every sale read.
      "AND (s.payment_status IN ('pending', 'partial') "
      "OR (s.payment_status IN ('refunded', 'partially_refunded') AND s.payment_method IN ('credit', 'mixed')))";
  Json values = Json::array({customerId});
  limitToActiveStore(context, "s", sql, values);
  double remaining = amount;
  std::vector<db::RowChanges> settled;
  // "+" keeps the planner on the customer's index: walking the store's sales in creation order
  // to spare sorting a few rows read every sale of the store. Read as typed cells: a payment
  // settling a long tab would otherwise build an object per sale to take five values from it.
  database.queryEach(sql + " ORDER BY +s.created_at ASC, s.rowid ASC", values, [&](sqlbridge::ReadRow sale) {
    enum { kRowid, kId, kTotal, kPaid, kStatus, kVersion, kStore };
    if (remaining <= 0) return;
    auto number = [](const sqlbridge::ReadValue& cell) { return cell.isNumber() ? cell.asNumber() : 0.0; };
    double total = number(sale[kTotal]);
    double paid = number(sale[kPaid]);
    double open = total - paid;
    if (open <= 0) return;
    double applied = std::min(open, remaining);
    double newPaid = money::jsRound((paid + applied) * 100) / 100;
    // The statuses read are texts by the filter above.
    std::string status(sale[kStatus].asText());
    if (status != "refunded" && status != "partially_refunded")
      status = newPaid >= total - kSettledTolerance ? "completed" : "partial";
    // Built in place: one allocation for both fields rather than one per initializer.
    Json changes(Json::value_t::object);
    auto& fields = changes.get_ref<Json::object_t&>();
    fields.reserve(2);
    fields.emplace_back("amount_paid", newPaid);
    fields.emplace_back("payment_status", std::move(status));
    // Read just now, so the write need not read it again.
    settled.push_back({textOf(sale[kId]), std::move(changes),
                       db::KnownRow{sale[kRowid].asInteger(), sqlbridge::jsonOf(sale[kVersion]),
                                    sqlbridge::jsonOf(sale[kStore])}});
    remaining -= applied;
  });
  db::updateEach(context, "sales", settled);
  return balance;
}

void deleteCustomer(CallContext& context, const std::string& id) {
  Json rows = context.db().query("SELECT outstanding_balance FROM customers WHERE id = ? AND _deleted = 0",
                                 Json::array({id}));
  // Deleting a debtor would erase what they owe from the reports while the sale stays on the books.
  if (!rows.empty() && numberOr(rows[0]["outstanding_balance"], 0) > 0)
    throw DomainError("CUSTOMER_HAS_BALANCE",
                      "This customer has an outstanding balance. Settle or write off their balance before deleting them.");
  db::softDelete(context, "customers", id);
}

}  // namespace core::customers
