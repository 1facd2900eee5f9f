/*
 * Turns purchase-order lines into stock, either against an existing order or for a purchase
 * created as already received. Both paths fill a StockEntry per received line and hand it to
 * enterStock, which writes the batch, then its movement, then settles owed stock. Receiving an
 * existing order works out what is still outstanding per line and derives the row ids from the
 * count received before, so repeating the same receipt is refused. An immediate purchase has no
 * earlier receipts and uses random ids. Both write selling prices and end with one audit entry.
 */
#include "receiving.h"

#include "../db/audit.h"
#include "../db/writes.h"
#include "../money/money.h"
#include "../stock/ledger.h"
#include "../stock/stable_id.h"
#include "../util/errors.h"
#include "lines.h"

#include <cctype>
#include <cmath>

namespace core::procurement {

using money::roundMoney;

namespace {

constexpr const char* kReceiptReason = "Purchase order received";
constexpr const char* kImmediateReceiptReason = "Immediate purchase received";
constexpr const char* kPurchaseOrderReference = "purchase_order";

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A missing, null or non-text value gives the fallback, so a damaged row cannot throw here.
std::string textOr(const Json& row, const char* key, const std::string& fallback) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A number that is not 0 (SQLite may hand back text or null for a damaged row).
std::optional<double> nonZeroNumber(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  if (value == 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

double finiteOr(const Json& value, double fallback) {
  return value.is_number() && std::isfinite(value.get<double>()) ? value.get<double>() : fallback;
}

// Packs already received as an id seed: whole numbers print without a fraction.
Json seedOf(double already) {
  // Below 9e15 a double still holds every whole number exactly and fits an int64_t. So 3.0 becomes
  // 3 while 2.5 stays 2.5, and one received count gives one seed however it was stored.
  if (std::floor(already) == already && std::fabs(already) < 9e15) return Json(static_cast<int64_t>(already));
  return Json(already);
}

// A deterministic row must not already be on this till: that receipt was made here before.
void refuseIfRecorded(CallContext& context, const char* table, const std::string& id, const std::string& productName) {
  // The table name is joined into the SQL, so callers must pass a fixed name, never input; the id
  // is bound.
  if (!context.db().query(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", Json::array({id})).empty())
    throw DomainError("RECEIPT_ALREADY_RECORDED",
                      "This delivery of " + productName +
                          " is already recorded on this till. Refresh the order to see what was received, then receive "
                          "any remainder.");
}

// Everything enterStock needs for one received line. `units` and `cost` are in base units, not
// packs, and the two ids must be chosen by the caller beforehand.
struct StockEntry {
  std::string orderId;
  std::string lineId;
  Json already;  // the id seed
  std::string productId;
  double units;
  double cost;
  std::string lot;
  std::optional<std::string> expiry;
  std::string batchId;
  std::string movementId;
  const char* reason;
  std::string now;
};

// The batch, its purchase movement (which fills the batch) and the settlement of owed stock.
void enterStock(CallContext& context, const StockEntry& entry) {
  Json user = signedInUser(context);
  // The batch goes in first because the movement and the settlement both refer to its id. Its
  // quantity starts at 0: the movement brings the units, so putting them here as well would count
  // them twice.
  db::insert(context, "stock_batches",
             Json{{"id", entry.batchId},
                  {"product_id", entry.productId},
                  {"quantity", 0},
                  {"cost_price", entry.cost},
                  {"batch_number", entry.lot},
                  {"expiry_date", entry.expiry ? Json(*entry.expiry) : Json(nullptr)},
                  {"created_at", entry.now},
                  {"is_active", 1},
                  {"_deleted", 0}});
  // `total_cost` is rounded once, after multiplying: 36 units at 0.335 are rounded from 12.06, not
  // from 36 rounded unit costs.
  db::insert(context, "stock_movements",
             Json{{"id", entry.movementId},
                  {"product_id", entry.productId},
                  {"stock_batch_id", entry.batchId},
                  {"movement_type", "purchase"},
                  {"quantity", entry.units},
                  {"unit_cost", entry.cost},
                  {"total_cost", roundMoney(entry.cost * entry.units)},
                  {"reference_id", entry.orderId},
                  {"reference_type", kPurchaseOrderReference},
                  {"reason", entry.reason},
                  {"performed_by", user},
                  {"movement_date", entry.now},
                  {"created_at", entry.now},
                  {"_deleted", 0}});
  // Settlement runs last, when the batch has its stock to give. It receives the same `already`
  // seed that receivePurchaseOrder uses for the row ids.
  stock::BackorderReceipt receipt;
  receipt.poItemId = entry.lineId;
  receipt.alreadyReceived = entry.already;
  receipt.productId = entry.productId;
  receipt.batchId = entry.batchId;
  receipt.receivedUnits = entry.units;
  receipt.unitCost = entry.cost;
  receipt.purchaseOrderId = entry.orderId;
  // With no signed-in user `performedBy` keeps its default, while the movement above stores null.
  if (user.is_string()) receipt.performedBy = user.get<std::string>();
  receipt.movementDate = entry.now;
  stock::settleBackordersOnReceipt(context, receipt);
}

std::optional<std::string> receiptExpiry(const std::optional<std::string>& typed, const std::string& productName) {
  if (!typed) return std::nullopt;
  return expiryDatePart(*typed, productName);
}

// `status` is left out of the details when none is given, as for an immediate purchase.
void logReceipt(CallContext& context, const std::string& orderId, std::size_t lines, const std::optional<std::string>& status) {
  Json details{{"total_items", lines}};
  if (status) details["status"] = *status;
  db::logAction(context, db::AuditEntry{"RECEIVE_PO", "purchase_orders", orderId, details, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt});
}

}  // namespace

std::optional<std::string> expiryDatePart(const std::string& typed, const std::string& productName) {
  std::string text = trimmed(typed);
  if (text.empty()) return std::nullopt;
  // Cuts at the first "T" or space, so "2026-03-01T00:00" gives "2026-03-01"; with neither, the
  // whole text is kept.
  std::string date = text.substr(0, text.find_first_of("T "));
  // Quotes the text as typed, not the trimmed part, so the user recognises it.
  auto refuse = [&] {
    throw DomainError("INVALID_EXPIRY_DATE", "The expiry date \"" + typed + "\" of " + productName +
                                                 " is not a real calendar day. Pick the date again.");
  };
  // The length is tested first, which makes the fixed positions read here and below valid.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') refuse();
  // With digits proven in all eight places, the std::stoi calls below can neither throw nor accept
  // a sign.
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) refuse();
  int year = std::stoi(date.substr(0, 4)), month = std::stoi(date.substr(5, 2)), day = std::stoi(date.substr(8, 2));
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes `lengths`.
  if (month < 1 || month > 12 || day < 1) refuse();
  // February 2024 gives 28 + 1 = 29, so the 29th passes; in 2023 it is refused.
  int length = lengths[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  if (day > length) refuse();
  return date;
}

// Receives each line up to what is outstanding, then sets the order's status from whether any line
// stayed short. The early answers for a missing or fully received order come before any write.
Json receivePurchaseOrder(CallContext& context, const std::string& orderId,
                          const std::optional<std::vector<ReceiptLine>>& receiptLines) {
  Json order = getPurchaseOrderById(context, orderId);
  if (order.is_null()) return "not_found";
  if (textOr(order, "status", "") == "received") return "already_received";

  auto& database = context.db();
  // One timestamp serves every batch and movement of this receipt.
  std::string now = context.nowIso();
  std::string defaultLot = orderIdGroup(orderId);
  bool shortReceipt = false, anyReceived = false;

  // The status counts every live line; a line whose product row is gone cannot be received
  // and keeps the order open.
  Json liveLines = database.query(
      "SELECT i.id, i.bulk_quantity, i.quantity_received FROM purchase_order_items i "
      "WHERE i.po_id = ? AND i._deleted = 0 AND NOT EXISTS (SELECT 1 FROM products p WHERE p.id = i.product_id)",
      Json::array({orderId}));
  // NaN needs its own test because NaN > 0 is false, and an unreadable quantity would otherwise
  // let the order close.
  for (const Json& line : liveLines)
    if (outstandingBulkQuantity(line) > 0 || std::isnan(outstandingBulkQuantity(line))) shortReceipt = true;
  std::size_t lineCount = order["items"].size() + liveLines.size();

  for (const Json& line : order["items"]) {
    std::string lineId = line["id"].get<std::string>();
    std::string productId = line["product_id"].get<std::string>();
    std::string productName = textOr(line, "product_name", productId);
    // Stays null when no receipt line names this order line, which then counts as received in full
    // at its own cost. If an id is repeated, the first entry wins.
    const ReceiptLine* receipt = nullptr;
    if (receiptLines)
      for (const ReceiptLine& candidate : *receiptLines)
        if (candidate.poItemId == lineId) {
          receipt = &candidate;
          break;
        }

    // Read again now: a receipt since the order was loaded must not be counted twice.
    Json current = database.query("SELECT quantity_received FROM purchase_order_items WHERE id = ?", Json::array({lineId}));
    // Falls back to the count loaded with the order when the fresh read finds no row or a null.
    Json receivedValue = !current.empty() && !current[0]["quantity_received"].is_null() ? current[0]["quantity_received"]
                                                                                      : line["quantity_received"];
    // A negative or unreadable count is taken as nothing received.
    double already = std::max(0.0, finiteOr(receivedValue, 0));
    // 10 packs ordered with 4 received leaves 6; a line received beyond its order leaves 0, not a
    // negative.
    double outstanding = std::max(0.0, finiteOr(line["bulk_quantity"], 0) - already);
    // A typed quantity is held between 0 and the outstanding packs: with 6 outstanding, 8 becomes
    // 6 and -1 becomes 0.
    double receivedNow = !receipt || !receipt->quantity ? outstanding : std::min(outstanding, std::max(0.0, *receipt->quantity));
    if (receivedNow < outstanding) shortReceipt = true;
    if (receivedNow > 0) anyReceived = true;

    // Placed before the skip below, so a price typed on a line with no packs received is still
    // written.
    if (receipt) applySellingPriceUpdates(context, Json::array({Json{{"product_id", productId}, {"selling_price", receipt->sellingPrice}}}));
    if (receivedNow == 0) continue;

    // The product's current pack size comes first, then the one on the line, then 1. A 0 or
    // unreadable size is passed over, as it would turn the packs into no units.
    double unitsPerBulk = nonZeroNumber(line, "product_units_per_bulk").value_or(nonZeroNumber(line, "units_per_bulk").value_or(1));
    // The seed is the count before this receipt. Receiving 4 packs and later 6 uses seeds 0 and 4,
    // giving each delivery its own ids, while a repeat of the first uses 0 again and meets the
    // existing rows.
    Json seed = seedOf(already);
    StockEntry entry;
    entry.orderId = orderId;
    entry.lineId = lineId;
    entry.already = seed;
    entry.productId = productId;
    // 3 packs of 12 enter stock as 36 base units.
    entry.units = receivedNow * unitsPerBulk;
    std::string lot = receipt && receipt->lotNumber ? trimmed(*receipt->lotNumber) : std::string();
    entry.lot = lot.empty() ? defaultLot : lot;
    entry.expiry = receiptExpiry(receipt ? receipt->expiryDate : std::nullopt, productName);
    entry.cost = resolveBaseUnitCost(receipt ? receipt->costPrice : Json(nullptr), line["unit_cost"], unitsPerBulk);
    // The leading label keeps the batch id and the movement id apart, since line and seed are the
    // same for both.
    entry.batchId = stock::deriveStableId(Json::array({"po_receipt_batch", lineId, seed}));
    entry.movementId = stock::deriveStableId(Json::array({"po_receipt_movement", lineId, seed}));
    entry.reason = kReceiptReason;
    entry.now = now;
    // Both ids are checked before enterStock writes this line. The throw also abandons lines
    // already entered in this call, as all share its transaction.
    refuseIfRecorded(context, "stock_batches", entry.batchId, productName);
    refuseIfRecorded(context, "stock_movements", entry.movementId, productName);
    enterStock(context, entry);
    // The new count is the fresh one plus this receipt, 4 + 6 = 10, and becomes the next receipt's
    // seed.
    db::update(context, "purchase_order_items", lineId,
               Json{{"quantity_received", seedOf(already + receivedNow)},
                    {"bulk_quantity", line["bulk_quantity"]},
                    {"units_per_bulk", line["units_per_bulk"]}});
  }

  // The order keeps its status and nothing is logged, though selling prices may have been written
  // above.
  if (!anyReceived) return nullptr;
  std::string status = shortReceipt ? "partially_received" : "received";
  updatePurchaseOrderStatus(context, orderId, status);
  logReceipt(context, orderId, lineCount, status);
  return status;
}

// The order, its lines and their stock are written together, with the order row already at status
// received. The order goes in before its lines because they carry its id.
std::string createAndReceivePurchaseOrder(CallContext& context, const OrderDraft& draft) {
  std::string orderId = generateId(context.random());
  std::string now = context.nowIso();
  double total = 0;
  // Each line is rounded before adding, so the total matches the sum of the line amounts as shown
  // in whole money units.
  for (const Json& line : draft.lines) total += roundMoney(immediateLineAmount(line));
  db::insert(context, "purchase_orders",
             Json{{"id", orderId},
                  {"supplier_id", draft.supplierId},
                  {"ordered_by", signedInUser(context)},
                  {"status", "received"},
                  {"type", IMMEDIATE_ORDER_TYPE},
                  {"payment_status", draft.paymentStatus},
                  {"amount_paid", draft.amountPaid},
                  {"due_date", draft.dueDate},
                  {"total_amount", roundMoney(total)},
                  {"notes", draft.notes},
                  {"created_at", now},
                  {"received_at", now}});
  std::string defaultLot = orderIdGroup(orderId);
  for (const Json& line : draft.lines) {
    // The last argument marks the line as fully received, so nothing of it stays outstanding.
    std::string lineId = insertOrderLine(context, orderId, line, now, true);
    std::string productId = line["product_id"].get<std::string>();
    std::string productName = textOr(line, "product_name", productId);
    StockEntry entry;
    entry.orderId = orderId;
    entry.lineId = lineId;
    // The line was created just above, so nothing can have been received on it before.
    entry.already = 0;
    entry.productId = productId;
    // An immediate purchase converts with the pack size copied onto its line.
    entry.units = jsNumberOf(line, "bulk_quantity") * unitsPerBulkOf(line);
    std::string lot = line.contains("lot_number") && line["lot_number"].is_string() ? trimmed(line["lot_number"].get<std::string>()) : "";
    entry.lot = lot.empty() ? defaultLot : lot;
    entry.expiry = line.contains("expiry_date") && line["expiry_date"].is_string()
                       ? expiryDatePart(line["expiry_date"].get<std::string>(), productName)
                       : std::nullopt;
    entry.cost = getImmediateUnitCost(line);
    // Random ids are enough here: the order and line are new, so there is no earlier receipt to
    // collide with.
    entry.batchId = generateId(context.random());
    entry.movementId = generateId(context.random());
    entry.reason = kImmediateReceiptReason;
    entry.now = now;
    enterStock(context, entry);
    // The whole line is passed so that its `reprice` mark is seen along with the price.
    applySellingPriceUpdates(context, Json::array({line}));
  }
  logReceipt(context, orderId, draft.lines.size(), std::nullopt);
  return orderId;
}

}  // namespace core::procurement
