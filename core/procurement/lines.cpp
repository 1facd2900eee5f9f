/*
 * Works out costs, totals, quantities and zero-price warnings for purchase order and receipt lines
 * held as loose JSON. Values are read by JavaScript's number rules: a missing field is NaN, a null
 * is 0, and text is parsed. NaN is mostly carried through the quantity sums, while
 * resolveBaseUnitCost turns it into 0 and so feeds both the immediate totals and the zero-cost
 * checks. No state is kept, and functions that change lines work on copies and return them.
 */
#include "lines.h"

#include "../money/money.h"
#include "../util/js_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace core::procurement {

using money::roundMoney;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Null means that the key is missing or that this is no object; a key holding JSON null gives a
// pointer to that null. The pointer leads into `object` and is good only while that stays alive
// and unchanged.
const Json* fieldOf(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The range from tab to carriage return also takes in newline, vertical tab and form feed. Only
// these ASCII spaces are recognized.
bool isJsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool allDigits(const std::string& text, std::size_t from, int base) {
  // No digits at all is a failure, which is how an exponent without digits is refused.
  if (from >= text.size()) return false;
  for (std::size_t i = from; i < text.size(); ++i) {
    int c = std::tolower(static_cast<unsigned char>(text[i]));
    // 99 lies above every base used here, so a character that is no digit always fails the test
    // below.
    int digit = std::isdigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
    if (digit >= base) return false;
  }
  return true;
}

// JavaScript's Number() of a text.
double numberFromText(const std::string& raw) {
  std::string text = trimmed(raw);
  // Blank text is 0 and not NaN, as in JavaScript. Callers that need to tell blank from zero test
  // with isGiven or optionalNumber first.
  if (text.empty()) return 0;
  if (text == "Infinity" || text == "+Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  // "0x1F" gives 31 and "0b12" gives NaN. A sign is not accepted before a prefix: "-0x10" goes to
  // the decimal scan, which stops at the x and gives NaN.
  if (text.size() > 2 && text[0] == '0') {
    char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
    int base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
    if (base) return allDigits(text, 2, base) ? static_cast<double>(std::strtoull(text.c_str() + 2, nullptr, base)) : kNaN;
  }
  // Sign, digits with at most one point (at least one digit), then an optional exponent.
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) ++digits;
    else if (text[i] == '.' && !point) point = true;
    else break;
  }
  // Refuses a lone sign or point, while "5." and ".5" pass.
  if (digits == 0) return kNaN;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !allDigits(text, i, 10)) return kNaN;
    i = text.size();
  }
  // The whole text has to be used up, so "12abc" is NaN here although integerPartOf reads it as
  // 12.
  if (i != text.size()) return kNaN;
  // strtod accepts more than JavaScript does, such as "nan" or hexadecimal, so it runs only once
  // the scan above has approved the form.
  return std::strtod(text.c_str(), nullptr);
}

// JavaScript's parseInt(text, 10): leading digits after an optional sign, NaN when none.
double integerPartOf(const std::string& raw) {
  // "12abc" gives 12, "-3.9" gives -3 and "abc" gives NaN.
  std::string text = trimmed(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Summed in a double, so a very long run of digits loses precision instead of overflowing an
  // integer.
  double value = 0;
  std::size_t start = i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) value = value * 10 + (text[i] - '0');
  if (i == start) return kNaN;
  return negative ? -value : value;
}

// String(value ?? ""): the text JavaScript would show for the value.
std::string textOrEmpty(const Json* value) {
  if (!value || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number()) return jsNumber(value->get<double>());
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  return toJsJson(*value);
}

// JavaScript's `a || b` for a number: 0 and NaN fall through.
bool truthyNumber(double value) { return value != 0 && !std::isnan(value); }

// The id of an entry (text or number) as text; empty when none.
std::string idText(const Json& object, const char* key) {
  const Json* value = fieldOf(object, key);
  if (!value || value->is_null()) return "";
  return textOrEmpty(value);
}

const Json* productWithId(const Json& products, const std::string& id) {
  // An empty id matches nothing; otherwise a line without a product would pair with a product
  // without an id.
  if (!products.is_array() || id.empty()) return nullptr;
  for (const Json& product : products)
    if (idText(product, "id") == id) return &product;
  return nullptr;
}

