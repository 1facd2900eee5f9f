/*
 * Turns named calls with JSON arguments into procurement work: each handler wraps its JSON in
 * Arguments, checks the values by position, and passes them to a pure rule or a store function.
 * The helpers at the top do the checking, loosely for the pure rules, which accept typed text, and
 * more strictly for figures the store writes. Pure handlers take only the JSON, while store
 * handlers also take a CallContext. registerProcurementOperations binds each handler to the name
 * it is called by.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "../stock/stable_id.h"
#include "lines.h"
#include "orders.h"
#include "receiving.h"

#include <set>

namespace core::procurement {

namespace {

// Payment statuses an order draft may carry. The refusal text in draftAt spells out the same
// words, so a change here needs one there.
const std::set<std::string> kPaymentStatuses = {"unpaid", "partial", "paid"};
// Types createPurchaseOrderOp accepts; its refusal text repeats them by hand. getLineTotalOp and
// getOrderTotalOp do not consult this set.
const std::set<std::string> kOrderTypes = {"standard", "immediate"};

// A field the page may hold as a number or as typed text.
void numberOrText(const ArgumentValue& value) {
  // A missing value passes, so this never makes a field required; booleans, lists and objects are
  // refused.
  if (!value.isMissing() && !value.isNumber() && !value.isText()) value.refuse("a number or text");
}

// An object whose arithmetic fields are numbers or typed text, for the pure line rules.
const Json& looseObject(const ArgumentValue& value) {
  const Json& object = value.object();
  // The keys are the union of what order lines, receipt lines and products bring, so one check
  // serves them all and a key an object lacks simply passes. An arithmetic field that a rule
  // starts to read belongs here too, or a list or boolean could reach the arithmetic.
  for (const char* key : {"bulk_quantity", "quantity_received", "units_per_bulk", "unit_cost", "selling_price",
                          "cost_price_override", "cost_price", "quantity", "product_units_per_bulk",
                          "current_selling_price"})
    numberOrText(value.field(key));
  return object;
}

// Copies the checked entries into a new array, in their order. The list itself is optional: when
// it is left out, the rules see no lines rather than a refusal.
Json looseList(const ArgumentValue& value) {
  Json list = Json::array();
  for (const auto& entry : value.optionalItems()) list.push_back(looseObject(entry));
  return list;
}

Json looseScalar(const ArgumentValue& value) {
  numberOrText(value);
  return value.json();
}

// An editor line as the store writes it: the figures it stores must be numbers.
Json editorLine(const ArgumentValue& value) {
  // Two kinds of figures differ here because of insertOrderLine: it copies bulk_quantity and
  // unit_cost into the row as they are, so they must already be numbers, while selling_price and
  // cost_price_override pass through optionalNumberOf there, so typed text such as "12.5" is
  // stored as 12.5.
  value.object();
  value.field("product_id").nonEmptyText();
  value.field("bulk_quantity").number();
  value.field("unit_cost").number();
  // May be left out, since insertOrderLine stores 1 in that case.
  value.field("units_per_bulk").optionalNumber();
  numberOrText(value.field("selling_price"));
  numberOrText(value.field("cost_price_override"));
  value.field("lot_number").optionalText();
  value.field("expiry_date").optionalText();
  value.field("product_name").optionalText();
  value.field("reprice").optionalBoolean();
  return value.json();
}

// supplier id, notes, lines, payment status, amount paid, due date from `first` on.
OrderDraft draftAt(const Arguments& args, std::size_t first) {
  OrderDraft draft;
  auto supplier = args.at(first).optionalId();
  // An empty supplier id counts as no supplier and becomes null, which the order queries show as
  // the self-purchase vendor.
  draft.supplierId = supplier && !supplier->empty() ? Json(*supplier) : Json(nullptr);
  auto notes = args.at(first + 1).optionalText();
  draft.notes = notes ? Json(*notes) : Json(nullptr);
  for (const auto& line : args.at(first + 2).optionalItems()) draft.lines.push_back(editorLine(line));
  draft.paymentStatus = args.at(first + 3).optionalText().value_or("unpaid");
  if (!kPaymentStatuses.count(draft.paymentStatus)) args.at(first + 3).refuse("unpaid, partial or paid");
  draft.amountPaid = args.at(first + 4).optionalNumber().value_or(0);
  auto due = args.at(first + 5).optionalText();
  // An empty due date is stored as null, whereas empty notes above stay an empty text.
  draft.dueDate = due && !due->empty() ? Json(*due) : Json(nullptr);
  return draft;
}

// ---- pure rules ----

Json resolveBaseUnitCostOp(const Json& json) {
  Arguments args("resolveBaseUnitCost", json);
  return resolveBaseUnitCost(looseScalar(args.at(0)), looseScalar(args.at(1)), looseScalar(args.at(2)));
}
Json getImmediateUnitCostOp(const Json& json) { return getImmediateUnitCost(looseObject(Arguments("getImmediateUnitCost", json).at(0))); }
Json immediateLineAmountOp(const Json& json) { return immediateLineAmount(looseObject(Arguments("immediateLineAmount", json).at(0))); }
Json getLineTotalOp(const Json& json) {
  Arguments args("getLineTotal", json);
  return getLineTotal(looseObject(args.at(0)), args.at(1).optionalText().value_or("standard"));
}
Json getOrderTotalOp(const Json& json) {
  Arguments args("getOrderTotal", json);
  return getOrderTotal(looseList(args.at(0)), args.at(1).optionalText().value_or("standard"));
}
Json getTotalBaseUnitsOp(const Json& json) { return getTotalBaseUnits(looseList(Arguments("getTotalBaseUnits", json).at(0))); }
Json receivingUnitsPerBulkOp(const Json& json) {
  return receivingUnitsPerBulk(looseObject(Arguments("receivingUnitsPerBulk", json).at(0)));
}
Json outstandingBulkQuantityOp(const Json& json) {
  return outstandingBulkQuantity(looseObject(Arguments("outstandingBulkQuantity", json).at(0)));
}
Json clearImmediateOnlyFieldsOp(const Json& json) {
  return clearImmediateOnlyFields(looseList(Arguments("clearImmediateOnlyFields", json).at(0)));
}
Json addOrMergeLineItemOp(const Json& json) {
  Arguments args("addOrMergeLineItem", json);
  Json lines = looseList(args.at(0));
  const Json& product = looseObject(args.at(1));
  // A product must bring an id; checking it before the merge means no line is built from a product
  // without one.
  args.at(1).field("id").id();
  MergedLines merged = addOrMergeLineItem(lines, product);
  return Json{{"items", std::move(merged.items)}, {"merged", merged.merged}};
}
Json getValidatedAmountPaidOp(const Json& json) {
  Arguments args("getValidatedAmountPaid", json);
  return getValidatedAmountPaid(looseScalar(args.at(0)), args.at(1).optionalNumber().value_or(0));
}
Json clampMoneyInputOp(const Json& json) {
  auto typed = Arguments("clampMoneyInput", json).at(0);
  // The rule works on text, so a number is first turned into its text form by id(). A missing
  // value becomes the empty text.
  if (typed.isNumber()) return clampMoneyInput(typed.id());
  return clampMoneyInput(typed.optionalText().value_or(""));
}
Json clampReceivedQuantityOp(const Json& json) {
  Arguments args("clampReceivedQuantity", json);
  return clampReceivedQuantity(looseScalar(args.at(0)), looseScalar(args.at(1)));
}
Json countSellingPriceOverridesOp(const Json& json) {
  Arguments args("countSellingPriceOverrides", json);
  return countSellingPriceOverrides(looseList(args.at(0)), looseList(args.at(1)));
}
Json markRepricedLinesOp(const Json& json) {
  Arguments args("markRepricedLines", json);
  Json lines = looseList(args.at(0));
  // This argument is an object keyed by line id, not a list, so its prices are checked member by
  // member.
  for (const auto& [key, price] : args.at(1).members()) numberOrText(price);
  return markRepricedLines(lines, args.at(1).isMissing() ? Json::object() : args.at(1).json());
}
Json getZeroCostLineItemsOp(const Json& json) { return getZeroCostLineItems(looseList(Arguments("getZeroCostLineItems", json).at(0))); }
Json getZeroSellingPriceLineItemsOp(const Json& json) {
  Arguments args("getZeroSellingPriceLineItems", json);
  return getZeroSellingPriceLineItems(looseList(args.at(0)), looseList(args.at(1)));
}
Json costOverriddenLinesOp(const Json& json) { return costOverriddenLines(looseList(Arguments("costOverriddenLines", json).at(0))); }
Json getReceiveZeroCostItemsOp(const Json& json) {
  Arguments args("getReceiveZeroCostItems", json);
  return getReceiveZeroCostItems(looseList(args.at(0)), looseList(args.at(1)));
}
Json getReceiveZeroSellingPriceItemsOp(const Json& json) {
  Arguments args("getReceiveZeroSellingPriceItems", json);
  return getReceiveZeroSellingPriceItems(looseList(args.at(0)), looseList(args.at(1)));
}
Json resolveReceiveButtonLabelOp(const Json& json) {
  Arguments args("resolveReceiveButtonLabel", json);
  return resolveReceiveButtonLabel(args.at(0).optionalBoolean().value_or(false), args.at(1).optionalBoolean().value_or(false));
}
Json formatProductNamesListOp(const Json& json) {
  std::vector<std::string> names;
  for (const auto& name : Arguments("formatProductNamesList", json).at(0).optionalItems()) names.push_back(name.text());
  return formatProductNamesList(names);
}
Json isReceivablePurchaseOrderStatusOp(const Json& json) {
  return isReceivablePurchaseOrderStatus(Arguments("isReceivablePurchaseOrderStatus", json).at(0).optionalText().value_or(""));
}
Json getPurchaseOrderStatusLabelOp(const Json& json) {
  return purchaseOrderStatusLabel(Arguments("getPurchaseOrderStatusLabel", json).at(0).optionalText().value_or(""));
}
Json getPurchaseOrderDisplayNumberOp(const Json& json) {
  return purchaseOrderDisplayNumber(Arguments("getPurchaseOrderDisplayNumber", json).at(0).id());
}
Json getPurchaseOrderConstantsOp(const Json& json) {
  Arguments("getPurchaseOrderConstants", json);
  Json labels = Json::object();
  // "draft" gets a label although PURCHASE_ORDER_STATUSES leaves it out, because legacy rows can
  // still carry it.
  for (const char* status : {"draft", "pending", "sent", "partially_received", "received"})
    labels[status] = purchaseOrderStatusLabel(status);
  return Json{{"PURCHASE_ORDER_STATUSES", PURCHASE_ORDER_STATUSES},
              {"statusLabels", std::move(labels)},
              {"selfPurchaseVendorName", SELF_PURCHASE_VENDOR_NAME}};
}
Json deriveStableIdOp(const Json& json) {
  auto parts = Arguments("deriveStableId", json).at(0);
  // The parts are checked before the id is derived, so a null, boolean or nested value cannot
  // become part of one. They are passed on in the order given, numbers as numbers.
  for (const auto& part : parts.items())
    if (!part.isText() && !part.isNumber()) part.refuse("text or a number");
  return stock::deriveStableId(parts.json());
}

// ---- the store ----

Json createPurchaseOrderOp(CallContext& context, const Json& json) {
  Arguments args("createPurchaseOrder", json);
  OrderDraft draft = draftAt(args, 0);
  // The type follows the six draft arguments, at position 6. It is fixed at creation:
  // updatePurchaseOrder reads it from the stored row.
  draft.type = args.at(6).optionalText().value_or("standard");
  if (!kOrderTypes.count(draft.type)) args.at(6).refuse("standard or immediate");
  return createPurchaseOrder(context, draft);
}
Json updatePurchaseOrderOp(CallContext& context, const Json& json) {
  Arguments args("updatePurchaseOrder", json);
  std::string id = args.at(0).nonEmptyText();
  return updatePurchaseOrder(context, id, draftAt(args, 1));
}
Json updatePurchaseOrderStatusOp(CallContext& context, const Json& json) {
  Arguments args("updatePurchaseOrderStatus", json);
  std::string id = args.at(0).nonEmptyText();
  std::string status = args.at(1).text();
  // "draft" is not in the list, so this call cannot put an order back into the legacy status. The
  // check matters because the store function writes the text it is given without testing it.
  if (std::find(PURCHASE_ORDER_STATUSES.begin(), PURCHASE_ORDER_STATUSES.end(), status) == PURCHASE_ORDER_STATUSES.end())
    args.at(1).refuse("pending, sent, partially_received or received");
  updatePurchaseOrderStatus(context, id, status);
  return nullptr;
}
Json deletePurchaseOrderOp(CallContext& context, const Json& json) {
  deletePurchaseOrder(context, Arguments("deletePurchaseOrder", json).at(0).nonEmptyText());
  return nullptr;
}
Json getPurchaseOrdersOp(CallContext& context, const Json& json) {
  return getPurchaseOrders(context, Arguments("getPurchaseOrders", json).at(0).optionalId());
}
Json getPurchaseOrderByIdOp(CallContext& context, const Json& json) {
  return getPurchaseOrderById(context, Arguments("getPurchaseOrderById", json).at(0).id());
}
Json getPurchaseOrderItemsForDetailOp(CallContext& context, const Json& json) {
  return getPurchaseOrderItemsForDetail(context, Arguments("getPurchaseOrderItemsForDetail", json).at(0).id());
}
Json getActiveSuppliersForPOOp(CallContext& context, const Json& json) {
  Arguments("getActiveSuppliersForPO", json);
  return getActiveSuppliersForPO(context);
}
Json getActiveProductsForPOOp(CallContext& context, const Json& json) {
  Arguments("getActiveProductsForPO", json);
  return getActiveProductsForPO(context);
}
Json applySellingPriceUpdatesOp(CallContext& context, const Json& json) {
  // The checks cover the fields applySellingPriceUpdates reads. product_id may be missing because
  // that function skips a line without a textual one; reprice may be missing because only an
  // explicit false holds a price back.
  auto list = Arguments("applySellingPriceUpdates", json).at(0);
  Json lines = Json::array();
  for (const auto& line : list.optionalItems()) {
    line.object();
    line.field("product_id").optionalText();
    numberOrText(line.field("selling_price"));
    line.field("reprice").optionalBoolean();
    lines.push_back(line.json());
  }
  applySellingPriceUpdates(context, lines);
  return nullptr;
}
Json promoteDraftPurchaseOrdersToPendingOp(CallContext& context, const Json& json) {
  Arguments("promoteDraftPurchaseOrdersToPending", json);
  return promoteDraftPurchaseOrdersToPending(context);
}
Json getDroppedReceiptSignalOp(CallContext& context, const Json& json) {
  return getDroppedReceiptSignal(context, Arguments("getDroppedReceiptSignal", json).at(0).id());
}
Json dismissDroppedReceiptSignalOp(CallContext& context, const Json& json) {
  std::vector<int64_t> ids;
  for (const auto& id : Arguments("dismissDroppedReceiptSignal", json).at(0).optionalItems()) ids.push_back(id.integer());
  dismissDroppedReceiptSignal(context, ids);
  return nullptr;
}

// Turns the page's receipt entries into ReceiptLine values, in order. Each entry must name its
// order line through po_item_id, and the list itself is required here: the caller has already
// handled the case where it is left out.
std::vector<ReceiptLine> receiptLinesOf(const ArgumentValue& list) {
  std::vector<ReceiptLine> lines;
  for (const auto& entry : list.items()) {
    entry.object();
    ReceiptLine line;
    line.poItemId = entry.field("po_item_id").id();
    // A quantity that is there must be a number: a typed text is never guessed at.
    line.quantity = entry.field("quantity").optionalNumber();
    numberOrText(entry.field("cost_price"));
    numberOrText(entry.field("selling_price"));
    line.costPrice = entry.field("cost_price").json();
    line.sellingPrice = entry.field("selling_price").json();
    line.lotNumber = entry.field("lot_number").optionalText();
    line.expiryDate = entry.field("expiry_date").optionalText();
    // These two fields are checked but not copied into the ReceiptLine: a wrong type is refused,
    // though the value goes no further.
    entry.field("product_id").optionalId();
    entry.field("current_selling_price").optionalNumber();
    lines.push_back(std::move(line));
  }
  return lines;
}

Json receivePurchaseOrderOp(CallContext& context, const Json& json) {
  Arguments args("receivePurchaseOrder", json);
  std::string id = args.at(0).nonEmptyText();
  // Keeps two cases apart: no list at all leaves the optional empty, while a list with no entries
  // gives an empty vector. receivePurchaseOrder gets that difference unchanged, so do not replace
  // a missing list with an empty one.
  std::optional<std::vector<ReceiptLine>> lines;
  if (!args.at(1).isMissing()) lines = receiptLinesOf(args.at(1));
  return receivePurchaseOrder(context, id, lines);
}
Json createAndReceivePurchaseOrderOp(CallContext& context, const Json& json) {
  Arguments args("createAndReceivePurchaseOrder", json);
  OrderDraft draft = draftAt(args, 0);
  // Fixed to immediate, so unlike createPurchaseOrderOp this handler reads no type argument.
  draft.type = "immediate";
  return createAndReceivePurchaseOrder(context, draft);
}

}  // namespace

// The string registered here is the name a caller uses, and each handler gives the same string to
// Arguments, so a rename has to change both. Handlers that need no CallContext go through addPure;
// the rest state a kind.
void registerProcurementOperations(Registry& registry) {
  registry.addPure("resolveBaseUnitCost", resolveBaseUnitCostOp);
  registry.addPure("getImmediateUnitCost", getImmediateUnitCostOp);
  registry.addPure("immediateLineAmount", immediateLineAmountOp);
  registry.addPure("getLineTotal", getLineTotalOp);
  registry.addPure("getOrderTotal", getOrderTotalOp);
  registry.addPure("getTotalBaseUnits", getTotalBaseUnitsOp);
  registry.addPure("outstandingBulkQuantity", outstandingBulkQuantityOp);
  registry.addPure("receivingUnitsPerBulk", receivingUnitsPerBulkOp);
  registry.addPure("clearImmediateOnlyFields", clearImmediateOnlyFieldsOp);
  registry.addPure("addOrMergeLineItem", addOrMergeLineItemOp);
  registry.addPure("getValidatedAmountPaid", getValidatedAmountPaidOp);
  registry.addPure("clampMoneyInput", clampMoneyInputOp);
  registry.addPure("clampReceivedQuantity", clampReceivedQuantityOp);
  registry.addPure("countSellingPriceOverrides", countSellingPriceOverridesOp);
  registry.addPure("markRepricedLines", markRepricedLinesOp);
  registry.addPure("getZeroCostLineItems", getZeroCostLineItemsOp);
  registry.addPure("getZeroSellingPriceLineItems", getZeroSellingPriceLineItemsOp);
  registry.addPure("costOverriddenLines", costOverriddenLinesOp);
  registry.addPure("getReceiveZeroCostItems", getReceiveZeroCostItemsOp);
  registry.addPure("getReceiveZeroSellingPriceItems", getReceiveZeroSellingPriceItemsOp);
  registry.addPure("resolveReceiveButtonLabel", resolveReceiveButtonLabelOp);
  registry.addPure("formatProductNamesList", formatProductNamesListOp);
  registry.addPure("isReceivablePurchaseOrderStatus", isReceivablePurchaseOrderStatusOp);
  registry.addPure("getPurchaseOrderStatusLabel", getPurchaseOrderStatusLabelOp);
  registry.addPure("getPurchaseOrderDisplayNumber", getPurchaseOrderDisplayNumberOp);
  registry.addPure("getPurchaseOrderConstants", getPurchaseOrderConstantsOp);
  registry.addPure("deriveStableId", deriveStableIdOp);

  // Handlers that change rows are declared Write and those that only query are Read. The kind is
  // stated by hand and nothing here compares it with the handler, so it must be revisited when a
  // reading handler starts to write.
  registry.add("createPurchaseOrder", OperationKind::Write, createPurchaseOrderOp);
  registry.add("updatePurchaseOrder", OperationKind::Write, updatePurchaseOrderOp);
  registry.add("updatePurchaseOrderStatus", OperationKind::Write, updatePurchaseOrderStatusOp);
  registry.add("deletePurchaseOrder", OperationKind::Write, deletePurchaseOrderOp);
  registry.add("getPurchaseOrders", OperationKind::Read, getPurchaseOrdersOp);
  registry.add("getPurchaseOrderById", OperationKind::Read, getPurchaseOrderByIdOp);
  registry.add("getPurchaseOrderItemsForDetail", OperationKind::Read, getPurchaseOrderItemsForDetailOp);
  registry.add("getActiveSuppliersForPO", OperationKind::Read, getActiveSuppliersForPOOp);
  registry.add("getActiveProductsForPO", OperationKind::Read, getActiveProductsForPOOp);
  registry.add("applySellingPriceUpdates", OperationKind::Write, applySellingPriceUpdatesOp);
  registry.add("promoteDraftPurchaseOrdersToPending", OperationKind::Write, promoteDraftPurchaseOrdersToPendingOp);
  registry.add("getDroppedReceiptSignal", OperationKind::Read, getDroppedReceiptSignalOp);
  registry.add("dismissDroppedReceiptSignal", OperationKind::Write, dismissDroppedReceiptSignalOp);
  registry.add("receivePurchaseOrder", OperationKind::Write, receivePurchaseOrderOp);
  registry.add("createAndReceivePurchaseOrder", OperationKind::Write, createAndReceivePurchaseOrderOp);
}

}  // namespace core::procurement
