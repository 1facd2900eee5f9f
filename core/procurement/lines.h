#pragma once
// The arithmetic and checks of purchase-order lines, shared by the order editor, the receive
// panel and the store: pure functions over the page's own line objects (fields may hold
// numbers or typed text), read as the page's JavaScript would read them.
#include "../util/json.h"

#include <optional>
#include <string>
#include <vector>

namespace core::procurement {

// Statuses in their order; `draft` is only found on legacy rows.
inline const std::vector<std::string> PURCHASE_ORDER_STATUSES = {"pending", "sent", "partially_received", "received"};
inline constexpr const char* SELF_PURCHASE_VENDOR_NAME = "Self / Walk-in Purchase";
inline constexpr const char* IMMEDIATE_ORDER_TYPE = "immediate";

// Text without leading and trailing white space.
std::string trimmed(const std::string& text);
// A field's value, or null when it is missing.
Json fieldOrNull(const Json& object, const char* key);
// A value is given when it is neither absent (missing or null) nor the empty text.
bool isGiven(const Json& object, const char* key);
// A field as JavaScript's Number() reads it: missing is NaN, null 0, numeric text its number.
double jsNumberOf(const Json& object, const char* key);
double jsToNumber(const Json& value);
// A field as an optional number: absent, blank or not a finite number is none.
std::optional<double> optionalNumber(const Json& value);
std::optional<double> optionalNumberOf(const Json& object, const char* key);
// The line's units per bulk pack, or 1 when that is 0 or not a number.
double unitsPerBulkOf(const Json& line);
// Units per pack a receipt converts with: the product's current pack size, else the line's, else 1.
double receivingUnitsPerBulk(const Json& line);

bool isReceivablePurchaseOrderStatus(const std::string& status);
// "Draft", "Sent", "Partially Received", "Received"; any other value unchanged.
std::string purchaseOrderStatusLabel(const std::string& status);
// The part of an order id before its first "-", upper-cased: the default lot of its receipts.
std::string orderIdGroup(const std::string& orderId);
// "PO-" and the id's first group upper-cased.
std::string purchaseOrderDisplayNumber(const std::string& orderId);

double resolveBaseUnitCost(const Json& costOverride, const Json& unitCost, const Json& unitsPerBulk);
double getImmediateUnitCost(const Json& line);
double immediateLineAmount(const Json& line);
double getLineTotal(const Json& line, const std::string& orderType);
double getOrderTotal(const Json& lines, const std::string& orderType);
double getTotalBaseUnits(const Json& lines);
double outstandingBulkQuantity(const Json& line);
Json clearImmediateOnlyFields(const Json& lines);

struct MergedLines {
  Json items;
  bool merged;
};
MergedLines addOrMergeLineItem(const Json& lines, const Json& product);

double getValidatedAmountPaid(const Json& amount, double orderTotal);
std::string clampMoneyInput(const std::string& typed);
double clampReceivedQuantity(const Json& typed, const Json& maximum);
int countSellingPriceOverrides(const Json& lines, const Json& products);
// `loadedPrices` maps a line id to the selling price the line had when the order was loaded.
Json markRepricedLines(const Json& lines, const Json& loadedPrices);
Json getZeroCostLineItems(const Json& lines);
Json getZeroSellingPriceLineItems(const Json& lines, const Json& products);
// [{productId, cost}]
Json costOverriddenLines(const Json& receiptLines);
// [{line, item}]: the receipt line and its order line (null when none matches).
Json getReceiveZeroCostItems(const Json& receiptLines, const Json& orderLines);
Json getReceiveZeroSellingPriceItems(const Json& receiptLines, const Json& orderLines);
std::string resolveReceiveButtonLabel(bool zeroCost, bool zeroSellingPrice);
std::string formatProductNamesList(const std::vector<std::string>& names);

}  // namespace core::procurement