// A selling price for the zero-price check: not finite counts as 0, negative as 0.
double effectivePrice(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// Tries the most exact link first: po_item_id against the order line's id, then product_id against
// its product_id, and last product_id against its id. A po_item_id that finds nothing still falls
// through to the product. The result points into `orderLines`, or is null.
const Json* matchingOrderLine(const Json& receiptLine, const Json& orderLines) {
  if (!orderLines.is_array()) return nullptr;
  std::string poItemId = idText(receiptLine, "po_item_id");
  std::string productId = idText(receiptLine, "product_id");
  auto find = [&](auto matches) -> const Json* {
    for (const Json& line : orderLines)
      if (matches(line)) return &line;
    return nullptr;
  };
  if (!poItemId.empty())
    if (const Json* line = find([&](const Json& l) { return idText(l, "id") == poItemId; })) return line;
  if (productId.empty()) return nullptr;
  if (const Json* line = find([&](const Json& l) { return idText(l, "product_id") == productId; })) return line;
  return find([&](const Json& l) { return idText(l, "id") == productId; });
}

// Copies both lines, so the pair does not depend on the inputs staying alive.
Json pairOf(const Json& receiptLine, const Json* orderLine) {
  return Json{{"line", receiptLine}, {"item", orderLine ? *orderLine : Json(nullptr)}};
}

}  // namespace

std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && isJsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isJsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

Json fieldOrNull(const Json& object, const char* key) {
  const Json* value = fieldOf(object, key);
  return value && !value->is_null() ? *value : Json(nullptr);
}

bool isGiven(const Json& object, const char* key) {
  const Json* value = fieldOf(object, key);
  // Zero counts as given, and so does text made of spaces; only missing, null and empty text do
  // not.
  return value && !value->is_null() && !(value->is_string() && value->get_ref<const std::string&>().empty());
}

double jsToNumber(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_null()) return 0;
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return numberFromText(value.get_ref<const std::string&>());
  // Arrays and objects are not converted and read as NaN.
  return kNaN;
}

double jsNumberOf(const Json& object, const char* key) {
  const Json* value = fieldOf(object, key);
  // A missing key gives NaN while a key holding null gives 0, so the two can lead to different
  // results in the callers.
  return value ? jsToNumber(*value) : kNaN;
}

// Stricter than jsToNumber: null and blank text give no value where that would give 0, and
// booleans and infinite numbers are refused too.
std::optional<double> optionalNumber(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string() && trimmed(value.get_ref<const std::string&>()).empty()) return std::nullopt;
  if (!value.is_number() && !value.is_string()) return std::nullopt;
  double number = jsToNumber(value);
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> optionalNumberOf(const Json& object, const char* key) {
  const Json* value = fieldOf(object, key);
  return value ? optionalNumber(*value) : std::nullopt;
}

double unitsPerBulkOf(const Json& line) {
  double units = jsNumberOf(line, "units_per_bulk");
  // A pack size that is missing, 0 or unreadable counts as 1, which keeps it usable as a factor
  // and a divisor.
  return truthyNumber(units) ? units : 1;
}

double receivingUnitsPerBulk(const Json& line) {
  double units = jsNumberOf(line, "product_units_per_bulk");
  // The product's pack size wins over the one stored on the line.
  return truthyNumber(units) ? units : unitsPerBulkOf(line);
}

bool isReceivablePurchaseOrderStatus(const std::string& status) {
  return status == "pending" || status == "sent" || status == "partially_received";
}

std::string purchaseOrderStatusLabel(const std::string& status) {
  if (status == "pending" || status == "draft") return "Draft";
  if (status == "sent") return "Sent";
  if (status == "partially_received") return "Partially Received";
  if (status == "received") return "Received";
  // A status not known here is shown as it stands.
  return status;
}

std::string orderIdGroup(const std::string& orderId) {
  // Without a dash find returns npos and substr takes the whole id. "a1b2c3-77" gives "A1B2C3",
  // shown as "PO-A1B2C3".
  std::string group = orderId.substr(0, orderId.find('-'));
  for (char& c : group) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return group;
}

std::string purchaseOrderDisplayNumber(const std::string& orderId) { return "PO-" + orderIdGroup(orderId); }

