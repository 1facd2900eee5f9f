/*
 * Parks a cart as a row in held_transactions and later turns it back into a cart, checked against
 * current products and services. Holding works out the totals and stores the lines as JSON text.
 * Recalling reads that text, rebuilds each line and removes the held row, so a sale is recalled
 * once. The answer also tells what changed meanwhile: dropped lines, changed prices and services
 * no longer found. Holding, recalling and discarding need a signed-in user with the hold_sales
 * permission.
 */
#include "held.h"

#include "../../catalog/products.h"
#include "../../checkout/cart.h"
#include "../../checkout/payment.h"
#include "../../db/store_filter.h"
#include "../../db/writes.h"
#include "../../money/money.h"
#include "../../services/services.h"
#include "../../util/errors.h"
#include "../../util/js_json.h"
#include "../signed_in.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>

namespace core::held {

using checkout::given;
using checkout::numberOr;
using money::roundMoney;

namespace {

constexpr double kPriceTolerance = 0.005;

std::string textOf(const Json& row, const char* key) {
  const Json* value = given(row, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string trim(const std::string& text) {
  // The lambda takes unsigned char because isspace is undefined for negative values, which UTF-8
  // bytes can give as plain char. For text of spaces alone, begin lands at the end and end at the
  // start, so the result is empty.
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  auto end = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return begin < end ? std::string(begin, end) : std::string();
}

double nonNegative(const ArgumentValue& value) {
  double number = value.number();
  if (number < 0) value.refuse("a number that is not negative");
  return number;
}

// 10.00 against 10.004 counts as the same price, 10.00 against 10.01 as a change.
bool differs(double a, double b) { return std::fabs(a - b) > kPriceTolerance; }

// A held sale that was removed and one outside the active store give the same NOT_FOUND.
Json heldRow(CallContext& context, const std::string& id) {
  std::string sql = "SELECT * FROM held_transactions h WHERE h.id = ? AND h._deleted = 0";
  Json values = Json::array({id});
  db::limitToActiveStore(context, "h", sql, values);
  Json rows = context.db().query(sql, values);
  if (rows.empty()) throw DomainError("NOT_FOUND", "This held sale is no longer available.");
  return rows[0];
}

sales::SignedInUser holder(CallContext& context) {
  auto user = sales::requireSignedInUser(context, "Please sign in to work with held sales.");
  sales::requirePermission(user, "hold_sales", "You do not have permission to hold sales.");
  return user;
}

}  // namespace

Json getHeldTransactions(CallContext& context) {
  std::string sql = "SELECT * FROM held_transactions h WHERE h._deleted = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "h", sql, values);
  // The order is appended after the store limit, which may add to the WHERE clause. Times are
  // compared with a T between date and time: as plain text, 11:00 written with a space would sort
  // below 10:00 written with a T on the same day. The rowid settles equal times.
  return context.db().query(sql + " ORDER BY replace(h.created_at, ' ', 'T') DESC, h.rowid DESC", values);
}

int64_t getHeldTransactionCount(CallContext& context) {
  std::string sql = "SELECT count(*) AS n FROM held_transactions h WHERE h._deleted = 0";
  Json values = Json::array();
  db::limitToActiveStore(context, "h", sql, values);
  return context.db().query(sql, values)[0]["n"].get<int64_t>();
}

HoldRequest HoldRequest::from(const ArgumentValue& value) {
  value.object();
  HoldRequest request;
  auto cart = value.field("cart");
  for (const auto& entry : cart.items()) request.cart.push_back(checkout::checkedCartLine(entry));
  if (request.cart.empty()) cart.refuse("a list with at least one line");
  request.discount = value.field("discount").isMissing() ? 0 : nonNegative(value.field("discount"));
  request.discountType = value.field("discountType").optionalText().value_or("fixed");
  if (request.discountType != "fixed" && request.discountType != "percentage")
    value.field("discountType").refuse("\"fixed\" or \"percentage\"");
  auto reward = value.field("redeemedOption");
  if (!reward.isMissing()) {
    reward.object();
    request.rewardApplied = true;
  }
  request.isResellerSale = value.field("isResellerSale").optionalBoolean().value_or(false);
  request.markupType = value.field("markupType").optionalText();
  // An empty text means no markup type, so it is cleared before the check that would refuse it.
  if (request.markupType && request.markupType->empty()) request.markupType.reset();
  if (request.markupType && *request.markupType != "reseller" && *request.markupType != "store")
    value.field("markupType").refuse("\"reseller\", \"store\" or null");
  request.customerId = value.field("customerId").optionalId();
  if (request.customerId && request.customerId->empty()) request.customerId.reset();
  return request;
}

HoldAnswer holdTransaction(CallContext& context, const HoldRequest& request) {
  holder(context);
  std::string customerName = WALK_IN_CUSTOMER;
  if (request.customerId) {
    Json rows = context.db().query("SELECT first_name, last_name FROM customers WHERE id = ? AND _deleted = 0",
                                   Json::array({*request.customerId}));
    if (rows.empty())
      throw DomainError("CUSTOMER_NOT_FOUND", "The selected customer no longer exists. Please choose the customer again.");
    customerName = trim(textOf(rows[0], "first_name") + " " + textOf(rows[0], "last_name"));
  }
  Json lines = request.cart;
  // Subtotals are worked out afresh from price and quantity, so 3 units at 2.50 give 7.50 whatever
  // the request said.
  for (Json& line : lines) line["subtotal"] = roundMoney(numberOr(line, "unit_price", 0) * numberOr(line, "quantity", 0));

  // The reward's value is not folded into an ordinary discount: the cashier applies it again.
  double discount = request.rewardApplied ? 0 : request.discount;
  std::string discountType = request.rewardApplied ? "fixed" : request.discountType;
  // VAT stays 0 without an active store, or when the store's row or percentage is missing.
  double vat = 0;
  if (const auto& store = context.session().active_store_id) {
    Json rows = context.db().query("SELECT vat_percentage FROM stores WHERE id = ?", Json::array({*store}));
    if (!rows.empty()) vat = numberOr(rows[0], "vat_percentage", 0);
  }
  checkout::CartTotals totals = checkout::calculateCartTotals(lines, discount, discountType, vat);

  // The markup type is stored only for a reseller sale. With a reward applied, discount is 0 and
  // total_amount is the total without it.
  Json row{{"customer_id", request.customerId ? Json(*request.customerId) : Json()},
           {"customer_name", customerName},
           {"items_json", toJsJson(lines)},
           {"total_amount", totals.total},
           {"discount", discount},
           {"discount_type", discountType},
           {"is_reseller_sale", request.isResellerSale ? 1 : 0},
           {"markup_type", request.isResellerSale && request.markupType ? Json(*request.markupType) : Json()},
           {"created_at", context.nowIso()}};
  std::string id = db::insert(context, "held_transactions", row);
  return HoldAnswer{id, request.rewardApplied};
}

// Works from the given maps alone, without the database. Products are priced from the current
// catalogue, while services keep the price they were held at.
RebuiltCart rebuildHeldLines(const Json& heldLines, bool isResellerSale, const Json& productsById,
                             const Json& servicesById) {
  RebuiltCart rebuilt;
  for (const Json& held : heldLines) {
    if (!held.is_object()) throw DomainError("HELD_SALE_UNREADABLE", "This held sale could not be read.");
    double quantity = numberOr(held, "quantity", 0);
    double heldUnit = numberOr(held, "unit_price", 0);
    const Json* heldOriginal = given(held, "original_unit_price");
    // The list price at the time of holding. A line that did not record one is taken to have been
    // held at list price.
    double heldList = heldOriginal && heldOriginal->is_number() ? heldOriginal->get<double>() : heldUnit;

    if (checkout::isServiceLine(held)) {
      Json line = held;
      std::string serviceId = textOf(held, "id");
      auto service = servicesById.find(serviceId);
      // A service not found keeps its line, with the held name and price, and only raises a flag;
      // a product not found drops the line.
      if (service == servicesById.end()) {
        rebuilt.inactiveServices = true;
      } else {
        if (const Json* name = given(*service, "name")) line["name"] = *name;
        if (differs(numberOr(*service, "price", 0), heldList)) rebuilt.servicePricesChanged = true;
      }
      line["unit_price"] = heldUnit;
      line["original_unit_price"] = heldList;
      line["subtotal"] = roundMoney(heldUnit * quantity);
      line["stock"] = nullptr;
      rebuilt.lines.push_back(std::move(line));
      continue;
    }

    auto product = productsById.find(checkout::productIdOf(held));
    if (product == productsById.end()) {
      ++rebuilt.droppedCount;
      continue;
    }
    double catalogue = numberOr(*product, "unit_price", 0);
    if (differs(catalogue, heldList)) rebuilt.productPricesChanged = true;
    bool spot = checkout::isSpotSourcedLine(held);
    double unitPrice = catalogue;
    // The markup or cut given at holding is carried over to the new price: catalogue 12, held at
    // 15 with list 10, gives 12 + 15 - 10 = 17. The floor of 0 matters when a cut exceeds the new
    // price: 3 + 5 - 10 would be -2. Without a recorded list price, the higher of held and
    // catalogue price is used. Other lines go back to the catalogue price.
    if (isResellerSale || spot) {
      unitPrice = heldOriginal && heldOriginal->is_number() ? roundMoney(std::max(0.0, catalogue + heldUnit - heldList))
                                                            : std::max(heldUnit, catalogue);
    }
    Json line = *product;
    line["id"] = held["id"];
    if (const Json* productId = given(held, "product_id")) line["product_id"] = *productId;
    line["quantity"] = quantity;
    line["unit_price"] = unitPrice;
    line["original_unit_price"] = catalogue;
    line["subtotal"] = roundMoney(unitPrice * quantity);
    // These facts belong to the held line, not to the product, so they are copied over. A missing
    // cost falls back to the product's cost price, then to 0.
    if (spot) {
      line["is_spot_sourced"] = true;
      line["sourcing_cost"] = numberOr(held, "sourcing_cost", numberOr(*product, "cost_price", 0));
      std::string source = textOf(held, "sourcing_payment_source");
      line["sourcing_payment_source"] = source.empty() ? "cash_drawer" : source;
      line["sourcing_partner"] = textOf(held, "sourcing_partner");
    }
    rebuilt.lines.push_back(std::move(line));
  }
  return rebuilt;
}

Json recallHeldTransaction(CallContext& context, const std::string& id) {
  holder(context);
  Json row = heldRow(context, id);
  // Parsing without exceptions gives a discarded value for bad or empty text, which is not an
  // array and so meets the refusal below.
  Json heldLines = Json::parse(textOf(row, "items_json"), nullptr, false);
  if (!heldLines.is_array()) throw DomainError("HELD_SALE_UNREADABLE", "This held sale could not be read.");

  std::set<std::string> wanted;
  for (const Json& held : heldLines)
    if (held.is_object() && !checkout::isServiceLine(held)) wanted.insert(checkout::productIdOf(held));
  Json productsById = Json::object();
  if (!wanted.empty())
    for (Json& product : catalog::getProductsWithStock(context, std::vector<std::string>(wanted.begin(), wanted.end()))) {
      std::string productId = textOf(product, "id");
      productsById[productId] = std::move(product);
    }
  services::ServiceQuery query;
  query.storeId = context.session().active_store_id;
  Json servicesById = Json::object();
  for (Json& service : services::getServices(context, query)) {
    std::string serviceId = textOf(service, "id");
    servicesById[serviceId] = std::move(service);
  }

  bool reseller = numberOr(row, "is_reseller_sale", 0) == 1;
  RebuiltCart rebuilt = rebuildHeldLines(heldLines, reseller, productsById, servicesById);

  // A customer deleted since, or outside the active store, leaves this null, and the sale is still
  // recalled.
  Json customerId;
  if (std::string customer = textOf(row, "customer_id"); !customer.empty()) {
    std::string sql = "SELECT 1 FROM customers c WHERE c.id = ? AND c._deleted = 0";
    Json values = Json::array({customer});
    db::limitToActiveStore(context, "c", sql, values);
    if (!context.db().query(sql, values).empty()) customerId = customer;
  }
  // Removed only after the rebuild: an unreadable sale throws earlier and keeps its row.
  db::remove(context, "held_transactions", id);

  Json answer = Json::object();
  answer["lines"] = std::move(rebuilt.lines);
  answer["discount"] = numberOr(row, "discount", 0);
  // Any stored type other than "percentage" reads as fixed; likewise any markup type other than
  // "store" reads as reseller.
  answer["discountType"] = textOf(row, "discount_type") == "percentage" ? "percentage" : "fixed";
  answer["reseller"] = reseller ? Json{{"isResellerSale", true},
                                       {"markupType", textOf(row, "markup_type") == "store" ? "store" : "reseller"}}
                                : Json();
  answer["customerId"] = customerId;
  answer["droppedCount"] = rebuilt.droppedCount;
  answer["productPricesChanged"] = rebuilt.productPricesChanged;
  answer["servicePricesChanged"] = rebuilt.servicePricesChanged;
  answer["inactiveServices"] = rebuilt.inactiveServices;
  return answer;
}

void discardHeldTransaction(CallContext& context, const std::string& id) {
  holder(context);
  // Called for its check alone: it throws when the sale is gone or outside the active store,
  // before anything is removed.
  heldRow(context, id);
  db::remove(context, "held_transactions", id);
}

}  // namespace core::held
