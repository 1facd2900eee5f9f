#pragma once
// The stock ledger: a batch's quantity follows its live stock movements; units sold before the
// shop held them are owed to their sale until a delivery settles them, and a settled sale line
// is re-costed. Every function runs inline in the call's transaction.
#include "../db/writes.h"
#include "../rpc/call_context.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::stock {

inline constexpr const char* ADJUSTMENT_REFERENCE_TYPE = "stock_adjustment";
inline constexpr const char* AUDIT_REFERENCE_TYPE = "stock_audit";
inline constexpr const char* PRODUCT_IMPORT_REFERENCE_TYPE = "import";
inline constexpr const char* BACKORDER_REFERENCE_TYPE = "backorder";
inline constexpr const char* BACKORDER_SETTLEMENT_REFERENCE_TYPE = "backorder_settlement";
inline constexpr const char* OVERSELL_REFERENCE_TYPE = "oversell";
inline constexpr const char* BACKORDER_REASON = "Sold before stock was received";
inline constexpr const char* BACKORDER_SETTLEMENT_REASON = "Already sold before this delivery";
inline constexpr const char* OVERSELL_COMPENSATION_REASON = "Oversell compensation: sold units the ledger did not hold";
inline constexpr const char* LEGACY_PRODUCT_IMPORT_REASON = "Bulk import stock update";
inline constexpr const char* ADJUSTMENT_REASON_NOTE_SEPARATOR = " \u2014 ";
inline constexpr std::array<const char*, 2> STOCK_LOSS_REASON_LABELS = {"Damage", "Loss"};

// Movements that only the pull brings; lists leave them out, sums of quantity count them.
inline constexpr std::array<const char*, 2> HIDDEN_MOVEMENT_TYPES = {"sync_reconciliation",
                                                                     "sync_reconciliation_reversal"};
// For "movement_type NOT IN (?, ?)" with HIDDEN_MOVEMENT_TYPES bound.
inline constexpr const char* HIDDEN_MOVEMENT_TYPES_SQL = "(?, ?)";

struct MovementChange {
  double delta;    // the change of the batch's quantity
  double inbound;  // the change of the sum of its positive movements
};
// What a movement of `quantity` does to its batch; a deleted movement (forward false) undoes it.
MovementChange movementChange(double quantity, bool forward = true);

struct BatchQuantity {
  double stored;    // the quantity the batch holds now (missing counts as 0)
  bool carveOut;    // the stored quantity is more than its other inbound movements explain
  double quantity;  // what it should hold
};
// The batch's live movements already include (or exclude) the movement being applied.
std::optional<BatchQuantity> resolveBatchQuantity(CallContext& context, const std::string& batchId,
                                                  const MovementChange& change);

// Resolves each batch in order and writes changed quantities with a plain UPDATE: not queued,
// not audited, sync flags untouched (the pull applies rows that are already the server's).
void recomputeBatchQuantities(CallContext& context,
                              const std::vector<std::pair<std::string, MovementChange>>& changes);

// The larger of the sum and 0.
double onHandFromLog(const std::vector<double>& quantities);

// Live active batches (of the active store's live products) whose live movements sum below 0
// and whose stored quantity the inbound movements explain: [{batchId, productId, productName,
// deficit, lastMovementDate}], most negative first.
Json getBatchDeficits(CallContext& context);

// [{productId, productName, outstanding}] ordered by product name; empty on any error.
Json getOutstandingBackorders(CallContext& context, const std::optional<std::vector<std::string>>& productIds);

// {originallyOwed, settled, outstanding, status, settlements, byProduct}; zeros on any error.
Json getSaleStockReconciliation(CallContext& context, const std::string& saleId);

// "none", "open", "partial" or "settled".
std::string deriveSaleStockOwedStatus(double owed, double settled);

struct BackorderReceipt {
  std::string poItemId;
  Json alreadyReceived = 0;  // packs received before this receipt, part of the settlement ids
  std::string productId;
  std::string batchId;
  double receivedUnits = 0;
  double unitCost = 0;
  std::string purchaseOrderId;
  std::optional<std::string> performedBy;
  std::string movementDate;
};
// Settles the product's owed sales, first owed first, from the received units; answers the
// units settled. Settlement ids derive from the order line, so a retried receipt cannot
// settle twice. Errors propagate to the receipt.
double settleBackordersOnReceipt(CallContext& context, const BackorderReceipt& receipt);

// Re-costs the sale's lines of the product from what its owed units cost when settled.
void recostSaleProduct(CallContext& context, const std::string& productId, const std::string& saleId,
                       const db::WriteOptions& options = {});

// Collects from a pulled page what the re-costing after the pull needs.
void keepPulledRecostRows(const Json& pulled, Json& keep);
// Re-costs every sale touched by pulled settlements; errors are reported and swallowed.
void recostSalesTouchedByPull(CallContext& context, const Json& pulled, const std::optional<std::string>& storeId);

// The device holds the whole movement log of the active store: its pull window for
// stock_movements is complete (a last sync time and no open cursor).
bool movementLogIsComplete(CallContext& context);

// Makes the generic writes keep batches in step with their movements by these rules.
void installBatchResolver();

}  // namespace core::stock
