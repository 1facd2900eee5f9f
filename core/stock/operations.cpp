#include "operations.h"

#include "../util/errors.h"
#include "access.h"
#include "ledger.h"

#include <cmath>

namespace core::stock {

namespace {

[[noreturn]] void invalid(const std::string& sentence) { throw DomainError("INVALID_ARGUMENT", sentence); }

const Json& field(const Json& record, const char* key) {
  static const Json missing = nullptr;
  if (!record.is_object()) return missing;
  auto it = record.find(key);
  return it == record.end() ? missing : *it;
}

std::optional<std::string> optionalText(const Json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

std::optional<double> optionalNumber(const Json& value) {
  return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
}

double numberOr(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

std::string requiredText(const Json& record, const char* key, const char* op) {
  const Json& value = field(record, key);
  if (!value.is_string() || value.get<std::string>().empty()) invalid(std::string(op) + " needs " + key + ".");
  return value.get<std::string>();
}

bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

Json movementChangeJson(const MovementChange& change) { return Json{{"delta", change.delta}, {"inbound", change.inbound}}; }

MovementChange movementChangeFrom(const Json& value) {
  if (value.is_number()) return movementChange(value.get<double>());
  return MovementChange{numberOr(field(value, "delta"), 0), numberOr(field(value, "inbound"), 0)};
}

// ---- ledger ----

Json movementChangeOp(CallContext&, const Json& args) {
  const Json& quantity = argumentAt(args, 0, "movementChange");
  const Json& forward = argumentAt(args, 1, "movementChange");
  return movementChangeJson(movementChange(numberOr(quantity, 0), !forward.is_boolean() || forward.get<bool>()));
}

Json resolveBatchQuantityOp(CallContext& context, const Json& args) {
  auto resolved = resolveBatchQuantity(context, stringArgument(args, 0, "resolveBatchQuantity"),
                                       movementChangeFrom(argumentAt(args, 1, "resolveBatchQuantity")));
  if (!resolved) return nullptr;
  return Json{{"stored", resolved->stored}, {"carveOut", resolved->carveOut}, {"quantity", resolved->quantity}};
}

Json recomputeBatchQuantitiesOp(CallContext& context, const Json& args) {
  const Json& map = argumentAt(args, 0, "recomputeBatchQuantities");
  if (!map.is_object() && !map.is_null()) invalid("recomputeBatchQuantities needs a map from batch id to change.");
  std::vector<std::pair<std::string, MovementChange>> changes;
  if (map.is_object())
    for (auto it = map.begin(); it != map.end(); ++it) changes.emplace_back(it.key(), movementChangeFrom(it.value()));
  recomputeBatchQuantities(context, changes);
  return nullptr;
}

Json onHandFromLogOp(CallContext&, const Json& args) {
  const Json& list = argumentAt(args, 0, "onHandFromLog");
  std::vector<double> quantities;
  if (list.is_array())
    for (const Json& quantity : list) quantities.push_back(numberOr(quantity, 0));
  return onHandFromLog(quantities);
}

Json getBatchDeficitsOp(CallContext& context, const Json&) { return getBatchDeficits(context); }

Json getOutstandingBackordersOp(CallContext& context, const Json& args) {
  const Json& list = argumentAt(args, 0, "getOutstandingBackorders");
  std::optional<std::vector<std::string>> productIds;
  if (list.is_array()) {
    productIds.emplace();
    for (const Json& id : list)
      if (id.is_string()) productIds->push_back(id.get<std::string>());
  }
  return getOutstandingBackorders(context, productIds);
}

Json getSaleStockReconciliationOp(CallContext& context, const Json& args) {
  return getSaleStockReconciliation(context, stringArgument(args, 0, "getSaleStockReconciliation"));
}

Json deriveSaleStockOwedStatusOp(CallContext&, const Json& args) {
  return deriveSaleStockOwedStatus(numberOr(argumentAt(args, 0, "deriveSaleStockOwedStatus"), 0),
                                   numberOr(argumentAt(args, 1, "deriveSaleStockOwedStatus"), 0));
}

Json settleBackordersOnReceiptOp(CallContext& context, const Json& args) {
  const Json& input = argumentAt(args, 0, "settleBackordersOnReceipt");
  const char* op = "settleBackordersOnReceipt";
  BackorderReceipt receipt;
  receipt.poItemId = requiredText(input, "poItemId", op);
  const Json& already = field(input, "alreadyReceived");
  receipt.alreadyReceived = already.is_null() ? Json(0) : already;
  receipt.productId = requiredText(input, "productId", op);
  receipt.batchId = requiredText(input, "batchId", op);
  receipt.receivedUnits = numberOr(field(input, "receivedUnits"), 0);
  receipt.unitCost = numberOr(field(input, "unitCost"), 0);
  receipt.purchaseOrderId = requiredText(input, "purchaseOrderId", op);
  receipt.performedBy = optionalText(field(input, "performedBy"));
  receipt.movementDate = optionalText(field(input, "movementDate")).value_or(context.nowIso());
  return settleBackordersOnReceipt(context, receipt);
}

Json keepPulledRecostRowsOp(CallContext&, const Json& args) {
  Json keep = argumentAt(args, 1, "keepPulledRecostRows");
  keepPulledRecostRows(argumentAt(args, 0, "keepPulledRecostRows"), keep);
  return keep;
}

Json recostSalesTouchedByPullOp(CallContext& context, const Json& args) {
  recostSalesTouchedByPull(context, argumentAt(args, 0, "recostSalesTouchedByPull"),
                           optionalText(argumentAt(args, 1, "recostSalesTouchedByPull")));
  return nullptr;
}

// ---- lookups ----

Json getBatchesForProductOp(CallContext& context, const Json& args) {
  return getBatchesForProduct(context, stringArgument(args, 0, "getBatchesForProduct"));
}

Json getAllActiveBatchesForProductOp(CallContext& context, const Json& args) {
  return getAllActiveBatchesForProduct(context, stringArgument(args, 0, "getAllActiveBatchesForProduct"));
}

Json getAnyActiveBatchForProductOp(CallContext& context, const Json& args) {
  const Json& options = argumentAt(args, 1, "getAnyActiveBatchForProduct");
  return getAnyActiveBatchForProduct(context, stringArgument(args, 0, "getAnyActiveBatchForProduct"),
                                     field(options, "includeExpired") == true);
}

Json getOrCreateTargetBatchForProductOp(CallContext& context, const Json& args) {
  const Json& options = argumentAt(args, 1, "getOrCreateTargetBatchForProduct");
  return getOrCreateTargetBatchForProduct(context, stringArgument(args, 0, "getOrCreateTargetBatchForProduct"),
                                          numberOr(field(options, "unitCost"), 0),
                                          optionalText(field(options, "batchNumberPrefix")).value_or("ADJ"));
}

Json getProductStockQuantityOp(CallContext& context, const Json& args) {
  return getProductStockQuantity(context, stringArgument(args, 0, "getProductStockQuantity"));
}

Json getStockBatchesForProductDetailsOp(CallContext& context, const Json& args) {
  return getStockBatchesForProductDetails(context, stringArgument(args, 0, "getStockBatchesForProductDetails"));
}

Json getAvailableStockBatchesOp(CallContext& context, const Json&) { return getAvailableStockBatches(context); }

Json getStockOverviewDataOp(CallContext& context, const Json&) { return getStockOverviewData(context); }

// ---- writers ----

Json recordSaleItemStockOp(CallContext& context, const Json& args) {
  const Json& input = argumentAt(args, 0, "recordSaleItemStock");
  const char* op = "recordSaleItemStock";
  SaleLine line;
  line.saleId = requiredText(input, "saleId", op);
  line.productId = requiredText(input, "productId", op);
  const Json& quantity = field(input, "quantity");
  if (!quantity.is_number() || !isWhole(quantity.get<double>()) || quantity.get<double>() <= 0)
    invalid("A sale line needs a whole number of units above 0.");
  line.quantity = quantity.get<double>();
  line.unitPrice = numberOr(field(input, "unitPrice"), 0);
  line.listPrice = optionalNumber(field(input, "listPrice"));
  line.costPrice = numberOr(field(input, "costPrice"), 0);
  line.subtotal = numberOr(field(input, "subtotal"), 0);
  line.cashierId = optionalText(field(input, "cashierId"));
  line.correlationId = optionalText(field(input, "correlationId"));
  line.recordShortfallAsOwed = field(input, "recordShortfallAsOwed") == true;
  line.isSpotSourced = field(input, "isSpotSourced") == true;
  return recordSaleItemStock(context, line);
}

double wholeDelta(const Json& value) {
  if (value.is_null()) return 0;
  if (!value.is_number() || !isWhole(value.get<double>())) invalid("A stock change must be a whole number of units.");
  return value.get<double>();
}

Json applyStockDeltaOp(CallContext& context, const Json& args) {
  const Json& input = argumentAt(args, 0, "applyStockDelta");
  StockDelta change;
  change.productId = requiredText(input, "productId", "applyStockDelta");
  change.delta = wholeDelta(field(input, "delta"));
  change.unitCost = numberOr(field(input, "unitCost"), 0);
  change.reason = optionalText(field(input, "reason"));
  change.shortfallReason = optionalText(field(input, "shortfallReason"));
  change.referenceId = optionalText(field(input, "referenceId"));
  change.referenceType = optionalText(field(input, "referenceType"));
  change.batchNumberPrefix = optionalText(field(input, "batchNumberPrefix")).value_or("ADJ");
  change.performedBy = optionalText(field(input, "performedBy"));
  applyStockDelta(context, change);
  return nullptr;
}

Json submitStockAdjustmentOp(CallContext& context, const Json& args) {
  const Json& list = argumentAt(args, 0, "submitStockAdjustment");
  const Json& options = argumentAt(args, 1, "submitStockAdjustment");
  auto performer = optionalText(field(options, "performedBy"));
  if (!performer || performer->empty())
    throw DomainError("PERFORMER_REQUIRED", "Cannot record a stock adjustment without a performing user");
  std::vector<AdjustmentItem> items;
  if (list.is_array())
    for (const Json& item : list)
      items.push_back(AdjustmentItem{requiredText(item, "productId", "submitStockAdjustment"),
                                     wholeDelta(field(item, "delta")), optionalNumber(field(item, "unitCost"))});
  return submitStockAdjustment(context, items, optionalText(field(options, "reason")), performer);
}

Json submitStockAuditOp(CallContext& context, const Json& args) {
  const Json& list = argumentAt(args, 0, "submitStockAudit");
  auto performer = optionalText(argumentAt(args, 1, "submitStockAudit"));
  if (!performer || performer->empty())
    throw DomainError("PERFORMER_REQUIRED", "Cannot record a stock audit without a performing user");
  std::string referenceType = optionalText(argumentAt(args, 2, "submitStockAudit")).value_or(AUDIT_REFERENCE_TYPE);
  std::vector<AuditItem> items;
  if (list.is_array())
    for (const Json& item : list) {
      AuditItem parsed;
      parsed.productId = requiredText(item, "productId", "submitStockAudit");
      parsed.countedQty = optionalNumber(field(item, "countedQty"));
      parsed.baselineQty = optionalNumber(field(item, "baselineQty"));
      parsed.countedCostPrice = optionalNumber(field(item, "countedCostPrice"));
      parsed.systemCostPrice = optionalNumber(field(item, "systemCostPrice"));
      parsed.countedSellingPrice = optionalNumber(field(item, "countedSellingPrice"));
      parsed.systemSellingPrice = optionalNumber(field(item, "systemSellingPrice"));
      parsed.reason = optionalText(field(item, "reason"));
      items.push_back(std::move(parsed));
    }
  Json ids = Json::array();
  for (const auto& id : submitStockAudit(context, items, performer, referenceType)) ids.push_back(id);
  return ids;
}

}  // namespace

void registerStockOperations(Registry& registry) {
  installBatchResolver();
  registry.add("movementChange", OperationKind::Read, movementChangeOp);
  registry.add("resolveBatchQuantity", OperationKind::Read, resolveBatchQuantityOp);
  registry.add("recomputeBatchQuantities", OperationKind::Write, recomputeBatchQuantitiesOp);
  registry.add("onHandFromLog", OperationKind::Read, onHandFromLogOp);
  registry.add("getBatchDeficits", OperationKind::Read, getBatchDeficitsOp);
  registry.add("getOutstandingBackorders", OperationKind::Read, getOutstandingBackordersOp);
  registry.add("getSaleStockReconciliation", OperationKind::Read, getSaleStockReconciliationOp);
  registry.add("deriveSaleStockOwedStatus", OperationKind::Read, deriveSaleStockOwedStatusOp);
  registry.add("settleBackordersOnReceipt", OperationKind::Write, settleBackordersOnReceiptOp);
  registry.add("keepPulledRecostRows", OperationKind::Read, keepPulledRecostRowsOp);
  registry.add("recostSalesTouchedByPull", OperationKind::Write, recostSalesTouchedByPullOp);

  registry.add("getBatchesForProduct", OperationKind::Read, getBatchesForProductOp);
  registry.add("getAllActiveBatchesForProduct", OperationKind::Read, getAllActiveBatchesForProductOp);
  registry.add("getAnyActiveBatchForProduct", OperationKind::Read, getAnyActiveBatchForProductOp);
  registry.add("getOrCreateTargetBatchForProduct", OperationKind::Write, getOrCreateTargetBatchForProductOp);
  registry.add("getProductStockQuantity", OperationKind::Read, getProductStockQuantityOp);
  registry.add("getStockBatchesForProductDetails", OperationKind::Read, getStockBatchesForProductDetailsOp);
  registry.add("getAvailableStockBatches", OperationKind::Read, getAvailableStockBatchesOp);
  registry.add("getStockOverviewData", OperationKind::Read, getStockOverviewDataOp);

  registry.add("recordSaleItemStock", OperationKind::Write, recordSaleItemStockOp);
  registry.add("applyStockDelta", OperationKind::Write, applyStockDeltaOp);
  registry.add("submitStockAdjustment", OperationKind::Write, submitStockAdjustmentOp);
  registry.add("submitStockAudit", OperationKind::Write, submitStockAuditOp);
}

}  // namespace core::stock
