#pragma once
// Stock access: the one place that decides which batch a sold, adjusted or counted unit leaves
// or enters. Batches change quantity only through movements written with the generic writes;
// the ledger keeps their quantity.
#include "../rpc/call_context.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core::stock {

// Batch lookups; rows carry every column of stock_batches unless said otherwise.
Json getBatchesForProduct(CallContext& context, const std::string& productId);           // sellable, FEFO
Json getAllActiveBatchesForProduct(CallContext& context, const std::string& productId);  // active unexpired, FEFO
Json getAnyActiveBatchForProduct(CallContext& context, const std::string& productId, bool includeExpired);  // 0 or 1 row
Json getOrCreateTargetBatchForProduct(CallContext& context, const std::string& productId, double unitCost,
                                      const std::string& batchNumberPrefix = "ADJ");
double getProductStockQuantity(CallContext& context, const std::string& productId);
Json getStockBatchesForProductDetails(CallContext& context, const std::string& productId);
Json getAvailableStockBatches(CallContext& context);
Json getStockOverviewData(CallContext& context);
// Units in each product's sellable batches, for the products given; a product with none is left out.
std::map<std::string, double> getSellableStock(CallContext& context, const std::vector<std::string>& productIds);

// The till's words when a quantity exceeds the shelf: the units left when the user may see
// stock quantities, else a sentence without them.
std::string formatInsufficientStock(double available, bool canSeeQuantities);

struct SaleLine {
  std::string saleId;
  std::string productId;
  double quantity = 0;
  double unitPrice = 0;
  std::optional<double> listPrice;
  double costPrice = 0;
  double subtotal = 0;
  std::optional<std::string> cashierId;
  std::optional<std::string> correlationId;
  bool recordShortfallAsOwed = false;
  bool isSpotSourced = false;
};
// Writes the sale line with its first-expiry-first-out allocation and answers its id.
std::string recordSaleItemStock(CallContext& context, const SaleLine& line);

struct StockDelta {
  std::string productId;
  double delta = 0;
  double unitCost = 0;
  std::optional<std::string> reason;
  std::optional<std::string> shortfallReason;
  std::optional<std::string> referenceId;
  std::optional<std::string> referenceType;
  std::string batchNumberPrefix = "ADJ";
  std::optional<std::string> performedBy;
};
// Adds to the target batch, or removes first expiry first; units beyond every sellable batch
// go to the latest active batch, or, when the product has none, into the ledger without a batch.
void applyStockDelta(CallContext& context, const StockDelta& change);

struct AdjustmentItem {
  std::string productId;
  double delta = 0;
  std::optional<double> unitCost;
};
// Answers the one reference id of the submission.
std::string submitStockAdjustment(CallContext& context, const std::vector<AdjustmentItem>& items,
                                  const std::optional<std::string>& reason, const std::optional<std::string>& performedBy);

struct AuditItem {
  std::string productId;
  std::optional<double> countedQty;  // set only when a finite number
  std::optional<double> baselineQty;
  std::optional<double> countedCostPrice;
  std::optional<double> systemCostPrice;
  std::optional<double> countedSellingPrice;
  std::optional<double> systemSellingPrice;
  std::optional<std::string> reason;
};
// Answers the stock_audits ids written, in item order.
std::vector<std::string> submitStockAudit(CallContext& context, const std::vector<AuditItem>& items,
                                          const std::optional<std::string>& performedBy,
                                          const std::string& referenceType = "stock_audit");

}  // namespace core::stock
