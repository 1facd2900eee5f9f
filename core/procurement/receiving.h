#pragma once
// Receiving: an order's lines become stock batches with their purchase movements, stock owed
// to earlier sales is settled off them, the lines and the order advance and typed selling
// prices are written. All inline in the call's one transaction, so a failure leaves nothing.
#include "../rpc/call_context.h"
#include "orders.h"

#include <optional>
#include <string>

namespace core::procurement {

// A receipt line as the receive panel sends it, its fields already checked for their types.
struct ReceiptLine {
  std::string poItemId;
  std::optional<double> quantity;  // packs received now; none means everything outstanding
  Json costPrice;                  // per base unit; null or "" means the line's own cost
  Json sellingPrice;               // null or "" means unchanged
  std::optional<std::string> lotNumber;
  std::optional<std::string> expiryDate;
};

// "not_found", "already_received", null (nothing received), "partially_received" or "received".
Json receivePurchaseOrder(CallContext& context, const std::string& orderId,
                          const std::optional<std::vector<ReceiptLine>>& receiptLines);

// Creates an immediate purchase already received; answers the new order id.
std::string createAndReceivePurchaseOrder(CallContext& context, const OrderDraft& draft);

// The "yyyy-mm-dd" part of a typed expiry (before any time), or none for an empty one; refuses
// (INVALID_EXPIRY_DATE) a date part that is not a real calendar day.
std::optional<std::string> expiryDatePart(const std::string& typed, const std::string& productName);

}  // namespace core::procurement