// An override is already a cost per base unit and is not divided, while unitCost is per pack. A
// pack at 1200 holding 12 units costs 100 each; an override of 95 stays 95, and an override of 0
// is respected.
double resolveBaseUnitCost(const Json& costOverride, const Json& unitCost, const Json& unitsPerBulk) {
  bool overridden = !costOverride.is_null() && !(costOverride.is_string() && costOverride.get_ref<const std::string&>().empty());
  double value;
  if (overridden) {
    value = jsToNumber(costOverride);
  } else {
    double units = jsToNumber(unitsPerBulk);
    value = jsToNumber(unitCost) / (truthyNumber(units) ? units : 1);
  }
  // An unreadable or infinite cost becomes 0, so the zero-cost checks report it and it does not
  // spoil a total.
  if (!std::isfinite(value)) return 0;
  return roundMoney(std::max(0.0, value));
}

namespace {
// A missing field, for resolveBaseUnitCost, reads as NaN like undefined would.
Json fieldOrUndefined(const Json& line, const char* key) {
  const Json* value = fieldOf(line, key);
  // A null here would read as 0 through jsToNumber; NaN keeps a missing field apart from an empty
  // one.
  return value ? *value : Json(kNaN);
}
}  // namespace

double getImmediateUnitCost(const Json& line) {
  return resolveBaseUnitCost(fieldOrNull(line, "cost_price_override"), fieldOrUndefined(line, "unit_cost"),
                             fieldOrUndefined(line, "units_per_bulk"));
}

double immediateLineAmount(const Json& line) {
  double packs = jsNumberOf(line, "bulk_quantity");
  // Without an override the pack cost is used directly, to avoid rounding per unit: a pack at
  // 10.00 with 3 units rounds to 3.33 each and would come back as 9.99.
  if (!isGiven(line, "cost_price_override")) return packs * jsNumberOf(line, "unit_cost");
  // Two packs of 12 with an override of 95 give 2 * 12 * 95 = 2280.
  return packs * unitsPerBulkOf(line) * getImmediateUnitCost(line);
}

double getLineTotal(const Json& line, const std::string& orderType) {
  // Immediate lines are rounded one by one, so their order total is the sum of the amounts shown.
  // Other types keep fractions here and are rounded once in getOrderTotal.
  if (orderType == IMMEDIATE_ORDER_TYPE) return roundMoney(immediateLineAmount(line));
  return jsNumberOf(line, "bulk_quantity") * jsNumberOf(line, "unit_cost");
}

double getOrderTotal(const Json& lines, const std::string& orderType) {
  double sum = 0;
  if (lines.is_array())
    for (const Json& line : lines) sum += getLineTotal(line, orderType);
  return roundMoney(sum);
}

double getTotalBaseUnits(const Json& lines) {
  double sum = 0;
  // Two packs of 12 and three packs without a size give 24 + 3 = 27. A line without bulk_quantity
  // makes the sum NaN.
  if (lines.is_array())
    for (const Json& line : lines) sum += jsNumberOf(line, "bulk_quantity") * unitsPerBulkOf(line);
  return sum;
}

double outstandingBulkQuantity(const Json& line) {
  const Json* received = fieldOf(line, "quantity_received");
  // Nothing recorded as received means 0, not NaN, so a fresh line is outstanding in full.
  double already = received && !received->is_null() ? jsToNumber(*received) : 0;
  // Math.max with NaN is NaN, as on the page.
  already = std::isnan(already) ? already : std::max(0.0, already);
  double outstanding = jsNumberOf(line, "bulk_quantity") - already;
  // std::max(0.0, NaN) would return 0 and make the line look complete, so NaN is passed on
  // separately. With 5 ordered and 7 received the result is 0, not -2.
  return std::isnan(outstanding) ? outstanding : std::max(0.0, outstanding);
}

Json clearImmediateOnlyFields(const Json& lines) {
  Json cleared = Json::array();
  if (!lines.is_array()) return cleared;
  // Takes each line by value on purpose, so erasing keys leaves the caller's lines as they were.
  for (Json line : lines) {
    if (line.is_object())
      for (const char* key : {"selling_price", "cost_price_override", "lot_number", "expiry_date"}) line.erase(key);
    cleared.push_back(std::move(line));
  }
  return cleared;
}

