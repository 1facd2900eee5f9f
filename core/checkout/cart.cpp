/*
 * Builds and rewrites cart lines as JSON values: each rule works on a copy and returns it, leaving
 * the caller's cart untouched. Small readers turn absent or null fields into a fallback, and a
 * rule that changes a price or quantity recomputes the subtotal afterwards. A line keeps its list
 * price in original_unit_price beside the selling price, and repricing, restoring and the reseller
 * markup all work from the gap between the two. One product can hold two lines, a shelf line under
 * its own id and a bought-in one under that id plus SPOT_SOURCED_SUFFIX.
 */
#include "cart.h"

#include "../money/money.h"

#include <algorithm>
#include <cmath>

namespace core::checkout {

using money::roundMoney;

namespace {

constexpr double kPriceEpsilon = 0.001;  // catalogue prices and costs differ beyond this

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A present value of another type, such as a number, gives the fallback too.
std::string textOr(const Json& object, const char* key, const std::string& fallback) {
  const Json* value = given(object, key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

// JavaScript's `||` on a text: an empty text reads as absent too.
std::string nonEmptyTextOr(const Json& object, const char* key, const std::string& fallback) {
  std::string text = textOr(object, key, "");
  return text.empty() ? fallback : text;
}

// Call it after the last change to price or quantity, since it reads both from the line; a missing
// one counts as 0.
void setSubtotal(Json& line) {
  line["subtotal"] = roundMoney(numberOr(line, "unit_price", 0) * numberOr(line, "quantity", 0));
}

// Erasing the flag is enough to end the sourcing, because isSpotSourcedLine reads a missing flag
// as false.
void dropSpotFields(Json& line) {
  for (const char* key : {"is_spot_sourced", "sourcing_cost", "sourcing_payment_source", "sourcing_partner"})
    line.erase(key);
}

// Cost, payment source and partner: the config's, else the line's, else the defaults.
void setSpotFields(Json& line, const SpotConfig& config, const Json& from) {
  // The fallbacks come from `from`, not from `line`: a split drops the spot fields from its copy
  // before calling here, so they would already be gone.
  line["is_spot_sourced"] = true;
  // A config cost of 0 counts as given. Without one, a line with sourcing_cost 80 and cost_price
  // 70 gets 80, and a line with only the cost_price gets 70.
  if (config.sourcingCost) line["sourcing_cost"] = *config.sourcingCost;
  else if (const Json* cost = given(from, "sourcing_cost")) line["sourcing_cost"] = *cost;
  else line["sourcing_cost"] = numberOr(from, "cost_price", 0);
  line["sourcing_payment_source"] = config.paymentSource ? *config.paymentSource
                                                         : textOr(from, "sourcing_payment_source", "cash_drawer");
  // An empty partner in the config also counts as given and clears the line's partner.
  line["sourcing_partner"] = config.partner ? *config.partner : textOr(from, "sourcing_partner", "");
}

// The first match wins. The pointer aims into `lines`, so it holds only while that array lives and
// is not changed.
const Json* findLine(const Json& lines, const std::string& id) {
  for (const Json& line : lines)
    if (line.is_object() && textOr(line, "id", "") == id) return &line;
  return nullptr;
}

}  // namespace

// The pointer refers into `object`; don't use it after adding or erasing fields there.
const Json* given(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Numbers held as text are not converted: "12" gives the fallback.
double numberOr(const Json& object, const char* key, double fallback) {
  const Json* value = given(object, key);
  return value && value->is_number() ? value->get<double>() : fallback;
}

// Each optional field is taken only when its type fits, so one unusable field stays unset without
// losing the others.
SpotConfig SpotConfig::from(const Json& config) {
  SpotConfig read;
  if (!config.is_object()) return read;
  read.isSpotSourced = config.value("isSpotSourced", false) == true;
  if (const Json* v = given(config, "sourcingCost"); v && v->is_number()) read.sourcingCost = v->get<double>();
  if (const Json* v = given(config, "paymentSource"); v && v->is_string()) read.paymentSource = v->get<std::string>();
  if (const Json* v = given(config, "partner"); v && v->is_string()) read.partner = v->get<std::string>();
  if (const Json* v = given(config, "quantity"); v && v->is_number()) read.quantity = v->get<double>();
  if (const Json* v = given(config, "sellingPrice"); v && v->is_number()) read.sellingPrice = v->get<double>();
  return read;
}

// A missing quantity becomes 0. updateCartSpotSourcing splits only when both quantities are above
// 0, so a half-filled split ends up as a plain config update.
SpotSplit SpotSplit::from(const Json& split) {
  SpotSplit read;
  if (!split.is_object()) return read;
  read.isSplit = split.value("isSplit", false) == true;
  read.shelfQuantity = numberOr(split, "shelfQuantity", 0);
  read.spotQuantity = numberOr(split, "spotQuantity", 0);
  return read;
}

// With a list price of 100 and a config of price 120 and quantity 2, the line gets unit_price 120,
// original_unit_price 100 and subtotal 240. A quantity that is missing, 0 or negative becomes 1.
Json buildNewCartItem(const Json& product, const std::optional<SpotConfig>& config) {
  Json line = product;
  double listPrice = numberOr(product, "unit_price", 0);
  double quantity = config && config->quantity && *config->quantity > 0 ? *config->quantity : 1;
  double unitPrice = config && config->sellingPrice ? std::max(0.0, *config->sellingPrice) : listPrice;
  line["quantity"] = quantity;
  line["unit_price"] = unitPrice;
  line["original_unit_price"] = listPrice;
  line["subtotal"] = roundMoney(unitPrice * quantity);
  // A config not marked as spot-sourced can still set quantity and price, but leaves the sourcing
  // fields alone.
  if (config && config->isSpotSourced) setSpotFields(line, *config, product);
  return line;
}

// Marks the line as spot-sourced whatever config.isSpotSourced says; the caller decides whether to
// apply the config at all.
Json applySpotSourcingConfig(const Json& source, const SpotConfig& config) {
  Json line = source;
  if (config.quantity && *config.quantity > 0) line["quantity"] = *config.quantity;
  if (config.sellingPrice) line["unit_price"] = std::max(0.0, *config.sellingPrice);
  // Runs after both possible changes above, so the subtotal reflects the new quantity and price.
  setSubtotal(line);
  setSpotFields(line, config, source);
  return line;
}

Json buildNewServiceCartItem(const Json& service, std::optional<double> quantity) {
  // The threshold is 1, not 0 as for products: 0.5 becomes 1, while 2.5 stays.
  double count = quantity && *quantity >= 1 ? *quantity : 1;
  double price = std::max(0.0, numberOr(service, "price", 0));
  std::string category = nonEmptyTextOr(service, "category", "");
  Json line = Json::object();
  line["id"] = service.contains("id") ? service["id"] : Json();
  line["name"] = service.contains("name") ? service["name"] : Json();
  line["generic_name"] = category;
  line["strength"] = "";
  line["unit_price"] = price;
  line["original_unit_price"] = price;
  line["cost_price"] = 0;
  line["stock"] = nullptr;
  line["quantity"] = count;
  line["subtotal"] = roundMoney(price * count);
  // This mark is what isServiceLine tests, and it keeps the line out of catalogue repricing.
  line["item_type"] = "service";
  line["is_spot_sourced"] = false;
  line["barcode"] = nonEmptyTextOr(service, "code", "");
  line["category_id"] = category;
  return line;
}

// The fallback does not strip the spot suffix, so a line whose id carries it needs product_id to
// be matched to its product.
std::string productIdOf(const Json& line) {
  std::string product = textOr(line, "product_id", "");
  return product.empty() ? textOr(line, "id", "") : product;
}

bool isServiceLine(const Json& line) { return textOr(line, "item_type", "") == "service"; }

// Only a JSON true counts; 1 or "true" reads as not sourced.
bool isSpotSourcedLine(const Json& line) {
  const Json* flag = given(line, "is_spot_sourced");
  return flag && flag->is_boolean() && flag->get<bool>();
}

// Takes one of three paths: no config takes the sourcing off the line, a split with two positive
// quantities replaces the product's lines with a pair, and otherwise the config is applied to the
// one line. An id that matches nothing returns the cart unchanged.
SpotSourcingUpdate updateCartSpotSourcing(const Json& lines, const std::string& lineId,
                                          const std::optional<SpotConfig>& config, double shelfStock,
                                          bool allowSaleWithoutStock, bool isResellerSale,
                                          const std::optional<SpotSplit>& split) {
  SpotSourcingUpdate update{lines, std::nullopt};
  // Points into `lines` and not into update.cart, so it stays valid while update.cart is rewritten
  // below.
  const Json* line = findLine(lines, lineId);

  if (!config) {
    if (!line) return update;
    auto removeLine = [&](const std::string& fallbackName) {
      // Entries are compared by address, so exactly this line goes even if another one shares its
      // id.
      Json kept = Json::array();
      for (const Json& entry : lines)
        if (&entry != line) kept.push_back(entry);
      update.cart = std::move(kept);
      update.removedName = nonEmptyTextOr(*line, "name", fallbackName);
    };
    // A line with the suffix exists only for the bought-in units, so it is removed rather than
    // turned back into a shelf line.
    if (endsWith(lineId, SPOT_SOURCED_SUFFIX)) {
      removeLine("Spot-sourced item");
    } else if (!allowSaleWithoutStock && shelfStock <= 0) {
      removeLine("Item");
    } else {
      Json shelf = *line;
      dropSpotFields(shelf);
      double quantity = numberOr(shelf, "quantity", 1);
      // Shelf stock is above 0 here, as the branch before took the other case. A line of 5 with 3
      // on the shelf becomes 3.
      if (!allowSaleWithoutStock) shelf["quantity"] = std::min(quantity, shelfStock);
      // A reseller sale keeps its marked-up price; any other sale returns to the list price.
      if (!isResellerSale) shelf["unit_price"] = numberOr(*line, "original_unit_price", numberOr(*line, "unit_price", 0));
      setSubtotal(shelf);
      for (Json& entry : update.cart)
        if (textOr(entry, "id", "") == lineId) entry = shelf;
    }
    return update;
  }

  if (split && split->shelfQuantity > 0 && split->spotQuantity > 0) {
    // If the line is not in the cart, the product id is cut from the line id: "p1:spot_sourced"
    // gives "p1".
    std::string productId = line ? productIdOf(*line)
                                 : (endsWith(lineId, SPOT_SOURCED_SUFFIX)
                                        ? lineId.substr(0, lineId.size() - std::string(SPOT_SOURCED_SUFFIX).size())
                                        : lineId);
    std::string spotId = productId + SPOT_SOURCED_SUFFIX;
    // The template is the addressed line, else the product's shelf line, else its spot line.
    const Json* base = line ? line : findLine(lines, productId);
    if (!base) base = findLine(lines, spotId);
    if (!base) return update;

    Json shelf = *base;
    dropSpotFields(shelf);
    shelf["id"] = productId;
    shelf["product_id"] = productId;
    shelf["quantity"] = split->shelfQuantity;
    setSubtotal(shelf);

    Json spot = *base;
    dropSpotFields(spot);
    spot["id"] = spotId;
    spot["product_id"] = productId;
    spot["quantity"] = split->spotQuantity;
    // Only the bought-in half takes the config's price; the shelf half keeps the template's.
    if (config->sellingPrice) spot["unit_price"] = std::max(0.0, *config->sellingPrice);
    setSubtotal(spot);
    setSpotFields(spot, *config, *base);

    Json cart = Json::array();
    // Both former lines are left out before the pair is appended, so splitting again replaces the
    // earlier pair instead of adding to it. The pair moves to the end of the cart.
    for (const Json& entry : lines) {
      std::string id = textOr(entry, "id", "");
      if (id != productId && id != spotId) cart.push_back(entry);
    }
    cart.push_back(std::move(shelf));
    cart.push_back(std::move(spot));
    update.cart = std::move(cart);
    return update;
  }

  if (!line) return update;
  for (Json& entry : update.cart)
    if (textOr(entry, "id", "") == lineId) entry = applySpotSourcingConfig(*line, *config);
  return update;
}

Repricing repriceCartFromCatalog(const Json& lines, const Json& products) {
  Repricing result{lines, Json::array(), false};
  if (!lines.is_array()) return result;
  for (Json& line : result.cart) {
    if (!line.is_object() || isServiceLine(line)) continue;
    std::string productId = productIdOf(line);
    const Json* product = findLine(products, productId);
    // A product absent from the list leaves its line as it is.
    if (!product) continue;
    double catalogPrice = numberOr(*product, "unit_price", 0);
    double unitPrice = numberOr(line, "unit_price", 0);
    double listPrice = numberOr(line, "original_unit_price", unitPrice);
    const Json* productCost = given(*product, "cost_price");
    const Json* lineCost = given(line, "cost_price");
    // Copied before the line is written, because adding a field can invalidate pointers into the
    // line.
    Json newCost = productCost ? *productCost : (lineCost ? *lineCost : Json());
    bool priceChanged = std::fabs(catalogPrice - listPrice) > kPriceEpsilon;
    bool costChanged = newCost.is_number() && (!lineCost || !lineCost->is_number() ||
                                               std::fabs(newCost.get<double>() - lineCost->get<double>()) > kPriceEpsilon);
    if (!priceChanged && !costChanged) continue;
    line["original_unit_price"] = catalogPrice;
    // Carries the line's markup or reduction over to the new price. List 100 sold at 120 becomes
    // 130 when the catalogue moves to 110; list 100 sold at 20 becomes 0, not -10, when it moves
    // to 70.
    line["unit_price"] = roundMoney(std::max(0.0, catalogPrice + (unitPrice - listPrice)));
    line["cost_price"] = newCost;
    setSubtotal(line);
    result.changed = true;
    // Only price changes are named; a change of cost alone still sets `changed`.
    if (priceChanged) result.repricedNames.push_back(textOr(line, "name", ""));
  }
  return result;
}

Json updateUnitPrice(const Json& lines, const std::string& lineId, double price) {
  Json cart = lines;
  for (Json& line : cart) {
    // The match is on the exact line id, so repricing a shelf line leaves the same product's spot
    // line alone.
    if (!line.is_object() || textOr(line, "id", "") != lineId) continue;
    line["unit_price"] = std::max(price, 0.0);
    setSubtotal(line);
  }
  return cart;
}

Json restoreListPrices(const Json& lines) {
  Json cart = lines;
  for (Json& line : cart) {
    if (!line.is_object()) continue;
    // A line without a list price keeps its current price.
    line["unit_price"] = numberOr(line, "original_unit_price", numberOr(line, "unit_price", 0));
    setSubtotal(line);
  }
  return cart;
}

CartTotals calculateCartTotals(const Json& lines, double discount, const std::string& discountType,
                               double vatPercentage) {
  CartTotals totals;
  totals.subtotal = money::calculateSubtotal(lines);
  totals.calculatedDiscount = money::calculateDiscountAmount(totals.subtotal, discount, discountType);
  // A subtotal of 100 with a discount of 10 is taxed on 90; a discount above the subtotal is taxed
  // on 0, not on a negative amount.
  totals.tax = money::calculateTax(std::max(0.0, totals.subtotal - totals.calculatedDiscount), vatPercentage);
  totals.total = money::calculateTotal(totals.subtotal, totals.tax, totals.calculatedDiscount);
  return totals;
}

ResellerAmounts computeResellerAmounts(const Json& lines, bool isResellerSale, const std::optional<std::string>& markupType,
                                       double commissionPercentage) {
  ResellerAmounts amounts;
  if (!isResellerSale) return amounts;
  double sum = 0;
  for (const Json& line : lines) {
    // A line without a list price falls back to its own price and so adds no markup.
    double unitPrice = numberOr(line, "unit_price", 0);
    sum += (unitPrice - numberOr(line, "original_unit_price", unitPrice)) * numberOr(line, "quantity", 0);
  }
  // Two units at 120 over a list price of 100 add 40 and one at 95 takes off 5, giving 35; at 10
  // percent the commission is 3.5.
  amounts.resellerMarkup = std::max(0.0, roundMoney(sum));
  if (markupType != "store") amounts.resellerCommissionAmount = roundMoney(commissionPercentage / 100 * amounts.resellerMarkup);
  return amounts;
}

}  // namespace core::checkout
