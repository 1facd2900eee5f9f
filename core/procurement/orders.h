#pragma once
// The purchase-order store: the two order tables read for the procurement screens and written
// through the generic writes (stamped with the store, queued for sync, audited). Every function
// runs inline in the call's transaction; reads are scoped to the active store when one is set.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::procurement {

// What the editor saves: editor lines and the order's payment terms.
struct OrderDraft {
  Json supplierId;  // text, or null for a self / walk-in purchase
  Json notes;       // text or null
  Json lines = Json::array();
  std::string paymentStatus = "unpaid";
  double amountPaid = 0;
  Json dueDate;  // "yyyy-mm-dd" or null
  std::string type = "standard";
};

std::string createPurchaseOrder(CallContext& context, const OrderDraft& draft);
// Refuses (PURCHASE_ORDER_NOT_FOUND, PURCHASE_ORDER_LOCKED) an order that is gone or that is
// no longer pending, sent or a legacy draft, so a stale editor cannot wipe receipt progress.
std::string updatePurchaseOrder(CallContext& context, const std::string& orderId, const OrderDraft& draft);
void updatePurchaseOrderStatus(CallContext& context, const std::string& orderId, const std::string& status);
// The same refusals as editing.
void deletePurchaseOrder(CallContext& context, const std::string& orderId);

// {data: [orders with vendor_name, ordered_by_name, has_missing_expiry]}, newest first.
Json getPurchaseOrders(CallContext& context, const std::optional<std::string>& orderedBy);
// The live order with those columns and `items`, or null.
Json getPurchaseOrderById(CallContext& context, const std::string& orderId);
Json getPurchaseOrderItemsForDetail(CallContext& context, const std::string& orderId);
Json getActiveSuppliersForPO(CallContext& context);
Json getActiveProductsForPO(CallContext& context);

// Writes each given selling price that differs from the product's (at least 0); lines marked
// `reprice` = false are skipped.
void applySellingPriceUpdates(CallContext& context, const Json& lines);

// Legacy `draft` orders become `pending`; answers {promoted: [ids], failed: [{id, error}]}.
Json promoteDraftPurchaseOrdersToPending(CallContext& context);

// {conflictIds, lineCount, detectedAt} or null.
Json getDroppedReceiptSignal(CallContext& context, const std::string& orderId);
void dismissDroppedReceiptSignal(CallContext& context, const std::vector<int64_t>& conflictIds);

// Inserts one editor line of the order (new id, nothing received unless `received` says so).
std::string insertOrderLine(CallContext& context, const std::string& orderId, const Json& line, const std::string& now,
                            bool receivedInFull = false);
// The signed-in user's id, or null.
Json signedInUser(CallContext& context);

}  // namespace core::procurement
