/*
 * Keeps purchase orders in the database and answers the queries the order pages need. Creating and
 * editing share one path: the draft's lines are reduced to what the order type keeps, the order
 * row gets a total computed from those same lines, each line goes through insertOrderLine, and
 * product prices are updated last. Edits and deletions pass requireChangeable before any row is
 * touched. Deletion is soft, so the order lists and details filter on _deleted.
 */
#include "orders.h"

#include "../db/store_filter.h"
#include "../db/writes.h"
#include "../money/money.h"
#include "../sync/conflicts.h"
#include "../util/errors.h"
#include "lines.h"

#include <cmath>

namespace core::procurement {

using money::roundMoney;

namespace {

// The order row with its vendor and orderer names, then `has_missing_expiry` and the joins.
constexpr const char* kOrderColumns =
    "SELECT o.*, coalesce(s.name, 'Self / Walk-in Purchase') AS vendor_name, "
    "CASE WHEN u.id IS NULL THEN NULL ELSE trim(coalesce(u.first_name, '') || ' ' || coalesce(u.last_name, '')) END "
    "AS ordered_by_name, ";
// Begins with the alias because an expiry test is placed right before it: kOrderColumns, one of
// the two tests below, then this text. It ends inside WHERE, so callers extend it with " AND ...".
constexpr const char* kOrderJoins =
    " AS has_missing_expiry FROM purchase_orders o LEFT JOIN suppliers s ON s.id = o.supplier_id "
    "LEFT JOIN users u ON u.id = o.ordered_by WHERE o._deleted = 0";
// For one order: a walk of its own movements.
constexpr const char* kOrderMissesExpiry =
    "EXISTS (SELECT 1 FROM stock_movements m JOIN stock_batches b ON b.id = m.stock_batch_id "
    "WHERE m.reference_id = o.id AND m.reference_type = 'purchase_order' "
    "AND (b.expiry_date IS NULL OR b.expiry_date = ''))";
// For the whole list: the orders behind batches without expiry, gathered once rather than
// walking every order's movements (CROSS JOIN keeps the batches first).
constexpr const char* kOrdersMissingExpiry =
    "o.id IN (SELECT m.reference_id FROM stock_batches b CROSS JOIN stock_movements m ON m.stock_batch_id = b.id "
    "WHERE (b.expiry_date IS NULL OR b.expiry_date = '') AND m.reference_type = 'purchase_order')";

// Typed text becomes a number before it is stored: "12.5" gives 12.5, while blank or non-numeric
// text gives null.
Json optionalNumberOrNull(const Json& line, const char* key) {
  auto number = optionalNumberOf(line, key);
  return number ? Json(*number) : Json(nullptr);
}

// Editor lines as an order of this type keeps them, and the order's total (each line rounded
// first, then the sum).
Json keptLines(const OrderDraft& draft, const std::string& type) {
  // Only the exact type "immediate" keeps its lines as entered. Callers compute the total and
  // insert the rows from this one result, so the two agree.
  return type == IMMEDIATE_ORDER_TYPE ? draft.lines : clearImmediateOnlyFields(draft.lines);
}

// insertOrderLine rounds the same amount for each subtotal, so adding rounded lines makes the
// total match the stored subtotals; rounding only the sum could differ from them. The last
// rounding removes the small error that adding doubles can leave.
double orderTotal(const Json& lines) {
  double total = 0;
  for (const Json& line : lines) total += roundMoney(immediateLineAmount(line));
  return roundMoney(total);
}

// The order as an edit or deletion finds it: refused when gone or already (partly) received.
void requireChangeable(CallContext& context, const std::string& orderId, const char* verb) {
  Json rows = context.db().query("SELECT status FROM purchase_orders WHERE id = ? AND _deleted = 0", Json::array({orderId}));
  if (rows.empty())
    throw DomainError("PURCHASE_ORDER_NOT_FOUND",
                      "This purchase order no longer exists. It may have been deleted on another device.");
  std::string status = rows[0]["status"].is_string() ? rows[0]["status"].get<std::string>() : std::string();
  // An unknown status counts as locked, and so does one that is not text, which became the empty
  // text above.
  if (status != "pending" && status != "sent" && status != "draft")
    throw DomainError("PURCHASE_ORDER_LOCKED", "This purchase order is " + purchaseOrderStatusLabel(status) +
                                                   ", so it can no longer be " + verb +
                                                   ". Only draft and sent orders can be changed.");
}

void softDeleteLiveLines(CallContext& context, const std::string& orderId) {
  Json lines = context.db().query("SELECT id FROM purchase_order_items WHERE po_id = ? AND _deleted = 0 ORDER BY rowid",
                                  Json::array({orderId}));
  for (const Json& line : lines) db::softDelete(context, "purchase_order_items", line["id"].get<std::string>());
}

}  // namespace

// An empty user id is treated as nobody signed in, so ordered_by is null rather than an empty id.
Json signedInUser(CallContext& context) {
  const auto& user = context.session().current_user_id;
  return user && !user->empty() ? Json(*user) : Json(nullptr);
}

// Builds the stored row field by field, so page-only fields such as product_name or reprice do not
// reach the table. With receivedInFull, a line of 5 packs is stored with quantity_received 5;
// otherwise it starts at 0. units_per_bulk falls back to 1 only when missing or null; a 0 is
// stored as 0.
std::string insertOrderLine(CallContext& context, const std::string& orderId, const Json& line, const std::string& now,
                            bool receivedInFull) {
  Json packs = fieldOrNull(line, "bulk_quantity");
  Json row{{"po_id", orderId},
           {"product_id", fieldOrNull(line, "product_id")},
           {"bulk_quantity", packs},
           {"quantity_received", receivedInFull ? packs : Json(0)},
           {"units_per_bulk", line.value("units_per_bulk", Json()).is_null() ? Json(1) : line["units_per_bulk"]},
           {"unit_cost", fieldOrNull(line, "unit_cost")},
           {"subtotal", roundMoney(immediateLineAmount(line))},
           {"selling_price", optionalNumberOrNull(line, "selling_price")},
           {"cost_price_override", optionalNumberOrNull(line, "cost_price_override")},
           {"lot_number", fieldOrNull(line, "lot_number")},
           {"expiry_date", fieldOrNull(line, "expiry_date")},
           {"created_at", now}};
  return db::insert(context, "purchase_order_items", row);
}

// The order id is generated before anything is written because each line needs it as po_id. The
// lines share one timestamp, so in reads sorted by created_at and then rowid, rowid decides their
// order.
std::string createPurchaseOrder(CallContext& context, const OrderDraft& draft) {
  Json lines = keptLines(draft, draft.type);
  std::string id = generateId(context.random());
  std::string now = context.nowIso();
  db::insert(context, "purchase_orders",
             Json{{"id", id},
                  {"supplier_id", draft.supplierId},
                  {"ordered_by", signedInUser(context)},
                  {"status", "pending"},
                  {"type", draft.type},
                  {"payment_status", draft.paymentStatus},
                  {"amount_paid", draft.amountPaid},
                  {"due_date", draft.dueDate},
                  {"total_amount", orderTotal(lines)},
                  {"notes", draft.notes},
                  {"created_at", now}});
  for (const Json& line : lines) insertOrderLine(context, id, line, now);
  applySellingPriceUpdates(context, lines);
  return id;
}

// Replaces all lines instead of comparing them: the live ones are soft-deleted and the draft's are
// inserted as new rows without their old ids. Status, type and orderer are not among the changes
// and stay as they were.
std::string updatePurchaseOrder(CallContext& context, const std::string& orderId, const OrderDraft& draft) {
  requireChangeable(context, orderId, "edited");
  // The type comes from the stored row and not from the draft, which updatePurchaseOrderOp fills
  // without one. It decides how the lines are reduced; a type that is not text falls back to
  // "standard".
  Json typeRows = context.db().query("SELECT type FROM purchase_orders WHERE id = ?", Json::array({orderId}));
  std::string type = !typeRows.empty() && typeRows[0]["type"].is_string() ? typeRows[0]["type"].get<std::string>() : "standard";
  Json lines = keptLines(draft, type);
  std::string now = context.nowIso();
  // Must come before the inserts: run after them, it would delete the new lines too.
  softDeleteLiveLines(context, orderId);
  db::update(context, "purchase_orders", orderId,
             Json{{"supplier_id", draft.supplierId},
                  {"payment_status", draft.paymentStatus},
                  {"amount_paid", draft.amountPaid},
                  {"due_date", draft.dueDate},
                  {"total_amount", orderTotal(lines)},
                  {"notes", draft.notes},
                  {"updated_at", now}});
  for (const Json& line : lines) insertOrderLine(context, orderId, line, now);
  applySellingPriceUpdates(context, lines);
  return orderId;
}

// Writes the order row alone, not its lines or their quantity_received. received_at is stamped
// only on a change to "received"; other statuses leave it as it is.
void updatePurchaseOrderStatus(CallContext& context, const std::string& orderId, const std::string& status) {
  Json changes{{"status", status}};
  if (status == "received") changes["received_at"] = context.nowIso();
  db::update(context, "purchase_orders", orderId, changes);
}

void deletePurchaseOrder(CallContext& context, const std::string& orderId) {
  requireChangeable(context, orderId, "deleted");
  softDeleteLiveLines(context, orderId);
  db::softDelete(context, "purchase_orders", orderId);
}

Json getPurchaseOrders(CallContext& context, const std::optional<std::string>& orderedBy) {
  std::string sql = std::string(kOrderColumns) + kOrdersMissingExpiry + kOrderJoins;
  Json values = Json::array();
  // The filter may add a condition and its value, so the orderer's condition and value are both
  // added after it; placeholders and values must stay in the same order.
  db::limitToActiveStore(context, "o", sql, values);
  if (orderedBy) {
    sql += " AND o.ordered_by = ?";
    values.push_back(*orderedBy);
  }
  sql += " ORDER BY o.created_at DESC, o.rowid DESC";
  return Json{{"data", context.db().query(sql, values)}};
}

Json getPurchaseOrderById(CallContext& context, const std::string& orderId) {
  std::string sql = std::string(kOrderColumns) + kOrderMissesExpiry + kOrderJoins + " AND o.id = ?";
  // The id goes into the list before the store filter runs because its placeholder is already in
  // the text. An order the filter excludes gives null, like a missing one.
  Json values = Json::array({orderId});
  db::limitToActiveStore(context, "o", sql, values);
  Json rows = context.db().query(sql, values);
  if (rows.empty()) return nullptr;
  Json order = std::move(rows[0]);
  // The product's present pack size and price get their own names, since plain ones would clash
  // with those of i.*. current_cost_price is weighted by quantity: 10 at 2 and 30 at 4 give (20 +
  // 120) / 40 = 3.5. The factor 1.0 prevents integer division, and without stock the result is
  // null. last_bought_price skips batches without a number and those starting with ADJ-.
  order["items"] = context.db().query(
      "SELECT i.*, p.name AS product_name, p.base_unit, p.bulk_unit, p.units_per_bulk AS product_units_per_bulk, "
      "p.selling_price AS current_selling_price, c.name AS category_name, "
      "(SELECT sum(coalesce(b.cost_price, 0) * b.quantity) * 1.0 / nullif(sum(b.quantity), 0) FROM stock_batches b "
      " WHERE b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1 AND b.quantity > 0) AS current_cost_price, "
      "(SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 AND b.cost_price > 0 "
      " AND b.batch_number IS NOT NULL AND b.batch_number <> '' AND substr(b.batch_number, 1, 4) <> 'ADJ-' "
      " ORDER BY b.created_at DESC, b.rowid DESC LIMIT 1) AS last_bought_price "
      "FROM purchase_order_items i JOIN products p ON p.id = i.product_id LEFT JOIN categories c ON c.id = p.category_id "
      "WHERE i.po_id = ? AND i._deleted = 0 ORDER BY i.created_at, i.rowid",
      Json::array({orderId}));
  return order;
}

// Unlike getPurchaseOrderById, this keeps a line whose product row is gone, with a null name.
// quantity is bulk_quantity, so it counts packs.
Json getPurchaseOrderItemsForDetail(CallContext& context, const std::string& orderId) {
  return context.db().query(
      "SELECT i.*, p.name AS product_name, i.bulk_quantity AS quantity, i.unit_cost AS unit_price, "
      "i.subtotal AS total_price FROM purchase_order_items i LEFT JOIN products p ON p.id = i.product_id "
      "WHERE i.po_id = ? AND i._deleted = 0 ORDER BY i.created_at, i.rowid",
      Json::array({orderId}));
}

Json getActiveSuppliersForPO(CallContext& context) {
  std::string sql = "SELECT s.id, s.name FROM suppliers s WHERE s._deleted = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "s", sql, values);
  return context.db().query(sql + " ORDER BY s.name", values);
}

// cost_price takes the newest active batch with a positive cost whose number does not start with
// ADJ-, then the average, then 0. Stock adds up all active batches, but the average counts only
// positive quantities: 10 at 2, 30 at 4 and -5 at 9 give stock 35 and average 140 / 40 = 3.5.
// Unlike for last_bought_price above, a batch without a number qualifies.
Json getActiveProductsForPO(CallContext& context) {
  // One grouped pass over the active batches gives stock and average cost; the newest bought
  // cost is a short walk of each product's batches by creation.
  std::string sql =
      "SELECT p.id, p.name, p.bulk_unit, p.base_unit, p.units_per_bulk, p.selling_price, p.generic_name, "
      "p.manufacturer, p.strength, p.dosage_form, p.reorder_level, p.barcode, "
      "coalesce((SELECT b.cost_price FROM stock_batches b WHERE b.product_id = p.id AND b._deleted = 0 "
      "  AND b.is_active = 1 AND b.cost_price > 0 AND substr(coalesce(b.batch_number, ''), 1, 4) <> 'ADJ-' "
      "  ORDER BY b.created_at DESC, b.rowid DESC LIMIT 1), a.average, 0) AS cost_price, "
      "coalesce(a.stock, 0) AS stock_quantity "
      "FROM products p LEFT JOIN (SELECT product_id, sum(quantity) AS stock, "
      "  sum(CASE WHEN quantity > 0 THEN coalesce(cost_price, 0) * quantity END) * 1.0 / "
      "  nullif(sum(CASE WHEN quantity > 0 THEN quantity END), 0) AS average "
      "  FROM stock_batches WHERE _deleted = 0 AND is_active = 1 GROUP BY product_id) a ON a.product_id = p.id "
      "WHERE p._deleted = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "p", sql, values);
  return context.db().query(sql + " ORDER BY p.name", values);
}

// Reads the product afresh for each line, so when a product appears twice the later line wins.
// Only an explicit false in reprice holds a price back; a missing one lets it through.
void applySellingPriceUpdates(CallContext& context, const Json& lines) {
  if (!lines.is_array()) return;
  for (const Json& line : lines) {
    auto price = optionalNumberOf(line, "selling_price");
    if (!price) continue;
    if (line.is_object() && line.contains("reprice") && line["reprice"] == false) continue;
    Json productId = fieldOrNull(line, "product_id");
    if (!productId.is_string()) continue;
    Json rows = context.db().query("SELECT selling_price FROM products WHERE id = ?", Json::array({productId}));
    if (rows.empty()) continue;
    const Json& current = rows[0]["selling_price"];
    // Comparing first avoids an update for an unchanged price. A stored price that is null or not
    // a number is always replaced, and a negative new price is stored as 0.
    if (current.is_null() || !current.is_number() || current.get<double>() != *price)
      db::update(context, "products", productId.get<std::string>(), Json{{"selling_price", std::max(0.0, *price)}});
  }
}

Json promoteDraftPurchaseOrdersToPending(CallContext& context) {
  std::string sql = "SELECT o.id FROM purchase_orders o WHERE o.status = 'draft' AND coalesce(o._deleted, 0) = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "o", sql, values);
  Json promoted = Json::array(), failed = Json::array();
  for (const Json& row : context.db().query(sql + " ORDER BY o.rowid", values)) {
    std::string id = row["id"].get<std::string>();
    // Each order has its own try, so a refusal of one is logged and reported in failed while the
    // rest are still promoted.
    try {
      db::update(context, "purchase_orders", id, Json{{"status", "pending"}});
      promoted.push_back(id);
    } catch (const StorageError&) {
      throw;  // the disk failed: the whole transaction is gone
    } catch (const DomainError& error) {
      context.log("error", "[DB] Failed to promote draft PO " + id + " to pending: " + error.what());
      failed.push_back(Json{{"id", id}, {"error", error.what()}});
    }
  }
  return Json{{"promoted", std::move(promoted)}, {"failed", std::move(failed)}};
}

// Lines are looked up without a _deleted filter, so conflicts on lines an edit has replaced still
// count. Two conflicts on one line give two conflictIds but a lineCount of 1, and detectedAt comes
// from the last matching conflict in the order they are returned.
Json getDroppedReceiptSignal(CallContext& context, const std::string& orderId) {
  std::vector<std::string> lineIds;
  for (const Json& row : context.db().query("SELECT id FROM purchase_order_items WHERE po_id = ?", Json::array({orderId})))
    lineIds.push_back(row["id"].get<std::string>());
  Json conflictIds = Json::array();
  std::vector<std::string> lines;
  Json detectedAt;
  for (const Json& conflict : sync::getUnresolvedConflicts(context, "purchase_order_items", lineIds)) {
    if (!sync::conflictTouchedField(conflict, "quantity_received")) continue;
    conflictIds.push_back(conflict["id"]);
    std::string record = conflict["record_id"].get<std::string>();
    if (std::find(lines.begin(), lines.end(), record) == lines.end()) lines.push_back(record);
    detectedAt = conflict["detected_at"];
  }
  if (conflictIds.empty()) return nullptr;
  return Json{{"conflictIds", std::move(conflictIds)}, {"lineCount", lines.size()}, {"detectedAt", detectedAt}};
}

// Expects the conflictIds from getDroppedReceiptSignal; passing just those leaves conflicts found
// later to be signalled.
void dismissDroppedReceiptSignal(CallContext& context, const std::vector<int64_t>& conflictIds) {
  sync::resolveConflictsById(context, conflictIds);
}

}  // namespace core::procurement
