/*
 * Turns stored sale rows into the flat record a printout needs, accepting several column names for
 * one value. The sale and each of its lines are read by trying keys in order, so the order of
 * names in a call decides which column wins when a row has more than one. Payment details and the
 * method list may arrive as JSON text or as parsed values. Unreadable text gives a default instead
 * of an exception.
 */
#include "receipts.h"

#include "cart.h"

namespace core::checkout {

namespace {

// The first of `keys` that is present and not null, else `fallback`.
Json firstGiven(const Json& object, std::initializer_list<const char*> keys, Json fallback) {
  for (const char* key : keys)
    if (const Json* value = given(object, key)) return *value;
  return fallback;
}

// Accepts a list, an object holding the list under "splits", or JSON text of either. Anything else
// gives an empty list.
Json splitsOf(const Json& details) {
  Json parsed = details;
  if (details.is_string()) {
    parsed = Json::parse(details.get<std::string>(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return Json::array();
  }
  if (parsed.is_array()) return parsed;
  if (const Json* splits = given(parsed, "splits"); splits && splits->is_array()) return *splits;
  return Json::array();
}

Json receiptItem(const Json& line) {
  Json item = Json::object();
  item["id"] = firstGiven(line, {"id"}, nullptr);
  // A textual service_name marks a service line and wins over product_name, so "Repair" prints as
  // "Repair (Service)".
  const Json* service = given(line, "service_name");
  if (service && service->is_string()) item["name"] = service->get<std::string>() + " (Service)";
  else item["name"] = firstGiven(line, {"product_name", "name"}, "Unknown Item");
  item["quantity"] = firstGiven(line, {"quantity"}, 0);
  item["unit_price"] = firstGiven(line, {"unit_price"}, 0);
  // The product is only a fallback: price 150 and quantity 2 give 300 when neither total is
  // stored, while a stored total_price of 0 stays 0.
  item["subtotal"] = firstGiven(line, {"total_price", "subtotal"},
                                numberOr(line, "unit_price", 0) * numberOr(line, "quantity", 0));
  return item;
}

}  // namespace

Json saleToReceiptTransaction(const Json& sale, const Json& lines) {
  Json receipt = Json::object();
  receipt["id"] = firstGiven(sale, {"id"}, nullptr);
  receipt["date"] = firstGiven(sale, {"transaction_date", "created_at"}, "");
  receipt["cashier"] = firstGiven(sale, {"cashier_name", "user_name", "cashier"}, nullptr);
  Json items = Json::array();
  if (lines.is_array())
    for (const Json& line : lines) items.push_back(receiptItem(line));
  receipt["items"] = std::move(items);
  // An empty name counts as no customer, so the phone is then left out too.
  const Json* customerName = given(sale, "customer_name");
  if (customerName && !(customerName->is_string() && customerName->get<std::string>().empty()))
    receipt["customer"] = Json{{"name", *customerName}, {"phone", firstGiven(sale, {"customer_phone"}, nullptr)}};
  else
    receipt["customer"] = nullptr;
  receipt["subtotal"] = firstGiven(sale, {"subtotal"}, 0);
  receipt["tax"] = firstGiven(sale, {"tax_amount", "tax"}, 0);
  receipt["discount"] = firstGiven(sale, {"discount_total", "discount_amount", "discount"}, 0);
  // Kept in a variable because it also stands in for a missing amount_paid: a sale of 500 without
  // one shows 500 paid.
  Json total = firstGiven(sale, {"total_amount", "total"}, 0);
  receipt["total"] = total;
  Json method = firstGiven(sale, {"payment_method"}, "cash");
  receipt["paymentMethod"] = method;
  if (method == "mixed") receipt["paymentSplits"] = splitsOf(firstGiven(sale, {"payment_details"}, nullptr));
  receipt["amountPaid"] = firstGiven(sale, {"amount_paid"}, total);
  receipt["change"] = firstGiven(sale, {"change_given", "change"}, 0);
  return receipt;
}

// An empty stored list is returned as it is and does not bring back the defaults.
Json parseEnabledPaymentMethods(const Json& stored) {
  static const Json all = Json::array({"cash", "card", "transfer", "credit", "mixed"});
  if (stored.is_array()) return stored;
  if (!stored.is_string()) return all;
  Json parsed = Json::parse(stored.get<std::string>(), nullptr, /*allow_exceptions=*/false);
  return !parsed.is_discarded() && parsed.is_array() ? parsed : all;
}

}  // namespace core::checkout
