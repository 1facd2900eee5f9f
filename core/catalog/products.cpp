#include "products.h"

#include "../db/writes.h"
#include "../util/errors.h"
#include "../util/ids.h"
#include "../util/js_json.h"

#include <cmath>

namespace core::catalog {

namespace {

// ?1 is the active store (NULL: every store); product rows are read through `p`.
constexpr const char* kInStore = "(?1 IS NULL OR p.store_id = ?1)";

// The last purchase cost of the product `p`: the newest live batch that was bought at a price,
// so neither stock adjustments (ADJ- numbers) nor free stock set it. Looked up per product
// through the product's batches rather than ranked over every batch of every product.
constexpr const char* kLastCostOfProduct =
    "(SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.cost_price > 0 "
    "AND (b.batch_number IS NULL OR substr(b.batch_number, 1, 4) <> 'ADJ-') ORDER BY b.created_at DESC, b.rowid DESC "
    "LIMIT 1)";

// The first active batch with stock of the product `p` among those matching `kind`, in expiry
// order, then the order they came in.
std::string firstBatchOfProduct(const char* kind) {
  return std::string("(SELECT b.rowid FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1 "
                     "AND b.quantity > 0 AND ") +
         kind + " ORDER BY b.expiry_date, b.created_at, b.rowid LIMIT 1)";
}

Json storeValue(CallContext& context) {
  const auto& store = context.session().active_store_id;
  return store ? Json(*store) : Json(nullptr);
}

std::string today(CallContext& context) { return context.nowIso().substr(0, 10); }

std::string trimmed(const std::string& text) {
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The product as this store sees it: missing, or owned by another store, is refused.
Json storeProduct(CallContext& context, const std::string& productId) {
  Json rows = context.db().query("SELECT id, name, store_id FROM products p WHERE p.id = ?2 AND p._deleted = 0",
                                 Json::array({nullptr, productId}));
  if (rows.empty()) throw DomainError("PRODUCT_NOT_FOUND", "This product no longer exists. It may have been deleted already.");
  const auto& store = context.session().active_store_id;
  if (store && rows[0]["store_id"].is_string() && rows[0]["store_id"] != Json(*store))
    throw DomainError("OTHER_STORE_RECORD", "Cannot modify a record owned by a different store");
  return rows[0];
}

}  // namespace

OperationResult getProductsWithDetails(CallContext& context) {
  // The row's expiry and batch number come from the earliest dated active batch with stock; a
  // batch without a date only when none has one, so expired stock is never hidden behind it.
  // "Dated" is written `expiry_date > ''` (neither NULL nor empty), which the expiry index can
  // seek to instead of reading every undated batch's row.
  //
  // The sums come from one walk over the products in file order, each product's active batches
  // read beside it in the order they were stored (the product index is named so that order, and
  // with it the last digits of a summed cost, never depends on the planner), grouped as they
  // arrive: no table of sums to build and look up per product.
  //
  // Every per-product lookup runs in that same file order, where a product's batches lie close
  // together, and the finished rows are put newest first at the end. Taking the products newest
  // first instead (through an index on created_at, or a sorted list of ids) sends each lookup to
  // scattered pages and costs more time than the sort, though fewer instructions. A text answer
  // is put in order by its writer, which moves each row's text once, where SQLite's sorter
  // would copy and compare every wide row.
  //
  // The last reconciled count is one seek per product in the index of reconciled counts (its
  // condition written as the index's), not a table of every count grouped on each call. It is
  // the first entry read backwards, which answers what max() does (NULL sorts lowest, so the
  // latest date comes first, and NULL only when no count has one) without an aggregate to run.
  //
  // The first batch and the last purchase cost stay seeks per product, each to the first entry
  // of a partial index. Choosing them inside the walk instead, with an aggregate that keeps the
  // row of least key, costs more instructions with a handful of batches per product: every
  // batch pays for reading and comparing its keys there, where a seek is paid once per product.
  // Nor can an index holding the cost or the batch number spare the table read after each seek:
  // a column added after the ordering ones puts equal dates out of rowid order, and reading a
  // whole tie to keep that order costs more than the read it spares.
  const std::string columns =
      std::string("p.*, c.name AS category_name, coalesce(a.stock_quantity, 0) AS stock_quantity, "
                  "a.cost_weight * 1.0 / a.cost_units AS cost_price, f.expiry_date, f.batch_number, "
                  "(SELECT sa.reconciled_at FROM stock_audits sa WHERE sa.product_id = p.id "
                  "AND sa._deleted = 0 AND sa.status = 'reconciled' ORDER BY sa.reconciled_at DESC LIMIT 1) "
                  "AS last_audited_at, ") +
      kLastCostOfProduct + " AS last_bought_price";
  const std::string from =
      std::string("FROM (SELECT p.rowid AS product_rowid, sum(b.quantity) AS stock_quantity, "
                  "sum(CASE WHEN b.quantity > 0 THEN coalesce(b.cost_price, 0) * b.quantity END) AS cost_weight, "
                  "sum(CASE WHEN b.quantity > 0 THEN b.quantity END) AS cost_units "
                  "FROM products p LEFT JOIN stock_batches b INDEXED BY idx_stock_batches_product_id "
                  "ON b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1 "
                  "WHERE p._deleted = 0 AND ") +
      kInStore +
      " GROUP BY p.rowid) a "
      "CROSS JOIN products p ON p.rowid = a.product_rowid LEFT JOIN categories c ON c.id = p.category_id "
      "LEFT JOIN stock_batches f ON f.rowid = coalesce(" +
      firstBatchOfProduct("b.expiry_date > ''") + ", " +
      firstBatchOfProduct("(b.expiry_date IS NULL OR b.expiry_date = '')") + ")";
  return context.answerRows(columns, from, {{"p.created_at", true}, {"p.rowid", true}},
                            Json::array({storeValue(context)}));
}

namespace {

// The till's list, its rows narrowed by `condition` and the batches it sums by `batchCondition`
// (either may bind ?3).
std::string productsWithStockSql(const std::string& condition, const std::string& batchCondition) {
  // Active unexpired batches, as stock access defines them (?2 is today's UTC date). The last
  // purchase cost is looked up only for a product without such stock to average.
  std::string sql =
      std::string("WITH sellable AS (SELECT product_id, sum(quantity) AS stock, "
                  "sum(CASE WHEN quantity > 0 THEN coalesce(cost_price, 0) * quantity END) AS cost_weight, "
                  "sum(CASE WHEN quantity > 0 THEN quantity END) AS cost_units, "
                  "group_concat(batch_number, ', ' ORDER BY expiry_date IS NULL, expiry_date, created_at) AS batch_number "
                  "FROM stock_batches WHERE _deleted = 0 AND is_active = 1 "
                  "AND (expiry_date IS NULL OR expiry_date = '' OR date(expiry_date) > date(?2))" +
      batchCondition + " GROUP BY product_id) "
                  "SELECT p.id, coalesce(p.name, '') AS name, coalesce(p.generic_name, '') AS generic_name, "
                  "coalesce(p.strength, '') AS strength, coalesce(p.selling_price, 0) AS unit_price, "
                  "coalesce(s.stock, 0) AS stock, "
                  "CASE WHEN p.reorder_level IS NULL OR p.reorder_level = '' OR p.reorder_level = 0 THEN 10 "
                  "ELSE p.reorder_level END AS reorder_level, "
                  "coalesce(s.cost_weight * 1.0 / s.cost_units, ") +
      kLastCostOfProduct +
      ", 0) AS cost_price, p.barcode, s.batch_number, p.category_id, c.name AS category_name "
      "FROM products p LEFT JOIN categories c ON c.id = p.category_id AND c._deleted = 0 "
      "LEFT JOIN sellable s ON s.product_id = p.id "
      "WHERE p._deleted = 0 AND " +
      kInStore + condition + " ORDER BY p.name, p.rowid";
  return sql;
}

}  // namespace

OperationResult getProductsWithStock(CallContext& context) {
  return context.answerRows(productsWithStockSql("", ""), Json::array({storeValue(context), today(context)}));
}

Json getProductsWithStock(CallContext& context, const std::vector<std::string>& ids) {
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  return context.db().query(productsWithStockSql(" AND p.id IN (SELECT value FROM json_each(?3))",
                                                 " AND product_id IN (SELECT value FROM json_each(?3))"),
                            Json::array({storeValue(context), today(context), list.dump()}));
}

OperationResult getProductList(CallContext& context) {
  return context.answerRows(
      std::string("SELECT p.id, p.name, p.generic_name, p.category_id, c.name AS category_name, p.manufacturer, "
                  "p.strength, p.dosage_form FROM products p "
                  "LEFT JOIN categories c ON c.id = p.category_id AND c._deleted = 0 WHERE p._deleted = 0 AND ") +
          kInStore + " ORDER BY p.name, p.rowid",
      Json::array({storeValue(context)}));
}

double getLastPurchaseCost(CallContext& context, const std::string& productId) {
  Json rows = context.db().query(
      std::string("SELECT ") + kLastCostOfProduct + " AS cost_price FROM products p WHERE p.id = ?2 AND " + kInStore,
      Json::array({storeValue(context), productId}));
  return rows.empty() || !rows[0]["cost_price"].is_number() ? 0 : rows[0]["cost_price"].get<double>();
}

std::optional<double> getAverageCostPrice(CallContext& context, const std::string& productId) {
  Json rows = context.db().query(
      std::string("SELECT sum(coalesce(b.cost_price, 0) * b.quantity) * 1.0 / sum(b.quantity) AS average "
                  "FROM stock_batches b JOIN products p ON p.id = b.product_id "
                  "WHERE b.product_id = ?2 AND b._deleted = 0 AND b.is_active = 1 AND b.quantity > 0 AND ") +
          kInStore,
      Json::array({storeValue(context), productId}));
  if (rows.empty() || !rows[0]["average"].is_number()) return std::nullopt;
  return rows[0]["average"].get<double>();
}

std::optional<std::string> getCategoryByName(CallContext& context, const std::string& name) {
  // The store's own category before one shared by every store.
  Json rows = context.db().query(
      "SELECT id FROM categories WHERE _deleted = 0 AND lower(name) = lower(?2) "
      "AND (?1 IS NULL OR store_id = ?1 OR store_id IS NULL) ORDER BY store_id IS NULL, created_at LIMIT 1",
      Json::array({storeValue(context), name}));
  if (rows.empty()) return std::nullopt;
  return rows[0]["id"].get<std::string>();
}

std::optional<std::string> getSupplierByName(CallContext& context, const std::string& name) {
  Json rows = context.db().query(
      "SELECT id FROM suppliers WHERE _deleted = 0 AND lower(name) = lower(?2) AND (?1 IS NULL OR store_id = ?1) "
      "ORDER BY created_at LIMIT 1",
      Json::array({storeValue(context), name}));
  if (rows.empty()) return std::nullopt;
  return rows[0]["id"].get<std::string>();
}

Json getSupplierNames(CallContext& context) {
  Json names = Json::array();
  for (const Json& row : context.db().query(
           "SELECT name FROM suppliers WHERE _deleted = 0 AND (?1 IS NULL OR store_id = ?1) ORDER BY name",
           Json::array({storeValue(context)})))
    names.push_back(row["name"]);
  return names;
}

Json getProductBasicInfo(CallContext& context, const std::string& productId) {
  Json rows = context.db().query(
      std::string("SELECT p.name, p.generic_name, p.dosage_form FROM products p WHERE p.id = ?2 AND ") + kInStore,
      Json::array({storeValue(context), productId}));
  return rows.empty() ? Json(nullptr) : rows[0];
}

DeletionBlockers getProductDeletionBlockers(CallContext& context, const std::string& productId) {
  DeletionBlockers blockers;
  Json stock = context.db().query(
      "SELECT coalesce(sum(abs(quantity)), 0) AS units FROM stock_batches "
      "WHERE product_id = ? AND _deleted = 0 AND is_active = 1",
      Json::array({productId}));
  blockers.stockOnHand = stock[0]["units"].get<double>();
  Json orders = context.db().query(
      "SELECT count(DISTINCT o.id) AS orders FROM purchase_orders o "
      "JOIN purchase_order_items i ON i.po_id = o.id AND i._deleted = 0 "
      "WHERE i.product_id = ? AND o._deleted = 0 AND o.status IN ('pending', 'sent', 'partially_received')",
      Json::array({productId}));
  blockers.openPurchaseOrders = orders[0]["orders"].get<long long>();
  return blockers;
}

void deleteProduct(CallContext& context, const std::string& productId) {
  storeProduct(context, productId);
  // Read again here, inside the delete's own transaction: what the dialog saw may be stale.
  DeletionBlockers blockers = getProductDeletionBlockers(context, productId);
  if (blockers.stockOnHand > 0)
    throw DomainError("PRODUCT_HAS_STOCK", "This product still has " + jsNumber(blockers.stockOnHand) +
                                               " in stock. Clear or write off the stock before deleting it.");
  if (blockers.openPurchaseOrders > 0) {
    bool one = blockers.openPurchaseOrders == 1;
    throw DomainError("PRODUCT_ON_OPEN_ORDERS", "This product is on " + std::to_string(blockers.openPurchaseOrders) +
                                                    " open purchase order" + (one ? "" : "s") + ". Receive or cancel " +
                                                    (one ? "it" : "them") + " before deleting it.");
  }
  db::softDelete(context, "products", productId);
}

std::optional<std::string> resolveCategory(CallContext& context, const std::string& typed) {
  std::string name = trimmed(typed);
  if (name.empty()) return std::nullopt;
  if (auto found = getCategoryByName(context, name)) return found;
  return db::insert(context, "categories",
                    Json{{"id", generateId(context.random())}, {"name", name}, {"is_active", 1}, {"created_at", context.nowIso()}});
}

void quickEditProduct(CallContext& context, const std::string& productId, const QuickEdit& edit) {
  storeProduct(context, productId);
  Json changes = Json::object();
  if (edit.sellingPrice) changes["selling_price"] = *edit.sellingPrice;
  if (edit.reorderLevel) changes["reorder_level"] = *edit.reorderLevel;
  if (edit.category) {
    auto category = resolveCategory(context, *edit.category);
    changes["category_id"] = category ? Json(*category) : Json(nullptr);
  }
  if (changes.empty()) return;
  db::update(context, "products", productId, changes);
}

std::string saveProduct(CallContext& context, Json record) {
  if (record.contains("category_id")) {
    const Json& typed = record["category_id"];
    auto category = typed.is_string() ? resolveCategory(context, typed.get<std::string>()) : std::nullopt;
    record["category_id"] = category ? Json(*category) : Json(nullptr);
  }
  Json id = record.contains("id") ? record["id"] : Json(nullptr);
  record.erase("id");
  if (id.is_string() && !id.get<std::string>().empty()) {
    std::string productId = id.get<std::string>();
    storeProduct(context, productId);
    db::update(context, "products", productId, record);
    return productId;
  }
  return db::insert(context, "products", record);
}

}  // namespace core::catalog
