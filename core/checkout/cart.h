#pragma once
// The till's cart rules: building, re-pricing and splitting lines, and the cart's figures.
// Lines are the page's own objects: every rule keeps the fields it does not know and their
// order, and changes or appends only the fields it owns (as a JavaScript spread would).
// Pure functions; nothing here reads storage or keeps state.
#include "../util/json.h"

#include <optional>
#include <string>

namespace core::checkout {

inline constexpr const char* SPOT_SOURCED_SUFFIX = ":spot_sourced";

// The value of `key` when present and not null (JavaScript's `??` reads the rest as absent).
const Json* given(const Json& object, const char* key);
// A present number, else `fallback`.
double numberOr(const Json& object, const char* key, double fallback);

// {isSpotSourced, sourcingCost, paymentSource, partner, quantity, sellingPrice}; the fields left
// off are the ones the rules fill from the line or the product.
struct SpotConfig {
  bool isSpotSourced = false;
  std::optional<double> sourcingCost;
  std::optional<std::string> paymentSource;
  std::optional<std::string> partner;
  std::optional<double> quantity;
  std::optional<double> sellingPrice;

  static SpotConfig from(const Json& config);
};

struct SpotSplit {
  bool isSplit = false;
  double shelfQuantity = 0;
  double spotQuantity = 0;

  static SpotSplit from(const Json& split);
};

Json buildNewCartItem(const Json& product, const std::optional<SpotConfig>& config);
Json applySpotSourcingConfig(const Json& line, const SpotConfig& config);
Json buildNewServiceCartItem(const Json& service, std::optional<double> quantity);

// The line's product: `product_id`, else its id.
std::string productIdOf(const Json& line);
bool isServiceLine(const Json& line);
bool isSpotSourcedLine(const Json& line);

struct SpotSourcingUpdate {
  Json cart;
  std::optional<std::string> removedName;
};
SpotSourcingUpdate updateCartSpotSourcing(const Json& lines, const std::string& lineId,
                                          const std::optional<SpotConfig>& config, double shelfStock,
                                          bool allowSaleWithoutStock, bool isResellerSale,
                                          const std::optional<SpotSplit>& split);

struct Repricing {
  Json cart;
  Json repricedNames = Json::array();
  bool changed = false;
};
// `products` is the point-of-sale list (or only its entries for the cart's products).
Repricing repriceCartFromCatalog(const Json& lines, const Json& products);

// The line's unit price set to max(price, 0) and its subtotal recomputed.
Json updateUnitPrice(const Json& lines, const std::string& lineId, double price);
// Reseller mode off: every line back at its list price.
Json restoreListPrices(const Json& lines);

struct CartTotals {
  double subtotal = 0;
  double calculatedDiscount = 0;
  double tax = 0;
  double total = 0;
};
// Subtotal, discount, tax on what is left, total: the money rules in their order.
CartTotals calculateCartTotals(const Json& lines, double discount, const std::string& discountType,
                               double vatPercentage);

struct ResellerAmounts {
  double resellerMarkup = 0;
  double resellerCommissionAmount = 0;
};
// Markup over list prices summed over every line (lines below list reduce it), never below 0;
// the commission on it, for a reseller agent only.
ResellerAmounts computeResellerAmounts(const Json& lines, bool isResellerSale, const std::optional<std::string>& markupType,
                                       double commissionPercentage);

}  // namespace core::checkout
