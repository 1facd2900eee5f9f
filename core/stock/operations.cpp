/*
 * Puts the stock functions within reach of callers that send JSON. Each adapter reads its
 * arguments by position, fills in defaults, builds the typed input where one is needed, calls the
 * stock function of the same name and turns the answer back into JSON, with null where there is
 * nothing to tell. The adapters keep no state of their own; the database work goes through the
 * CallContext they pass on. Rules on the shape of the input, such as whole units and a named
 * performer, are enforced here before the stock function runs. registerStockOperations ties each
 * adapter to its public name and marks it as a read or a write.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "../util/errors.h"
#include "access.h"
#include "ledger.h"

#include <cmath>

namespace core::stock {

namespace {

// Never returns, so a caller can use it as the body of a failed check and go on to read the value
// as valid on the next line.
[[noreturn]] void invalid(const std::string& sentence) { throw DomainError("INVALID_ARGUMENT", sentence); }

// The fallback applies only when no number was given; a 0 that was sent stays 0.
double numberOr(const ArgumentValue& value, double fallback) { return value.optionalNumber().value_or(fallback); }

// The finite test is needed because infinity equals its own floor and would pass as whole. The
// sign is not looked at: -3 passes, 2.5 fails because its floor is 2, and callers that need a
// positive number test for that themselves.
bool isWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

// The keys are the ones movementChangeFrom reads, so a caller can hand this answer unchanged to
// resolveBatchQuantity or recomputeBatchQuantities.
Json movementChangeJson(const MovementChange& change) { return Json{{"delta", change.delta}, {"inbound", change.inbound}}; }

// A change is a movement's signed quantity, or {delta, inbound} as movementChange answers it.
MovementChange movementChangeFrom(const ArgumentValue& value) {
  // A bare number always means a movement being applied. Undoing one needs the object form: taking
  // back a delivery of 5 is delta -5 with inbound -5, whereas a bare -5 is an outgoing movement,
  // which leaves the inbound sum alone.
  if (value.isNumber()) return movementChange(value.number());
  // A half that is not sent counts as 0, so {delta: 4} changes the quantity without claiming any
  // inbound units.
  return MovementChange{numberOr(value.field("delta"), 0), numberOr(value.field("inbound"), 0)};
}

// ---- ledger ----

Json movementChangeOp(CallContext&, const Json& json) {
  // The second argument is the direction; left out, the movement counts as applied rather than
  // deleted.
  Arguments args("movementChange", json);
  return movementChangeJson(movementChange(numberOr(args.at(0), 0), args.at(1).optionalBoolean().value_or(true)));
}

Json resolveBatchQuantityOp(CallContext& context, const Json& json) {
  Arguments args("resolveBatchQuantity", json);
  auto resolved = resolveBatchQuantity(context, args.at(0).text(), movementChangeFrom(args.at(1)));
  // Null tells the caller that there was nothing to resolve, which a quantity of 0 would not.
  if (!resolved) return nullptr;
  return Json{{"stored", resolved->stored}, {"carveOut", resolved->carveOut}, {"quantity", resolved->quantity}};
}

// Takes one object whose keys are batch ids and whose values are changes in either form
// movementChangeFrom accepts. The changes are passed on in the order they are read, and all are
// parsed before the first batch is written.
Json recomputeBatchQuantitiesOp(CallContext& context, const Json& json) {
  std::vector<std::pair<std::string, MovementChange>> changes;
  for (const auto& [batch, change] : Arguments("recomputeBatchQuantities", json).at(0).members())
    changes.emplace_back(batch, movementChangeFrom(change));
  recomputeBatchQuantities(context, changes);
  return nullptr;
}

// An entry without a number adds 0 instead of failing the call: 5, nothing and -2 give 3, while 5
// and -8 sum to -3 and give 0.
Json onHandFromLogOp(CallContext&, const Json& json) {
  std::vector<double> quantities;
  for (const auto& quantity : Arguments("onHandFromLog", json).at(0).optionalItems())
    quantities.push_back(numberOr(quantity, 0));
  return onHandFromLog(quantities);
}

Json getBatchDeficitsOp(CallContext& context, const Json&) { return getBatchDeficits(context); }

Json getOutstandingBackordersOp(CallContext& context, const Json& json) {
  auto list = Arguments("getOutstandingBackorders", json).at(0);
  std::optional<std::vector<std::string>> productIds;  // none: every product
  if (!list.isMissing()) {
    // Engaging the optional before the loop keeps an empty list apart from a missing one: an empty
    // list asks about no products, a missing one about all of them.
    productIds.emplace();
    for (const auto& id : list.items()) productIds->push_back(id.text());
  }
  return getOutstandingBackorders(context, productIds);
}

Json getSaleStockReconciliationOp(CallContext& context, const Json& json) {
  return getSaleStockReconciliation(context, Arguments("getSaleStockReconciliation", json).at(0).text());
}

Json deriveSaleStockOwedStatusOp(CallContext&, const Json& json) {
  Arguments args("deriveSaleStockOwedStatus", json);
  return deriveSaleStockOwedStatus(numberOr(args.at(0), 0), numberOr(args.at(1), 0));
}

Json settleBackordersOnReceiptOp(CallContext& context, const Json& json) {
  auto input = Arguments("settleBackordersOnReceipt", json).at(0);
  // The result is dropped; the call is made to reject input that is not an object before any field
  // is read.
  input.object();
  BackorderReceipt receipt;
  receipt.poItemId = input.field("poItemId").nonEmptyText();
  // Packs already received: a number, kept as sent because the settlement ids are derived from it.
  auto already = input.field("alreadyReceived");
  // Called only for its type check; the converted number is not used, since the next line passes
  // on the JSON value itself.
  if (!already.isMissing()) already.number();
  receipt.alreadyReceived = already.isMissing() ? Json(0) : already.json();
  receipt.productId = input.field("productId").nonEmptyText();
  receipt.batchId = input.field("batchId").nonEmptyText();
  receipt.receivedUnits = numberOr(input.field("receivedUnits"), 0);
  receipt.unitCost = numberOr(input.field("unitCost"), 0);
  receipt.purchaseOrderId = input.field("purchaseOrderId").nonEmptyText();
  receipt.performedBy = input.field("performedBy").optionalText();
  // Without a date from the caller, the movement is dated with the call's own time.
  receipt.movementDate = input.field("movementDate").optionalText().value_or(context.nowIso());
  return settleBackordersOnReceipt(context, receipt);
}

// Rows pulled from the cloud: the page and the list so far must be objects; rows inside that
// are not settlement movements or sale lines are skipped, as any pulled row the till cannot use.
Json keepPulledRecostRowsOp(CallContext&, const Json& json) {
  Arguments args("keepPulledRecostRows", json);
  // The conditional yields a temporary, and binding it to a const reference keeps it alive until
  // the function ends.
  const Json& pulled = args.at(0).isMissing() ? Json::object() : args.at(0).object();
  // This is a copy, which is extended and returned. The caller has to send the answer back as the
  // second argument with the next page, or the rows gathered so far are lost.
  Json keep = args.at(1).isMissing() ? Json::object() : args.at(1).object();
  keepPulledRecostRows(pulled, keep);
  return keep;
}

// Runs after the pull, on rows of the kind keepPulledRecostRows gathers. The null answer does not
// show whether every sale was re-costed, because errors are reported and swallowed further down.
Json recostSalesTouchedByPullOp(CallContext& context, const Json& json) {
  Arguments args("recostSalesTouchedByPull", json);
  const Json& pulled = args.at(0).isMissing() ? Json::object() : args.at(0).object();
  recostSalesTouchedByPull(context, pulled, args.at(1).optionalText());
  return nullptr;
}

// ---- lookups ----

Json getBatchesForProductOp(CallContext& context, const Json& json) {
  return getBatchesForProduct(context, Arguments("getBatchesForProduct", json).at(0).text());
}

Json getAllActiveBatchesForProductOp(CallContext& context, const Json& json) {
  return getAllActiveBatchesForProduct(context, Arguments("getAllActiveBatchesForProduct", json).at(0).text());
}

Json getAnyActiveBatchForProductOp(CallContext& context, const Json& json) {
  Arguments args("getAnyActiveBatchForProduct", json);
  return getAnyActiveBatchForProduct(context, args.at(0).text(),
                                     args.at(1).field("includeExpired").optionalBoolean().value_or(false));
}

// Shares the "ADJ" prefix and the unit cost of 0 with applyStockDelta as defaults.
Json getOrCreateTargetBatchForProductOp(CallContext& context, const Json& json) {
  Arguments args("getOrCreateTargetBatchForProduct", json);
  auto options = args.at(1);
  return getOrCreateTargetBatchForProduct(context, args.at(0).text(), numberOr(options.field("unitCost"), 0),
                                          options.field("batchNumberPrefix").optionalText().value_or("ADJ"));
}

Json getProductStockQuantityOp(CallContext& context, const Json& json) {
  return getProductStockQuantity(context, Arguments("getProductStockQuantity", json).at(0).text());
}

Json getStockBatchesForProductDetailsOp(CallContext& context, const Json& json) {
  return getStockBatchesForProductDetails(context, Arguments("getStockBatchesForProductDetails", json).at(0).text());
}

Json getAvailableStockBatchesOp(CallContext& context, const Json&) { return getAvailableStockBatches(context); }

Json getStockOverviewDataOp(CallContext& context, const Json&) { return getStockOverviewData(context); }

// ---- writers ----

Json recordSaleItemStockOp(CallContext& context, const Json& json) {
  auto input = Arguments("recordSaleItemStock", json).at(0);
  input.object();
  SaleLine line;
  line.saleId = input.field("saleId").nonEmptyText();
  line.productId = input.field("productId").nonEmptyText();
  auto quantity = input.field("quantity");
  // The order of the tests matters: number() is read only once the value is known to be a number.
  // 3 passes; 0, -1 and 1.5 are refused, so a sale line cannot be used to put units back.
  if (!quantity.isNumber() || !isWhole(quantity.number()) || quantity.number() <= 0)
    invalid("A sale line needs a whole number of units above 0.");
  line.quantity = quantity.number();
  line.unitPrice = numberOr(input.field("unitPrice"), 0);
  // Stays optional, so a list price that was not sent can be told from one of 0; the other prices
  // here fall back to 0.
  line.listPrice = input.field("listPrice").optionalNumber();
  line.costPrice = numberOr(input.field("costPrice"), 0);
  line.subtotal = numberOr(input.field("subtotal"), 0);
  line.cashierId = input.field("cashierId").optionalText();
  line.correlationId = input.field("correlationId").optionalText();
  line.recordShortfallAsOwed = input.field("recordShortfallAsOwed").optionalBoolean().value_or(false);
  line.isSpotSourced = input.field("isSpotSourced").optionalBoolean().value_or(false);
  return recordSaleItemStock(context, line);
}

// Reads a signed change: 4 adds, -4 takes away, and a missing value means no change. Unlike the
// quantity of a sale line, 0 and negative numbers are valid.
double wholeDelta(const ArgumentValue& value) {
  if (value.isMissing()) return 0;
  if (!value.isNumber() || !isWhole(value.number())) invalid("A stock change must be a whole number of units.");
  return value.number();
}

Json applyStockDeltaOp(CallContext& context, const Json& json) {
  auto input = Arguments("applyStockDelta", json).at(0);
  input.object();
  StockDelta change;
  change.productId = input.field("productId").nonEmptyText();
  change.delta = wholeDelta(input.field("delta"));
  change.unitCost = numberOr(input.field("unitCost"), 0);
  change.reason = input.field("reason").optionalText();
  change.shortfallReason = input.field("shortfallReason").optionalText();
  change.referenceId = input.field("referenceId").optionalText();
  change.referenceType = input.field("referenceType").optionalText();
  change.batchNumberPrefix = input.field("batchNumberPrefix").optionalText().value_or("ADJ");
  change.performedBy = input.field("performedBy").optionalText();
  applyStockDelta(context, change);
  return nullptr;
}

Json submitStockAdjustmentOp(CallContext& context, const Json& json) {
  Arguments args("submitStockAdjustment", json);
  auto options = args.at(1);
  auto performer = options.field("performedBy").optionalText();
  // Checked before the items are read, so a call with no performer gets this error even if its
  // items are also wrong. Empty text counts as no performer.
  if (!performer || performer->empty())
    throw DomainError("PERFORMER_REQUIRED", "Cannot record a stock adjustment without a performing user");
  std::vector<AdjustmentItem> items;
  // The whole list is parsed before anything is submitted. With deltas 3 and 1.5, the second
  // throws and the 3 is not recorded either.
  for (const auto& item : args.at(0).optionalItems())
    items.push_back(AdjustmentItem{item.field("productId").nonEmptyText(), wholeDelta(item.field("delta")),
                                   item.field("unitCost").optionalNumber()});
  return submitStockAdjustment(context, items, options.field("reason").optionalText(), performer);
}

Json submitStockAuditOp(CallContext& context, const Json& json) {
  Arguments args("submitStockAudit", json);
  auto performer = args.at(1).optionalText();
  if (!performer || performer->empty())
    throw DomainError("PERFORMER_REQUIRED", "Cannot record a stock audit without a performing user");
  std::string referenceType = args.at(2).optionalText().value_or(AUDIT_REFERENCE_TYPE);
  std::vector<AuditItem> items;
  for (const auto& item : args.at(0).optionalItems()) {
    AuditItem parsed;
    parsed.productId = item.field("productId").nonEmptyText();
    // The counted, baseline and system figures stay optional, so that a figure nobody entered is
    // not taken for a count or price of 0.
    parsed.countedQty = item.field("countedQty").optionalNumber();
    parsed.baselineQty = item.field("baselineQty").optionalNumber();
    parsed.countedCostPrice = item.field("countedCostPrice").optionalNumber();
    parsed.systemCostPrice = item.field("systemCostPrice").optionalNumber();
    parsed.countedSellingPrice = item.field("countedSellingPrice").optionalNumber();
    parsed.systemSellingPrice = item.field("systemSellingPrice").optionalNumber();
    parsed.reason = item.field("reason").optionalText();
    items.push_back(std::move(parsed));
  }
  // Starts as an array so that an audit yielding no ids answers an empty list and not null.
  Json ids = Json::array();
  for (const auto& id : submitStockAudit(context, items, performer, referenceType)) ids.push_back(id);
  return ids;
}

}  // namespace

void registerStockOperations(Registry& registry) {
  // Installed before the operations are registered, so that generic writes already keep batches in
  // step with their movements when the first call arrives.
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
  // A read, since it only builds and returns a list and gets no use of the call context.
  registry.add("keepPulledRecostRows", OperationKind::Read, keepPulledRecostRowsOp);
  // Does nothing during an inspection session rather than failing the pull around it.
  registry.add("recostSalesTouchedByPull", OperationKind::Write, recostSalesTouchedByPullOp, DuringInspection::OwnRule);

  registry.add("getBatchesForProduct", OperationKind::Read, getBatchesForProductOp);
  registry.add("getAllActiveBatchesForProduct", OperationKind::Read, getAllActiveBatchesForProductOp);
  registry.add("getAnyActiveBatchForProduct", OperationKind::Read, getAnyActiveBatchForProductOp);
  // A write despite its name, because it may have to create the batch it answers.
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
