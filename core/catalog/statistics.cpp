/*
 * Computes product and batch statistics in one SQL statement, with no state of its own. The
 * registered read operation checks the window, and getStockBatchStats binds store, day and window
 * to kStatsSql and hands back its single row. Stock levels count active, unexpired batches only,
 * while the total batch value also includes expired and inactive ones.
 */
#include "statistics.h"

#include "../rpc/arguments.h"
#include "../util/errors.h"

namespace core::catalog {

namespace {

// ?1 the active store (NULL: every store), ?2 today's UTC date, ?3 the expiring-soon window as a
// date modifier ("+90 days"). Batches count only when they belong to the store themselves, and only
// for the store's live products.
constexpr const char* kStatsSql = R"sql(
WITH prod AS (
  SELECT p.id, p.is_active, p.reorder_level, p.category_id FROM products p
  WHERE coalesce(p._deleted, 0) = 0 AND (?1 IS NULL OR p.store_id = ?1)
),
bat AS (
  SELECT b.product_id, b.quantity, b.cost_price, b.is_active,
         CASE WHEN b.expiry_date IS NULL OR b.expiry_date = '' THEN NULL ELSE b.expiry_date END AS expiry,
         date(b.expiry_date) AS expiry_day
  FROM stock_batches b JOIN prod ON prod.id = b.product_id
  WHERE coalesce(b._deleted, 0) = 0 AND (?1 IS NULL OR b.store_id = ?1)
),
onhand AS (
  SELECT product_id, sum(quantity) AS quantity FROM bat
  WHERE coalesce(is_active, 1) = 1 AND (expiry IS NULL OR expiry_day > ?2)
  GROUP BY product_id
),
levels AS (
  SELECT coalesce(o.quantity, 0) AS quantity, prod.reorder_level FROM prod LEFT JOIN onhand o ON o.product_id = prod.id
  WHERE prod.is_active = 1 AND prod.reorder_level > 0
)
SELECT
  (SELECT count(*) FROM prod) AS total_products,
  (SELECT count(*) FROM prod WHERE is_active = 1) AS active_products,
  (SELECT count(*) FROM levels WHERE quantity > 0 AND quantity <= reorder_level) AS low_stock_count,
  (SELECT count(*) FROM levels WHERE quantity <= 0) AS critical_stock_count,
  (SELECT count(*) FROM bat WHERE expiry_day > ?2 AND expiry_day <= date(?2, ?3)) AS expiring_soon_count,
  (SELECT count(*) FROM bat WHERE expiry_day <= ?2) AS expired_count,
  (SELECT count(*) FROM bat WHERE expiry IS NULL AND quantity > 0) AS missing_expiry_count,
  (SELECT coalesce(sum(quantity * coalesce(cost_price, 0)), 0) FROM bat) AS total_stock_batch_value,
  (SELECT count(DISTINCT category_id) FROM prod) AS active_categories
)sql";

// A window past a century is no warning window; refusing it keeps the date arithmetic defined.
constexpr int kLongestWindowDays = 36500;

// A missing argument falls back to the default window.
Json getStockBatchStatsOp(CallContext& context, const Json& json) {
  auto days = Arguments("getStockBatchStats", json).at(0).optionalInteger().value_or(kDefaultExpiryWarningDays);
  // Checked before the cast to int below, so the cast can't change the value. Zero is allowed and
  // gives an expiring-soon count of 0, because no day is both after today and on or before it.
  if (days < 0 || days > kLongestWindowDays)
    throw DomainError("INVALID_ARGUMENT", "The expiry warning window must be between 0 and 36500 days.");
  return getStockBatchStats(context, static_cast<int>(days));
}

}  // namespace

// The array order matches ?1, ?2 and ?3 in the statement.
Json getStockBatchStats(CallContext& context, int days) {
  const auto& store = context.session().active_store_id;
  // The first ten characters of an ISO time are its date, the same form SQLite's date() yields, so
  // the statement can compare days as text.
  std::string today = context.nowIso().substr(0, 10);
  Json rows = context.db().query(
      kStatsSql, Json::array({store ? Json(*store) : Json(nullptr), today, "+" + std::to_string(days) + " days"}));
  // The outer SELECT has no FROM, so it gives one row even for a store without products.
  return rows.at(0);
}

void registerStatisticsOperations(Registry& registry) {
  registry.add("getStockBatchStats", OperationKind::Read, getStockBatchStatsOp);
}

}  // namespace core::catalog
