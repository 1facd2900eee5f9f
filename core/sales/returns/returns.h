#pragma once
// Returns of stored sales: sound units back into the batches they were sold from, discards
// written off as damage, the refund, the sale's status, reseller figures, credit, points and a
// dispensed prescription, all in the call's one transaction. Every figure comes from the
// stored sale; the page only says which lines and how many.
#include "../../rpc/arguments.h"
#include "../../rpc/call_context.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::returns {

inline constexpr const char* RETURN_REFERENCE_TYPE = "return";
inline constexpr const char* RETURN_MOVEMENT_REASON = "Customer return";
inline constexpr const char* RETURN_DISCARD_REASON = "Damage \u2014 Customer return discarded";
inline constexpr const char* RETURN_BATCH_PREFIX = "RETURN";
// The dialog's list; the first is the default.
inline constexpr std::array<const char*, 4> DISCARD_REASONS = {"Damaged / Broken", "Opened / Unsealed",
                                                                "Expired / Degraded", "Defective"};

// One returned sale line's stock, as `recordReturnDisposition` takes it.
struct Disposition {
  std::string saleItemId;
  std::string productId;
  double costPrice = 0;
  std::optional<std::string> legacyStockBatchId;  // the line's own batch
  double returnQuantity = 0;
  double discardQuantity = 0;
  std::optional<std::string> discardReason;
  std::string returnId;
  std::string saleId;
  std::optional<std::string> performedBy;

  static Disposition from(const ArgumentValue& record);
};

// Walks the line's batch rows less what earlier returns of the sale already put back, then the
// line's own batch, then the product's target batch for returns; discards are batchless damage
// adjustments. Runs inside the caller's transaction.
void recordReturnDisposition(CallContext& context, const Disposition& disposition);
// The same with no discards.
void restoreReturnedStock(CallContext& context, Disposition disposition);

struct ReturnedLine {
  std::string saleItemId;
  int64_t returnQuantity = 0;
  int64_t discardQuantity = 0;
  std::optional<std::string> discardReason;
};
struct ReturnedService {
  std::string saleServiceId;
  int64_t quantity = 0;
  std::optional<std::string> reason;
};
struct ReturnRequest {
  std::vector<ReturnedLine> items;
  std::vector<ReturnedService> services;
  std::string reason;

  // Quantities must be whole numbers of at least 1 (discards at least 0).
  static ReturnRequest from(const ArgumentValue& request);
};

struct ReturnPreview {
  double refund = 0;
  bool fullyReturned = false;
  double commissionOwedBack = 0;  // what a paid-out reseller would owe back after the return
};
// What the return would do, by the same code as the return itself; writes nothing.
ReturnPreview previewReturn(CallContext& context, const std::string& saleId, const ReturnRequest& request);

struct ReturnOutcome {
  std::string returnId;
  double totalRefunded = 0;
  std::string paymentStatus;
  bool fullyReturned = false;
};
// The whole return, or a refusal with nothing written: the signed-in user must hold
// `void_refund_sales`, the sale must be live and this store's, and no line or service may be
// asked for more than it still has.
ReturnOutcome processReturn(CallContext& context, const std::string& saleId, const ReturnRequest& request);

}  // namespace core::returns
