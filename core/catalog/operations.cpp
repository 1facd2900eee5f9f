/*
 * Connects named operations to the product functions: handlers take a call's JSON arguments by
 * position, turn them into typed values, call the function and shape its result as JSON. Nothing
 * is kept between calls; the session and database are reached through the context passed along.
 * Arguments are converted and checked before the product function runs, so a refused one leaves
 * the data untouched. Rules about the products themselves, such as store ownership or what blocks
 * a deletion, are enforced further down, in the functions called.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "../util/errors.h"
#include "products.h"

#include <cmath>

namespace core::catalog {

namespace {

// Tests whether a value is present, not whether it is truthy: an average cost of 0 is answered as
// 0, and only an absent one as null.
template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string productIdOf(const char* op, const Json& json) { return Arguments(op, json).at(0).id(); }

OperationResult getProductsWithDetailsOp(CallContext& context, const Json&) { return getProductsWithDetails(context); }
// Without ids, the whole list; with them, only those products' rows (the till refreshing what
// it just sold).
OperationResult getProductsWithStockOp(CallContext& context, const Json& json) {
  ArgumentValue wanted = Arguments("getProductsWithStock", json).at(0);
  if (wanted.isMissing()) return getProductsWithStock(context);
  std::vector<std::string> ids;
  // The ids end up in an IN filter, so a repeated id still gives one row and an unknown id gives
  // none.
  for (const ArgumentValue& id : wanted.items()) ids.push_back(id.id());
  return getProductsWithStock(context, ids);
}
OperationResult getProductListOp(CallContext& context, const Json&) { return getProductList(context); }
Json getSupplierNamesOp(CallContext& context, const Json&) { return getSupplierNames(context); }

// A product with no priced purchase answers 0 here, unlike the average cost below, which answers
// null when there is no stock to average.
Json getLastPurchaseCostOp(CallContext& context, const Json& json) {
  return getLastPurchaseCost(context, productIdOf("getLastPurchaseCost", json));
}

Json getAverageCostPriceOp(CallContext& context, const Json& json) {
  return orNull(getAverageCostPrice(context, productIdOf("getAverageCostPrice", json)));
}

Json getCategoryByNameOp(CallContext& context, const Json& json) {
  return orNull(getCategoryByName(context, Arguments("getCategoryByName", json).at(0).text()));
}

Json getSupplierByNameOp(CallContext& context, const Json& json) {
  return orNull(getSupplierByName(context, Arguments("getSupplierByName", json).at(0).text()));
}

Json getProductBasicInfoOp(CallContext& context, const Json& json) {
  return getProductBasicInfo(context, productIdOf("getProductBasicInfo", json));
}

// Only reports the figures and refuses nothing; deleteProduct counts them again itself.
Json getProductDeletionBlockersOp(CallContext& context, const Json& json) {
  auto blockers = getProductDeletionBlockers(context, productIdOf("getProductDeletionBlockers", json));
  return Json{{"stockOnHand", blockers.stockOnHand}, {"openPurchaseOrders", blockers.openPurchaseOrders}};
}

Json deleteProductOp(CallContext& context, const Json& json) {
  deleteProduct(context, productIdOf("deleteProduct", json));
  return nullptr;
}

// A partial edit: a field left out stays unset in QuickEdit, and its column is not written.
Json quickEditProductOp(CallContext& context, const Json& json) {
  Arguments args("quickEditProduct", json);
  std::string productId = args.at(0).id();
  auto fields = args.at(1);
  fields.object();
  QuickEdit edit;
  auto price = fields.field("sellingPrice");
  if (!price.isMissing()) {
    if (!price.isNumber() || !std::isfinite(price.number()))
      throw DomainError("INVALID_ARGUMENT", "The selling price must be a number.");
    edit.sellingPrice = price.number();
  }
  auto reorder = fields.field("reorderLevel");
  if (!reorder.isMissing()) {
    // The floor test passes 12.0 and refuses 12.5, whose floor is 12. Infinity equals its own
    // floor, so it needs the separate finite test.
    if (!reorder.isNumber() || !std::isfinite(reorder.number()) || std::floor(reorder.number()) != reorder.number())
      throw DomainError("INVALID_ARGUMENT", "The reorder level must be a whole number.");
    edit.reorderLevel = reorder.number();
  }
  // Left unset, the category stays as it is; blank text clears it, and a name not found yet
  // creates a new category.
  edit.category = fields.field("category").optionalText();
  quickEditProduct(context, productId, edit);
  return nullptr;
}

Json saveProductOp(CallContext& context, const Json& json) {
  auto record = Arguments("saveProduct", json).at(0);
  record.object();
  record.field("id").optionalId();
  record.field("category_id").optionalText();
  Json product = record.json();
  // saveProduct updates only when the id is a non-empty string and inserts otherwise. A numeric id
  // such as 42 must become text here, or the edit would add a second product.
  if (product.contains("id") && product["id"].is_number()) product["id"] = record.field("id").id();
  return saveProduct(context, std::move(product));
}

}  // namespace

// The three operations that can change rows are registered as Write. Each name is repeated inside
// the handlers that read arguments, so a rename has to touch both places.
void registerCatalogOperations(Registry& registry) {
  registry.add("getProductsWithDetails", OperationKind::Read, getProductsWithDetailsOp);
  registry.add("getProductsWithStock", OperationKind::Read, getProductsWithStockOp);
  registry.add("getProductList", OperationKind::Read, getProductListOp);
  registry.add("getLastPurchaseCost", OperationKind::Read, getLastPurchaseCostOp);
  registry.add("getAverageCostPrice", OperationKind::Read, getAverageCostPriceOp);
  registry.add("getCategoryByName", OperationKind::Read, getCategoryByNameOp);
  registry.add("getSupplierByName", OperationKind::Read, getSupplierByNameOp);
  registry.add("getSupplierNames", OperationKind::Read, getSupplierNamesOp);
  registry.add("getProductBasicInfo", OperationKind::Read, getProductBasicInfoOp);
  registry.add("getProductDeletionBlockers", OperationKind::Read, getProductDeletionBlockersOp);
  registry.add("deleteProduct", OperationKind::Write, deleteProductOp);
  registry.add("quickEditProduct", OperationKind::Write, quickEditProductOp);
  registry.add("saveProduct", OperationKind::Write, saveProductOp);
}

}  // namespace core::catalog
