/*
 * Connects the cart rules, the receipt helpers and the payment to the names they are called by.
 * Each wrapper reads its arguments by position, checks their types, passes plain values to the
 * rule and shapes the answer as JSON. The pure operations get nothing but their arguments;
 * handlePayment is the one registered as a write and the one that receives a CallContext.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "cart.h"
#include "payment.h"
#include "receipts.h"

namespace core::checkout {

namespace {

// The fields of a line, product or service the rules read, checked for their types; every
// other field passes through untouched.
const Json& checkedItem(const ArgumentValue& item) {
  // The checks matter because numberOr and textOr replace a wrongly typed value without complaint:
  // a unit_price sent as text would count as 0 in the totals.
  const Json& object = item.object();
  item.field("id").optionalId();
  item.field("product_id").optionalId();
  item.field("name").optionalText();
  item.field("item_type").optionalText();
  for (const char* key : {"quantity", "unit_price", "original_unit_price", "cost_price", "sourcing_cost", "price"})
    item.field(key).optionalNumber();
  item.field("is_spot_sourced").optionalBoolean();
  for (const char* key : {"sourcing_payment_source", "sourcing_partner", "category", "code"}) item.field(key).optionalText();
  return object;
}

// Serves carts and product lists alike, since both hold the same checked fields. The entries are
// copied whole, unknown fields included.
Json checkedItems(const ArgumentValue& list) {
  Json items = Json::array();
  for (const auto& entry : list.items()) items.push_back(checkedItem(entry));
  return items;
}

// Keep a missing config apart from an empty object: updateCartSpotSourcing takes the sourcing off
// for the first and applies defaults for the second.
std::optional<SpotConfig> configAt(const ArgumentValue& value) {
  if (value.isMissing()) return std::nullopt;
  // Called for its check alone; the value is read again in the return below.
  value.object();
  value.field("isSpotSourced").optionalBoolean();
  for (const char* key : {"sourcingCost", "quantity", "sellingPrice"}) value.field(key).optionalNumber();
  for (const char* key : {"paymentSource", "partner"}) value.field(key).optionalText();
  return SpotConfig::from(value.json());
}

Json buildNewCartItemOp(const Json& json) {
  Arguments args("buildNewCartItem", json);
  return buildNewCartItem(checkedItem(args.at(0)), configAt(args.at(1)));
}

Json applySpotSourcingConfigOp(const Json& json) {
  Arguments args("applySpotSourcingConfig", json);
  const Json& line = checkedItem(args.at(0));
  auto config = configAt(args.at(1));
  // A missing config becomes an empty one, so the line is still marked as spot-sourced, with its
  // cost and partner taken from the line itself.
  return applySpotSourcingConfig(line, config.value_or(SpotConfig{}));
}

Json buildNewServiceCartItemOp(const Json& json) {
  Arguments args("buildNewServiceCartItem", json);
  // A missing quantity is passed on as unset, and the rule turns it into 1.
  return buildNewServiceCartItem(checkedItem(args.at(0)), args.at(1).optionalNumber());
}

Json updateCartSpotSourcingOp(const Json& json) {
  Arguments args("updateCartSpotSourcing", json);
  Json lines = checkedItems(args.at(0));
  std::string lineId = args.at(1).id();
  auto config = configAt(args.at(2));
  // Left-out arguments take the strict reading: no shelf stock and no sale without stock. With a
  // missing config as well, a found line is then removed from the cart.
  double shelfStock = args.at(3).optionalNumber().value_or(0);
  bool allow = args.at(4).optionalBoolean().value_or(false);
  bool reseller = args.at(5).optionalBoolean().value_or(false);
  std::optional<SpotSplit> split;
  // The split stays unset when missing, which keeps the rule on its single-line path.
  if (auto value = args.at(6); !value.isMissing()) {
    value.object();
    value.field("isSplit").optionalBoolean();
    value.field("shelfQuantity").optionalNumber();
    value.field("spotQuantity").optionalNumber();
    split = SpotSplit::from(value.json());
  }
  SpotSourcingUpdate update = updateCartSpotSourcing(lines, lineId, config, shelfStock, allow, reseller, split);
  Json answer{{"cart", std::move(update.cart)}};
  // The key is present only when a line was removed, so its presence tells the caller that there
  // is something to report.
  if (update.removedName) answer["removedName"] = *update.removedName;
  return answer;
}

Json repriceCartFromCatalogOp(const Json& json) {
  Arguments args("repriceCartFromCatalog", json);
  Json lines = checkedItems(args.at(0));
  Json products = checkedItems(args.at(1));
  Repricing repricing = repriceCartFromCatalog(lines, products);
  // `changed` is not part of the answer.
  return Json{{"cart", std::move(repricing.cart)}, {"repricedNames", std::move(repricing.repricedNames)}};
}

Json updateUnitPriceOp(const Json& json) {
  Arguments args("updateUnitPrice", json);
  Json lines = checkedItems(args.at(0));
  // The price is the one required number here; a negative one is accepted and stored as 0 by the
  // rule.
  return updateUnitPrice(lines, args.at(1).id(), args.at(2).number());
}

Json restoreListPricesOp(const Json& json) { return restoreListPrices(checkedItems(Arguments("restoreListPrices", json).at(0))); }

Json calculateCartTotalsOp(const Json& json) {
  Arguments args("calculateCartTotals", json);
  Json lines = checkedItems(args.at(0));
  // Without further arguments the cart is totalled with a fixed discount of 0 and no tax.
  CartTotals totals = calculateCartTotals(lines, args.at(1).optionalNumber().value_or(0),
                                          args.at(2).optionalText().value_or("fixed"), args.at(3).optionalNumber().value_or(0));
  return Json{{"subtotal", totals.subtotal},
              {"calculatedDiscount", totals.calculatedDiscount},
              {"tax", totals.tax},
              {"total", totals.total}};
}

Json saleToReceiptTransactionOp(const Json& json) {
  Arguments args("saleToReceiptTransaction", json);
  const Json& sale = args.at(0).object();
  Json lines = Json::array();
  // Sale and lines are only required to be objects; their fields are not checked here. A missing
  // line list gives an empty one.
  for (const auto& entry : args.at(1).optionalItems()) lines.push_back(entry.object());
  return saleToReceiptTransaction(sale, lines);
}

Json parseEnabledPaymentMethodsOp(const Json& json) {
  auto stored = Arguments("parseEnabledPaymentMethods", json).at(0);
  // The setting may be missing, a list or a text. text() is called only to check the remaining
  // case, and the parser gets the raw value.
  if (!stored.isMissing() && !stored.isArray()) stored.text();
  return parseEnabledPaymentMethods(stored.json());
}

Json handlePaymentOp(CallContext& context, const Json& json) {
  PaymentRequest request = PaymentRequest::from(Arguments("handlePayment", json).at(0));
  PaymentAnswer answer = handlePayment(context, request);
  return Json{{"saleId", answer.saleId}, {"transactionNumber", answer.transactionNumber}, {"receipt", std::move(answer.receipt)}};
}

}  // namespace

// The names must match those passed to Arguments in each wrapper, or a message about a bad
// argument would name another operation.
void registerCheckoutOperations(Registry& registry) {
  registry.addPure("buildNewCartItem", buildNewCartItemOp);
  registry.addPure("applySpotSourcingConfig", applySpotSourcingConfigOp);
  registry.addPure("buildNewServiceCartItem", buildNewServiceCartItemOp);
  registry.addPure("updateCartSpotSourcing", updateCartSpotSourcingOp);
  registry.addPure("repriceCartFromCatalog", repriceCartFromCatalogOp);
  registry.addPure("updateUnitPrice", updateUnitPriceOp);
  registry.addPure("restoreListPrices", restoreListPricesOp);
  registry.addPure("calculateCartTotals", calculateCartTotalsOp);
  registry.addPure("saleToReceiptTransaction", saleToReceiptTransactionOp);
  registry.addPure("parseEnabledPaymentMethods", parseEnabledPaymentMethodsOp);
  // Needs the context because it reads the session and writes to the database, unlike the pure
  // operations above.
  registry.add("handlePayment", OperationKind::Write, handlePaymentOp);
}

}  // namespace core::checkout