MergedLines addOrMergeLineItem(const Json& lines, const Json& product) {
  Json items = lines.is_array() ? lines : Json::array();
  std::string productId = idText(product, "id");
  for (Json& line : items) {
    // A product without an id never merges; it is added as a new line each time.
    if (!productId.empty() && idText(line, "product_id") == productId) {
      line["bulk_quantity"] = jsNumberOf(line, "bulk_quantity") + 1;
      // Returning at once matters: `items` has been moved from, so the loop must not go on. The
      // flag tells the caller that an existing line grew.
      return {std::move(items), true};
    }
  }
  const Json* bulkUnit = fieldOf(product, "bulk_unit");
  double units = jsNumberOf(product, "units_per_bulk");
  units = truthyNumber(units) ? units : 1;
  double hint = jsNumberOf(product, "cost_price");
  // cost_price is per base unit and unit_cost per pack, so 50 with 12 units gives 600. No usable
  // cost gives 0.
  double unitCost = truthyNumber(hint) ? hint * units : 0;
  Json line = Json::object();
  line["product_id"] = fieldOrNull(product, "id");
  line["product_name"] = fieldOrNull(product, "name");
  bool hasBulkUnit = bulkUnit && bulkUnit->is_string() && !bulkUnit->get_ref<const std::string&>().empty();
  line["bulk_unit"] = hasBulkUnit ? *bulkUnit : Json("Carton");
  line["bulk_quantity"] = 1;
  line["units_per_bulk"] = units;
  line["unit_cost"] = unitCost;
  line["subtotal"] = unitCost;
  items.push_back(std::move(line));
  return {std::move(items), false};
}

double getValidatedAmountPaid(const Json& amount, double orderTotal) {
  double value = jsToNumber(amount);
  // Comes before the cap because std::min would turn an infinite amount into the full order total.
  if (!std::isfinite(value) || value <= 0) return 0;
  // Paying 150 on a total of 100 is held to 100.
  return roundMoney(std::min(value, orderTotal));
}

std::string clampMoneyInput(const std::string& typed) {
  if (typed.empty()) return typed;
  double value = numberFromText(typed);
  // Returns the typed text and not the parsed number, so a half-typed "12." is left alone.
  // Unreadable text compares false with 0 and is kept too; "-5" becomes "0".
  return value < 0 ? "0" : typed;
}

double clampReceivedQuantity(const Json& typed, const Json& maximum) {
  // Fractions are cut off, not rounded: both 7.9 and "7.9" give 7.
  double whole = typed.is_number() ? std::trunc(typed.get<double>()) : integerPartOf(textOrEmpty(&typed));
  if (std::isnan(whole)) whole = 0;
  double limit = jsToNumber(maximum);
  limit = std::isnan(limit) ? 0 : std::max(0.0, limit);
  // A typed 7 with a maximum of 5 gives 5. An unreadable or negative maximum has become 0 above,
  // so nothing can be received against it.
  return std::min(std::max(0.0, whole), limit);
}

int countSellingPriceOverrides(const Json& lines, const Json& products) {
  int count = 0;
  if (!lines.is_array()) return 0;
  for (const Json& line : lines) {
    if (!isGiven(line, "selling_price")) continue;
    const Json* product = productWithId(products, idText(line, "product_id"));
    // Compared as numbers, so "250" and 250 are the same price. A line whose product is not in the
    // list counts as an override.
    if (!product || jsNumberOf(line, "selling_price") != jsNumberOf(*product, "selling_price")) ++count;
  }
  return count;
}

Json markRepricedLines(const Json& lines, const Json& loadedPrices) {
  Json marked = Json::array();
  if (!lines.is_array()) return marked;
  for (Json line : lines) {
    std::string id = idText(line, "id");
    // `loadedPrices` is keyed by line id. A line without an id has no loaded price, so one that
    // carries a price is marked.
    const Json* loaded = loadedPrices.is_object() && !id.empty() ? fieldOf(loadedPrices, id.c_str()) : nullptr;
    // Compared as text, where missing, null and empty are all the same, so an untouched blank
    // price is not marked as repriced.
    if (line.is_object()) line["reprice"] = textOrEmpty(fieldOf(line, "selling_price")) != textOrEmpty(loaded);
    marked.push_back(std::move(line));
  }
  return marked;
}

Json getZeroCostLineItems(const Json& lines) {
  Json kept = Json::array();
  if (!lines.is_array()) return kept;
  for (const Json& line : lines)
    if (jsNumberOf(line, "bulk_quantity") > 0 && getImmediateUnitCost(line) <= 0) kept.push_back(line);
  return kept;
}

