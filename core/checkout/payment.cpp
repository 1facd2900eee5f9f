/*
 * Takes a sale from the page's request to its stored rows and receipt. PaymentRequest::from checks
 * the input's shape; handlePayment then finds the cashier and the store's settings, recomputes the
 * totals and runs the refusals before it writes. The writes follow a fixed order: the sale, its
 * lines with their stock, the customer's balance, the loyalty points and the prescription, tied
 * together by the sale id. Refusals are thrown as DomainErrors, so a new check belongs before the
 * first insert.
 */
#include "payment.h"

#include "../auth/permissions.h"
#include "../customers/customers.h"
#include "../db/writes.h"
#include "../loyalty/loyalty.h"
#include "../money/money.h"
#include "../prescriptions/prescriptions.h"
#include "../stock/access.h"
#include "../util/errors.h"
#include "../util/ids.h"
#include "../util/js_json.h"
#include "cart.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace core::checkout {

using money::roundMoney;

namespace {

// Tighter than kPriceTolerance, because it compares two list prices and not computed amounts.
constexpr double kListPriceTolerance = 0.001;
// Half a unit of the second decimal: 10.004 matches 10.00, while 10.01 does not.
constexpr double kPriceTolerance = 0.005;
// Bounds the drawing loops, so numbers that keep colliding end in an error and not in an endless
// loop.
constexpr int kMaxNumberDraws = 64;

const std::set<std::string> kSaleMethods = {"cash", "card", "transfer", "credit", "mixed"};
// The sale methods without "mixed": a split can't itself be split.
const std::set<std::string> kSplitMethods = {"cash", "card", "transfer", "credit"};

// Throws and does not return, so the code after a call runs only when nothing was refused.
void refuse(const std::string& sentence) { throw DomainError("PAYMENT_INVALID", sentence); }

std::string fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The lambdas take unsigned char because isspace is undefined for negative char values. On a blank
// text the two searches cross, so begin is no longer before end and the result is empty.
std::string trim(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  auto end = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return begin < end ? std::string(begin, end) : std::string();
}

std::string textOf(const Json& row, const char* key) {
  const Json* value = given(row, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Store switches are kept as the numbers 0 and 1; a missing or null one reads as off.
bool isOne(const Json& row, const char* key) { return numberOr(row, key, 0) == 1; }

// A finite number at least 0 (prices, amounts).
double price(const ArgumentValue& value) {
  double number = value.number();
  if (number < 0) value.refuse("a number that is not negative");
  return number;
}

// Stricter than the check for the cart operations: id, quantity and unit price are required here,
// because the sale is stored from them.
Json checkedLine(const ArgumentValue& entry) {
  entry.object();
  entry.field("id").nonEmptyText();
  double quantity = entry.field("quantity").number();
  // Refuses 0 and 1.5 alike; only whole units are sold.
  if (quantity < 1 || std::floor(quantity) != quantity) entry.field("quantity").refuse("a whole number of at least 1");
  price(entry.field("unit_price"));
  // May be left out; later steps then use the unit price as the list price.
  if (!entry.field("original_unit_price").isMissing()) price(entry.field("original_unit_price"));
  entry.field("name").optionalText();
  entry.field("item_type").optionalText();
  entry.field("product_id").optionalText();
  entry.field("is_spot_sourced").optionalBoolean();
  entry.field("cost_price").optionalNumber();
  entry.field("sourcing_cost").optionalNumber();
  entry.field("sourcing_payment_source").optionalText();
  entry.field("sourcing_partner").optionalText();
  return entry.json();
}

Json checkedSplit(const ArgumentValue& entry) {
  entry.object();
  std::string method = entry.field("method").text();
  if (!kSplitMethods.count(method)) entry.field("method").refuse("cash, card, transfer or credit");
  entry.field("amount").optionalNumber();
  entry.field("accountId").optionalId();
  // Returned whole, because the splits are stored with the sale and repeated on the receipt as
  // they were sent.
  return entry.json();
}

std::vector<money::PaymentSplit> splitsOf(const Json& splits) { return money::splitsFromJson(splits); }

// An account id that is not text counts as given; an empty text does not.
bool hasAccount(const Json& split) {
  const Json* account = given(split, "accountId");
  return account && !(account->is_string() && account->get<std::string>().empty());
}

// `user` and `group` are kept in the form auth::hasPermission takes, so each later permission
// check can use them without another read.
struct Cashier {
  Json user;   // {id, role}
  Json group;  // the user's permission group, or null
  std::string id;
  std::string displayName;
};

// The user is read from the database, not taken from the session alone, so an id whose user has
// been deleted is refused as not signed in.
Cashier signedInCashier(CallContext& context) {
  const auto& id = context.session().current_user_id;
  Json rows;
  if (id && !id->empty())
    rows = context.db().query("SELECT id, first_name, last_name, username, role FROM users WHERE id = ? AND _deleted = 0",
                              Json::array({*id}));
  if (!id || rows.empty()) throw DomainError("NOT_SIGNED_IN", "Please sign in to make a sale.");
  const Json& row = rows[0];
  Cashier cashier;
  cashier.id = *id;
  cashier.user = Json{{"id", *id}, {"role", row["role"]}};
  cashier.group = auth::getUserPermissionGroup(context, *id);
  // The trim removes the blank left over when only one of the names is set. With neither, the user
  // name is shown, and failing that "Cashier".
  std::string name = trim(textOf(row, "first_name") + " " + textOf(row, "last_name"));
  if (name.empty()) name = textOf(row, "username");
  cashier.displayName = name.empty() ? "Cashier" : name;
  return cashier;
}

void requirePermission(const Cashier& cashier, const char* key, const char* sentence) {
  if (!auth::hasPermission(cashier.user, cashier.group, {key}, false)) throw DomainError("PERMISSION_DENIED", sentence);
}

Json activeStoreRow(CallContext& context) {
  const auto& store = context.session().active_store_id;
  // Without a store, or with an unknown one, the empty object makes StoreSettings::from use its
  // defaults: no tax, loyalty on, no sale without stock.
  if (!store) return Json::object();
  Json rows = context.db().query("SELECT * FROM stores WHERE id = ?", Json::array({*store}));
  return rows.empty() ? Json::object() : rows[0];
}

// The request only names the reward. Label, points and value come from the stored row, which must
// be active and not deleted.
loyalty::Reward storedReward(CallContext& context, const PaymentRequest& request, const StoreSettings& settings) {
  auto refuseReward = [](const std::string& sentence) { throw DomainError("LOYALTY_REWARD_REFUSED", sentence); };
  if (!request.customerId) refuseReward("A loyalty reward can only be redeemed for a selected customer");
  if (!settings.loyaltyOn) refuseReward("Loyalty rewards are switched off for this store");
  std::string sql =
      "SELECT id, label, points_cost, discount_value FROM loyalty_redemption_options "
      "WHERE id = ? AND _deleted = 0 AND is_active = 1";
  Json values = Json::array({*request.rewardId});
  // With an active store the reward must belong to it; without one, the id alone decides.
  if (const auto& store = context.session().active_store_id) {
    sql += " AND store_id = ?";
    values.push_back(*store);
  }
  Json rows = context.db().query(sql, values);
  if (rows.empty()) refuseReward("This reward is no longer available");
  loyalty::Reward reward{*request.rewardId, textOf(rows[0], "label"), numberOr(rows[0], "points_cost", 0),
                         numberOr(rows[0], "discount_value", 0)};
  // The page must have applied the same fixed amount as the stored reward. For a reward worth 5, a
  // fixed discount of 5 passes, while 4 or a percentage discount is refused.
  if (request.discountType != "fixed" || std::fabs(request.discount - reward.discountValue) > kPriceTolerance)
    refuseReward("The discount does not match the value of this reward");
  return reward;
}

// Product lines must sell at the catalogue's price: the list price always, the unit price too
// unless the line was bought in for the sale or the sale is marked up.
void checkPrices(CallContext& context, const PaymentRequest& request, double total, double shownTotal) {
  // Every product line's catalogue price in one read.
  Json productIds = Json::array();
  for (const Json& line : request.cart)
    if (!isServiceLine(line)) productIds.push_back(productIdOf(line));
  std::map<std::string, double> catalogue;
  // The ids travel as one JSON text that json_each unpacks, so the statement has a single
  // parameter whatever the cart's size.
  if (!productIds.empty())
    for (const Json& row : context.db().query(
             "SELECT id, selling_price FROM products WHERE id IN (SELECT value FROM json_each(?)) AND _deleted = 0",
             Json::array({productIds.dump()})))
      if (row["id"].is_string()) catalogue.emplace(row["id"].get<std::string>(), numberOr(row, "selling_price", 0));
  // Collected over the whole cart, so one message can name all the lines concerned.
  std::vector<std::string> mismatched;
  for (const Json& line : request.cart) {
    if (isServiceLine(line)) continue;
    auto listed = catalogue.find(productIdOf(line));
    double unitPrice = numberOr(line, "unit_price", 0);
    double listPrice = numberOr(line, "original_unit_price", unitPrice);
    // A product missing from the catalogue counts as a mismatch. With a catalogue and list price
    // of 100, a unit price of 95 is refused in an ordinary sale but passes this test in a reseller
    // sale.
    bool wrong = listed == catalogue.end() || std::fabs(listPrice - listed->second) > kListPriceTolerance ||
                 (!isSpotSourcedLine(line) && !request.isResellerSale && std::fabs(unitPrice - listPrice) > kPriceTolerance);
    if (wrong) {
      std::string name = textOf(line, "name");
      mismatched.push_back(name.empty() ? productIdOf(line) : name);
    }
  }
  if (!mismatched.empty()) {
    std::string names;
    for (const auto& name : mismatched) names += (names.empty() ? "" : ", ") + name;
    throw DomainError("PRICE_MISMATCH", "The catalogue price has changed for " + names +
                                            ". The product list has been refreshed; please check the cart and try again.");
  }
  // Compares the page's total with the recomputed one, so a sale is not stored at a different
  // total from the one the cashier saw.
  if (std::fabs(shownTotal - total) > kPriceTolerance)
    throw DomainError("PRICE_MISMATCH", "The total shown (" + fixed2(shownTotal) + ") does not match the cart's total (" +
                                            fixed2(total) + "). Please check the cart and try again.");
}

// The till's stock rule: units beyond the sellable batches are sold only where the store allows
// it (the allocation then records them as owed to the sale) or when they were bought in for the
// sale; otherwise the sale is refused in the till's words.
void checkStockCovers(CallContext& context, const Cashier& cashier, const Json& lines, const StoreSettings& settings) {
  if (settings.allowSaleWithoutStock) return;
  std::vector<std::string> products;  // in cart order
  std::map<std::string, double> wanted;
  for (const Json& line : lines) {
    if (isServiceLine(line) || isSpotSourcedLine(line)) continue;
    std::string id = productIdOf(line);
    // Quantities are added up per product before comparing: lines of 2 and 3 of the same product
    // need 5. emplace reports whether the product is new, which keeps the list free of duplicates.
    auto [entry, added] = wanted.emplace(id, 0.0);
    if (added) products.push_back(id);
    entry->second += numberOr(line, "quantity", 0);
  }
  if (products.empty()) return;
  auto sellable = stock::getSellableStock(context, products);
  for (const auto& id : products) {
    auto held = sellable.find(id);
    // A product the stock query does not return has nothing to sell.
    double available = held == sellable.end() ? 0 : held->second;
    if (wanted[id] > available)
      refuse(stock::formatInsufficientStock(
          available, auth::hasPermission(cashier.user, cashier.group, {"view_stock_quantities"}, false)));
  }
}

// Numbers are drawn again while they are taken: the transaction number is unique, and the
// receipt number is the first 8 characters of the sale id.
std::string freshTransactionNumber(CallContext& context) {
  for (int draw = 0; draw < kMaxNumberDraws; ++draw) {
    std::string number = "TXN-" + generateShortId(context.random());
    // A number is taken if any sale has it; the query filters neither by store nor by deletion.
    if (context.db().query("SELECT 1 FROM sales WHERE transaction_number = ?", Json::array({number})).empty())
      return number;
  }
  throw DomainError("NUMBER_EXHAUSTED", "No free transaction number could be drawn. Please try again.");
}

std::string freshSaleId(CallContext& context) {
  for (int draw = 0; draw < kMaxNumberDraws; ++draw) {
    std::string id = generateId(context.random());
    // Sales may not share the first 8 characters, so the ranges look for that prefix and not for
    // the whole id. "~" sorts after ASCII letters, digits and hyphens, so the range from the
    // prefix to the prefix plus "~" takes in the ids that continue with those.
    std::string lower = id.substr(0, 8), upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Ranges on the primary key, in either case, so the check stays an index look-up.
    Json taken = context.db().query(
        "SELECT 1 FROM sales WHERE (id >= ? AND id < ?) OR (id >= ? AND id < ?) LIMIT 1",
        Json::array({lower, lower + "~", upper, upper + "~"}));
    if (taken.empty()) return id;
  }
  throw DomainError("NUMBER_EXHAUSTED", "No free receipt number could be drawn. Please try again.");
}

}  // namespace

// Gives callers outside this unit the same line check the payment uses.
Json checkedCartLine(const ArgumentValue& entry) { return checkedLine(entry); }

PaymentRequest PaymentRequest::from(const ArgumentValue& value) {
  value.object();
  PaymentRequest request;
  auto cart = value.field("cart");
  for (const auto& entry : cart.items()) request.cart.push_back(checkedLine(entry));
  // With an empty cart there would be a sale without lines, so it is refused here, before the
  // other fields are read.
  if (request.cart.empty()) cart.refuse("a list with at least one line");

  // For a percentage discount this number is the percentage, not an amount.
  request.discount = value.field("discount").isMissing() ? 0 : price(value.field("discount"));
  request.discountType = value.field("discountType").optionalText().value_or("fixed");
  if (request.discountType != "fixed" && request.discountType != "percentage")
    value.field("discountType").refuse("\"fixed\" or \"percentage\"");
  // Only the id is read from the redeemed option; storedReward fetches the rest.
  auto reward = value.field("redeemedOption");
  if (!reward.isMissing()) {
    reward.object();
    request.rewardId = reward.field("id").id();
  }
  request.isResellerSale = value.field("isResellerSale").optionalBoolean().value_or(false);
  request.markupType = value.field("markupType").optionalText();
  // An empty text is treated as not chosen. The customer and prescription ids below are handled
  // the same way, so later code need only ask whether they are set.
  if (request.markupType && request.markupType->empty()) request.markupType.reset();
  if (request.markupType && *request.markupType != "reseller" && *request.markupType != "store")
    value.field("markupType").refuse("\"reseller\", \"store\" or null");
  request.customerId = value.field("customerId").optionalId();
  if (request.customerId && request.customerId->empty()) request.customerId.reset();
  request.prescriptionId = value.field("prescriptionId").optionalId();
  if (request.prescriptionId && request.prescriptionId->empty()) request.prescriptionId.reset();
  request.isRefill = value.field("isRefill").optionalBoolean().value_or(false);
  // A missing method is let through as empty, and validatePayment refuses it with a sentence for
  // the cashier; an unknown one is refused at once.
  request.paymentMethod = value.field("paymentMethod").optionalText().value_or("");
  if (!request.paymentMethod.empty() && !kSaleMethods.count(request.paymentMethod))
    value.field("paymentMethod").refuse("cash, card, transfer, credit or mixed");
  auto tendered = value.field("amountPaid");
  // The tender may arrive as a number or as typed text. Text without a leading number leaves it
  // unset, which a cash sale then refuses.
  if (tendered.isNumber()) request.tendered = tendered.number();
  else if (auto text = tendered.optionalText()) request.tendered = parseTender(*text);
  request.selectedAccountId = value.field("selectedAccountId").optionalId().value_or("");
  for (const auto& entry : value.field("paymentSplits").optionalItems()) request.paymentSplits.push_back(checkedSplit(entry));
  request.saleNote = value.field("saleNote").optionalText().value_or("");
  // Kept only for comparison in checkPrices; the stored total is computed from the lines.
  request.total = value.field("total").number();
  return request;
}

// Reads a store row that may be empty or hold nulls, so each setting has a value to fall back on.
StoreSettings StoreSettings::from(const Json& row) {
  StoreSettings settings;
  settings.vatPercentage = numberOr(row, "vat_percentage", 0);
  settings.requirePaymentAccount = isOne(row, "require_payment_account");
  settings.requireSaleNotes = isOne(row, "require_sale_notes");
  // A missing rate keeps the default declared with the field.
  if (const Json* rate = given(row, "loyalty_points_per_currency"); rate && rate->is_number())
    settings.earnRate = rate->get<double>();
  // The loyalty switch is on unless the row holds 0, while the isOne switches are off unless the
  // row holds 1.
  settings.loyaltyOn = numberOr(row, "loyalty_program_enabled", 1) != 0;
  settings.commissionPercentage = numberOr(row, "reseller_commission_percentage", 0);
  settings.allowSaleWithoutStock = isOne(row, "allow_sale_without_stock");
  return settings;
}

std::optional<double> parseTender(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  std::size_t start = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" are numbers, "-" and
  // "." are not.
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t mark = at++;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
    // An exponent mark without digits is not part of the number, so the scan steps back: "5e" and
    // "5e+" both read as 5.
    if (exponent == 0) at = mark;
  }
  // Only the scanned part is converted, because strtod by itself would also accept forms such as
  // hexadecimal; "0x10" reads as 0 here.
  double value = std::strtod(text.substr(start, at - start).c_str(), nullptr);
  // A number too large for a double, such as "1e999", becomes infinite and is treated as not
  // entered.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Returns the first sentence that applies, or nothing when the payment can go ahead, so the order
// of the tests decides which problem the cashier sees first. `total` must be the recomputed one.
std::optional<std::string> validatePayment(const PaymentRequest& request, const StoreSettings& settings, double total) {
  const std::string& method = request.paymentMethod;
  if (method.empty()) return "Please select a payment method";
  if (settings.requireSaleNotes && trim(request.saleNote).empty()) return "Please add a note for this sale";
  if (request.isResellerSale && !request.markupType)
    return "Please choose whether this is for a reseller agent or a store markup";
  // A tender of 0 is refused even when the total is 0.
  if (method == "cash" && (!request.tendered || *request.tendered == 0 || *request.tendered < total))
    return "Insufficient payment amount";
  if (method == "mixed") {
    auto splits = splitsOf(request.paymentSplits);
    // Negative amounts are refused before the coverage tests, which add the splits up and could be
    // distorted by them.
    for (const auto& split : splits)
      if (split.amount < 0) return "Payment splits cannot have a negative amount";
    if (!money::calculateSplitShortage(splits, total).isFullyCovered)
      return "Mixed payment splits do not cover the total amount";
    if (money::isCreditSplitOverAllocated(splits, total))
      return "The credit portion cannot exceed the " + fixed2(money::calculateMaxAllowedCreditSplit(splits, total)) +
             " still unpaid on this sale";
    if (settings.requirePaymentAccount)
      for (const Json& split : request.paymentSplits) {
        // Cash and credit splits need no account. The raw JSON is used here because hasAccount
        // reads the accountId field from it.
        std::string splitMethod = textOf(split, "method");
        if ((splitMethod == "card" || splitMethod == "transfer") && !hasAccount(split))
          return "Please select a destination account for all Card/Transfer splits";
      }
  }
  if ((method == "card" || method == "transfer") && settings.requirePaymentAccount && request.selectedAccountId.empty())
    return "Please select a destination account for this " + method;
  // Credit is owed by someone: never by a walk-in.
  if (!request.customerId) {
    bool credit = method == "credit";
    // A credit split of 0 owes nothing and so needs no customer.
    if (method == "mixed")
      for (const auto& split : splitsOf(request.paymentSplits)) credit = credit || (split.method == "credit" && split.amount > 0);
    if (credit) return "Please select a customer for credit sales";
  }
  return std::nullopt;
}

PaymentAnswer handlePayment(CallContext& context, const PaymentRequest& request) {
  // Signing in and the right to sell are settled first, before any detail of the cart, customer or
  // reward is reported back.
  Cashier cashier = signedInCashier(context);
  requirePermission(cashier, "process_sales", "You do not have permission to process sales.");
  StoreSettings settings = StoreSettings::from(activeStoreRow(context));

  // Every amount from the lines and the store, never from the page's figures.
  Json lines = request.cart;
  // Overwrites any subtotal the page sent: 3 units at 2.50 are stored as 7.50.
  for (Json& line : lines) line["subtotal"] = roundMoney(numberOr(line, "unit_price", 0) * numberOr(line, "quantity", 0));

  // Stays null when the customer is not found. That refusal waits until validatePayment has
  // passed, so payment problems are reported first.
  Json customer;
  if (request.customerId) {
    Json rows = context.db().query("SELECT first_name, last_name, phone FROM customers WHERE id = ? AND _deleted = 0",
                                   Json::array({*request.customerId}));
    if (!rows.empty()) customer = rows[0];
  }

  std::optional<loyalty::Reward> reward;
  // For a reward, the stored value replaces the requested discount, so the two can't drift apart
  // even within the tolerance.
  double discountValue = request.discount;
  if (request.rewardId) {
    reward = storedReward(context, request, settings);
    discountValue = reward->discountValue;
  }
  // This must come before validatePayment, which tests the tender and the splits against the
  // total.
  CartTotals totals = calculateCartTotals(lines, discountValue, reward ? "fixed" : request.discountType, settings.vatPercentage);

  if (auto refusal = validatePayment(request, settings, totals.total)) refuse(*refusal);
  if (request.customerId && customer.is_null())
    throw DomainError("CUSTOMER_NOT_FOUND", "The selected customer no longer exists. Please choose the customer again.");
  if (request.prescriptionId && prescriptions::getPrescriptionById(context, *request.prescriptionId).is_null())
    throw DomainError("NOT_FOUND", "The prescription being dispensed no longer exists.");

  // Redeeming a reward does not need the discount permission; a discount entered by hand does.
  if (!reward && request.discount > 0)
    requirePermission(cashier, "apply_discounts", "You do not have permission to apply discounts.");
  if (request.isResellerSale)
    for (const Json& line : lines) {
      double unitPrice = numberOr(line, "unit_price", 0);
      // One line away from its list price is enough to require the permission, so the loop stops
      // there.
      if (std::fabs(unitPrice - numberOr(line, "original_unit_price", unitPrice)) > kPriceTolerance) {
        requirePermission(cashier, "override_price", "You do not have permission to change prices at checkout.");
        break;
      }
    }
  // Both totals go in: the one computed here and the one the page showed.
  checkPrices(context, request, totals.total, request.total);
  checkStockCovers(context, cashier, lines, settings);

  const std::string& method = request.paymentMethod;
  auto splits = splitsOf(request.paymentSplits);
  const bool loyaltyApplies = request.customerId && settings.loyaltyOn;
  // Points before the sale exists: the tier is the one reached before this sale.
  double earned = loyalty::computeEarnedLoyaltyPoints(context, request.customerId, settings.loyaltyOn, totals.total,
                                                      settings.earnRate);
  // A markup type sent with an ordinary sale is dropped, so it is neither stored nor used for the
  // commission.
  std::optional<std::string> markupType = request.isResellerSale ? request.markupType : std::nullopt;
  ResellerAmounts reseller =
      computeResellerAmounts(lines, request.isResellerSale, markupType, settings.commissionPercentage);

  // Drawn only after the checks above, as the id is used from here on by each row the sale writes.
  std::string saleId = freshSaleId(context);
  std::string transactionNumber = freshTransactionNumber(context);
  // Read once, so the sale, a store claim and the receipt carry the same time.
  std::string now = context.nowIso();
  // Without a tender the exact amount is assumed. A cash sale can't get here without one, as
  // validatePayment refuses it.
  double tendered = request.tendered.value_or(totals.total);

  // For a total of 87.50, cash of 100 is stored as 100 paid and 12.50 change, a card sale as 87.50
  // paid and no change, and a credit sale as 0 paid.
  double amountPaid = method == "cash"    ? roundMoney(tendered)
                      : method == "mixed" ? money::calculateMixedAmountPaid(splits)
                      : method == "credit" ? 0
                                           : totals.total;
  double change = method == "cash"    ? roundMoney(std::max(0.0, tendered - totals.total))
                  : method == "mixed" ? money::calculateMixedChangeDue(splits, totals.total)
                                      : 0;

  Json details = Json::object();
  // Splits are kept only for a mixed sale and the account only for card or transfer, so values
  // left over from another choice on the page are not stored.
  details["splits"] = method == "mixed" ? request.paymentSplits : Json::array();
  details["accountId"] = method == "card" || method == "transfer" ? Json(request.selectedAccountId) : Json();
  if (request.prescriptionId && request.isRefill) details["is_refill"] = true;
  Json spotEntries = Json::array();
  std::string spotSummary;
  for (const Json& line : lines) {
    if (isServiceLine(line) || !isSpotSourcedLine(line)) continue;
    std::string partner = textOf(line, "sourcing_partner");
    // The unit cost is the sourcing cost, else the line's cost price, the same order the stock
    // record uses below, so both show the same cost.
    spotEntries.push_back(Json{{"product_id", productIdOf(line)},
                               {"product_name", given(line, "name") ? line["name"] : Json()},
                               {"quantity", line["quantity"]},
                               {"unit_cost", numberOr(line, "sourcing_cost", numberOr(line, "cost_price", 0))},
                               {"payment_source", textOf(line, "sourcing_payment_source").empty()
                                                      ? std::string("cash_drawer")
                                                      : textOf(line, "sourcing_payment_source")},
                               {"partner", partner.empty() ? Json() : Json(partner)}});
    // Two sourced lines give a text such as "2x Bandage, 1x Syrup".
    spotSummary += (spotSummary.empty() ? "" : ", ") + jsNumber(numberOr(line, "quantity", 0)) + "x " + textOf(line, "name");
  }
  if (!spotEntries.empty()) details["spot_sourcing"] = spotEntries;

  std::string note = trim(request.saleNote);
  if (note.empty()) note = "POS Sale";
  // The summary is appended to the cashier's note, or to the default, as in "POS Sale [Spot
  // Sourced: 2x Bandage]".
  if (!spotSummary.empty()) note += " [Spot Sourced: " + spotSummary + "]";

  Json sale = Json::object();
  sale["id"] = saleId;
  sale["transaction_number"] = transactionNumber;
  sale["customer_id"] = request.customerId ? Json(*request.customerId) : Json();
  sale["user_id"] = cashier.id;
  sale["subtotal"] = totals.subtotal;
  sale["discount_total"] = totals.calculatedDiscount;
  // Holds the figure as entered, while discount_total above holds the money taken off. For a
  // discount of 10 percent this is 10, as is discount_percentage; for a fixed discount the
  // percentage is 0.
  sale["discount_amount"] = discountValue;
  sale["discount_percentage"] = !reward && request.discountType == "percentage" ? request.discount : 0.0;
  sale["discount_type"] = reward ? "fixed" : request.discountType;
  sale["tax_amount"] = totals.tax;
  sale["tax_percentage"] = money::calculateTaxPercentage(totals.tax, totals.subtotal);
  sale["total_amount"] = totals.total;
  sale["amount_paid"] = amountPaid;
  sale["change_given"] = change;
  sale["points_earned"] = earned;
  sale["points_redeemed"] = reward && loyaltyApplies ? reward->pointsCost : 0.0;
  sale["payment_method"] = method;
  sale["payment_status"] = money::calculateSalePaymentStatus(method, splits);
  // The details are stored as one JSON text, so they must be complete before this line.
  sale["payment_details"] = toJsJson(details);
  sale["transaction_date"] = now;
  sale["receipt_printed"] = 0;
  sale["notes"] = note;
  sale["prescription_id"] = request.prescriptionId ? Json(*request.prescriptionId) : Json();
  sale["is_reseller_sale"] = request.isResellerSale ? 1 : 0;
  sale["markup_type"] = markupType ? Json(*markupType) : Json();
  sale["reseller_commission_percentage"] = request.isResellerSale ? settings.commissionPercentage : 0.0;
  sale["reseller_commission_amount"] = reseller.resellerCommissionAmount;
  sale["reseller_markup_amount"] = reseller.resellerMarkup;
  // A store markup has no agent to pay, so its commission is recorded at once as claimed, with an
  // amount of 0, by this cashier. That way it does not stand as unredeemed.
  if (markupType == "store") {
    sale["reseller_commission_redeemed"] = 1;
    sale["reseller_commission_redeemed_amount"] = 0;
    sale["reseller_commission_claim_type"] = "store_claim";
    sale["reseller_commission_redeemed_at"] = now;
    sale["reseller_commission_redeemed_by"] = cashier.id;
  }

  db::WriteOptions options;
  // The writes made here share the sale id as correlation id, and the stock and loyalty calls
  // receive it too.
  options.correlation_id = saleId;
  // Inserted before its lines, which refer to it by sale_id.
  db::insert(context, "sales", sale, options);

  for (const Json& line : lines) {
    double quantity = numberOr(line, "quantity", 0);
    double unitPrice = numberOr(line, "unit_price", 0);
    // A service has no stock: it gets its own row here and skips the stock record below.
    if (isServiceLine(line)) {
      db::insert(context, "sale_services",
                 Json{{"sale_id", saleId},
                      {"service_id", line["id"]},
                      {"service_name", textOf(line, "name")},
                      {"quantity", quantity},
                      {"unit_price", unitPrice},
                      {"total_price", line["subtotal"]},
                      {"notes", nullptr}},
                 options);
      continue;
    }
    stock::SaleLine sold;
    sold.saleId = saleId;
    sold.productId = productIdOf(line);
    sold.quantity = quantity;
    sold.unitPrice = unitPrice;
    // The list price is recorded beside the price charged; without one the two are equal.
    sold.listPrice = numberOr(line, "original_unit_price", unitPrice);
    sold.subtotal = line["subtotal"].get<double>();
    sold.cashierId = cashier.id;
    sold.correlationId = saleId;
    if (isSpotSourcedLine(line)) {
      sold.isSpotSourced = true;
      sold.costPrice = numberOr(line, "sourcing_cost", numberOr(line, "cost_price", 0));
      // Bought-in units do not come from the shelf, so none are recorded as owed by it.
      sold.recordShortfallAsOwed = false;
    } else {
      sold.costPrice = numberOr(line, "cost_price", 0);
      // The same setting that let checkStockCovers pass the line decides whether missing units are
      // recorded as owed.
      sold.recordShortfallAsOwed = settings.allowSaleWithoutStock;
    }
    stock::recordSaleItemStock(context, sold);
  }

  if (request.customerId) {
    // The part of the sale the customer still owes; it stays 0 for cash, card and transfer.
    double credit = 0;
    if (method == "credit") {
      credit = totals.total;
    } else if (method == "mixed") {
      double creditSplits = 0;
      for (const auto& split : splits)
        if (split.method == "credit") creditSplits += std::max(0.0, split.amount);
      // The credit splits are capped at what the other splits leave unpaid, so the balance can't
      // grow by more than that.
      credit = std::min(creditSplits, money::calculateMaxAllowedCreditSplit(splits, totals.total));
    }
    if (method == "credit" || credit > 0) {
      Json balance = customers::getCustomerBalance(context, *request.customerId);
      // A customer without a balance row starts from 0. The new balance is the current one plus
      // this sale's credit: 40 owed and 15 on credit gives 55.
      double owed = balance.empty() ? 0 : numberOr(balance[0], "balance", 0);
      db::update(context, "customers", *request.customerId, Json{{"outstanding_balance", roundMoney(owed + credit)}},
                 options);
    }
  }

  // Uses the points computed before the sale was stored, so the sale row and the loyalty record
  // agree.
  loyalty::postSaleLoyalty(context, request.customerId, settings.loyaltyOn, earned, reward, saleId, saleId);

  if (request.prescriptionId) {
    // A refill is dispensed as such; otherwise the prescription is marked completed. Both are
    // given the sale id.
    if (request.isRefill) prescriptions::dispensePrescriptionRefill(context, *request.prescriptionId, saleId);
    else prescriptions::updatePrescriptionStatus(context, *request.prescriptionId, "completed", saleId);
  }

  // Built from the values just stored, without reading the sale back from the database.
  Json receipt = Json::object();
  receipt["id"] = saleId;
  receipt["date"] = now;
  receipt["cashier"] = cashier.displayName;
  Json items = Json::array();
  for (const Json& line : lines)
    items.push_back(Json{{"id", line["id"]},
                         {"name", textOf(line, "name") + (isServiceLine(line) ? " (Service)" : "")},
                         {"quantity", line["quantity"]},
                         {"unit_price", line["unit_price"]},
                         {"subtotal", line["subtotal"]}});
  receipt["items"] = std::move(items);
  // Null stands for a walk-in; a selected customer who was not found has already been refused.
  if (customer.is_null()) {
    receipt["customer"] = nullptr;
  } else {
    receipt["customer"] = Json{{"name", trim(textOf(customer, "first_name") + " " + textOf(customer, "last_name"))},
                               {"phone", customer["phone"]}};
  }
  receipt["subtotal"] = totals.subtotal;
  receipt["tax"] = totals.tax;
  receipt["discount"] = totals.calculatedDiscount;
  receipt["total"] = totals.total;
  receipt["paymentMethod"] = method;
  if (method == "mixed") receipt["paymentSplits"] = request.paymentSplits;
  // What was paid as stored: nothing yet on a credit sale.
  receipt["amountPaid"] = method == "cash" ? tendered : amountPaid;
  // For cash, the receipt works from the tender as entered; the other methods repeat the stored
  // change.
  receipt["change"] = method == "cash" ? std::max(0.0, tendered - totals.total) : change;

  return PaymentAnswer{saleId, transactionNumber, std::move(receipt)};
}

}  // namespace core::checkout
