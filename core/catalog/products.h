#pragma once
// The product data the screens share: the catalogue rows, the till's list, name lookups, the
// last purchase cost, the deletion rules, the quick edit and the product form's save. Every
// read and write is scoped to the active store when one is set.
#include "../rpc/call_context.h"

#include <optional>
#include <string>
#include <vector>

namespace core::catalog {

OperationResult getProductsWithDetails(CallContext& context);
OperationResult getProductsWithStock(CallContext& context);
// The same rows for the given products only (a held sale's lines, not the whole catalogue).
Json getProductsWithStock(CallContext& context, const std::vector<std::string>& ids);
OperationResult getProductList(CallContext& context);
double getLastPurchaseCost(CallContext& context, const std::string& productId);
std::optional<double> getAverageCostPrice(CallContext& context, const std::string& productId);
std::optional<std::string> getCategoryByName(CallContext& context, const std::string& name);
std::optional<std::string> getSupplierByName(CallContext& context, const std::string& name);
Json getSupplierNames(CallContext& context);
Json getProductBasicInfo(CallContext& context, const std::string& productId);

struct DeletionBlockers {
  double stockOnHand = 0;
  long long openPurchaseOrders = 0;
};
DeletionBlockers getProductDeletionBlockers(CallContext& context, const std::string& productId);
// Re-checks the blockers inside the caller's transaction, then soft-deletes the product.
void deleteProduct(CallContext& context, const std::string& productId);

// A typed category name as the product's category: trimmed; empty is none; a live category
// of that name (any case) is reused; any other name becomes a new category of the store.
std::optional<std::string> resolveCategory(CallContext& context, const std::string& typed);

struct QuickEdit {
  std::optional<double> sellingPrice;
  std::optional<double> reorderLevel;
  std::optional<std::string> category;  // a typed name; empty clears the category
};
// Writes only the fields given, in one generic update.
void quickEditProduct(CallContext& context, const std::string& productId, const QuickEdit& edit);

// The product form's record, `category_id` holding a category name. Answers the product id.
std::string saveProduct(CallContext& context, Json record);

}  // namespace core::catalog