Json getZeroSellingPriceLineItems(const Json& lines, const Json& products) {
  Json kept = Json::array();
  if (!lines.is_array()) return kept;
  for (const Json& line : lines) {
    // The negated test also skips a NaN quantity, which `<= 0` would let through.
    if (!(jsNumberOf(line, "bulk_quantity") > 0)) continue;
    double price;
    // A price typed on the line decides alone, even when it is 0; the product's own price is
    // looked up only when none was given.
    if (isGiven(line, "selling_price")) {
      price = effectivePrice(jsNumberOf(line, "selling_price"));
    } else {
      const Json* product = productWithId(products, idText(line, "product_id"));
      price = product ? effectivePrice(jsNumberOf(*product, "selling_price")) : 0;
    }
    if (price <= 0) kept.push_back(line);
  }
  return kept;
}

Json costOverriddenLines(const Json& receiptLines) {
  Json pairs = Json::array();
  if (!receiptLines.is_array()) return pairs;
  for (const Json& line : receiptLines) {
    const Json* quantity = fieldOf(line, "quantity");
    // A line without a quantity counts as received here, unlike in receivedLinesWhere, which skips
    // it.
    bool received = !quantity || quantity->is_null() || jsToNumber(*quantity) > 0;
    std::string productId = idText(line, "product_id");
    // A typed cost of 0 is still reported, while a line without a product id is dropped because
    // the cost would belong to no product.
    if (received && isGiven(line, "cost_price") && !productId.empty())
      pairs.push_back(Json{{"productId", fieldOrNull(line, "product_id")}, {"cost", jsNumberOf(line, "cost_price")}});
  }
  return pairs;
}

namespace {
// Receipt lines receiving something whose order line (null when none matches) `isZero` flags.
template <class IsZero>
Json receivedLinesWhere(const Json& receiptLines, const Json& orderLines, IsZero isZero) {
  Json kept = Json::array();
  if (!receiptLines.is_array()) return kept;
  for (const Json& line : receiptLines) {
    if (!(jsNumberOf(line, "quantity") > 0)) continue;
    const Json* item = matchingOrderLine(line, orderLines);
    // `item` may be null, so each test passed in has to handle a receipt line that no order line
    // matches.
    if (isZero(line, item)) kept.push_back(pairOf(line, item));
  }
  return kept;
}
}  // namespace

Json getReceiveZeroCostItems(const Json& receiptLines, const Json& orderLines) {
  return receivedLinesWhere(receiptLines, orderLines, [](const Json& line, const Json* item) {
    if (isGiven(line, "cost_price")) return jsNumberOf(line, "cost_price") <= 0;
    // With no cost typed and no order line to take one from, the cost is unknown and the line is
    // flagged.
    if (!item) return true;
    // The order line's cost is per pack, so it is divided first: 1200 for 12 units gives 100 and
    // is not flagged. A cost that rounds to 0.00 per unit is.
    return resolveBaseUnitCost(nullptr, fieldOrUndefined(*item, "unit_cost"), receivingUnitsPerBulk(*item)) <= 0;
  });
}

Json getReceiveZeroSellingPriceItems(const Json& receiptLines, const Json& orderLines) {
  return receivedLinesWhere(receiptLines, orderLines, [](const Json& line, const Json* item) {
    if (isGiven(line, "selling_price")) return jsNumberOf(line, "selling_price") <= 0;
    const Json* current = item ? fieldOf(*item, "current_selling_price") : nullptr;
    // Only a JSON number is accepted; a price held as text becomes NaN and the line is flagged as
    // having none.
    double price = current && current->is_number() ? current->get<double>() : kNaN;
    return !(std::isfinite(price) && price > 0);
  });
}

std::string resolveReceiveButtonLabel(bool zeroCost, bool zeroSellingPrice) {
  // The combined case has to come first, or one of the single checks below would answer for it.
  if (zeroCost && zeroSellingPrice) return "Receive with \u20A60 Cost & Sell Price";
  if (zeroCost) return "Receive with \u20A60 Cost";
  if (zeroSellingPrice) return "Receive with \u20A60 Sell Price";
  return "Receive Purchase";
}

std::string formatProductNamesList(const std::vector<std::string>& names) {
  std::string joined;
  // Five names A to E give "A, B, C and 2 more"; no names give an empty text.
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) joined += (i ? ", " : "") + names[i];
  if (names.size() > 3) joined += " and " + std::to_string(names.size() - 3) + " more";
  return joined;
}

}  // namespace core::procurement
