#pragma once
// The sale write of the till: the payment is checked, then one transaction stores the sale,
// its lines with their stock, service lines, credit, loyalty and the prescription step, or
// nothing. Every amount is recomputed here from the lines and the active store's settings;
// the page's figures are only compared with them.
#include "../rpc/arguments.h"
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::checkout {

// The one argument of `handlePayment`: the stored cart state and the payment dialog's entries.
// Reading refuses malformed input (INVALID_ARGUMENT) before anything is looked up.
struct PaymentRequest {
  Json cart = Json::array();  // lines as the page holds them, checked
  double discount = 0;
  std::string discountType = "fixed";
  std::optional<std::string> rewardId;  // the applied reward's id; its cost and value are read from the store
  bool isResellerSale = false;
  std::optional<std::string> markupType;  // reseller or store
  std::optional<std::string> customerId;
  std::optional<std::string> prescriptionId;
  bool isRefill = false;
  std::string paymentMethod;  // empty when none was chosen
  std::optional<double> tendered;  // the cash text read as JavaScript's parseFloat would; none when unreadable
  std::string selectedAccountId;
  Json paymentSplits = Json::array();
  std::string saleNote;
  double total = 0;  // the total the page showed

  static PaymentRequest from(const ArgumentValue& request);
};

// The switches of the active store's row that the checkout obeys.
struct StoreSettings {
  double vatPercentage = 0;
  bool requirePaymentAccount = false;
  bool requireSaleNotes = false;
  std::optional<double> earnRate;
  bool loyaltyOn = true;
  double commissionPercentage = 0;
  bool allowSaleWithoutStock = false;

  static StoreSettings from(const Json& storeRow);
};

// A cart line as the page sends it, its fields checked for their types (INVALID_ARGUMENT).
Json checkedCartLine(const ArgumentValue& entry);

// JavaScript's parseFloat, finite results only: "5000", " 12.5kg" and ".5" read; "", "abc" do not.
std::optional<double> parseTender(const std::string& text);

// The dialog's checks in their order, against the recomputed total: the first refusal's
// sentence, or none.
std::optional<std::string> validatePayment(const PaymentRequest& request, const StoreSettings& settings, double total);

struct PaymentAnswer {
  std::string saleId;
  std::string transactionNumber;
  Json receipt;
};

// Runs inside the caller's transaction (the dispatcher's); a refusal throws before the first
// write, and any failure after it rolls the whole sale back.
PaymentAnswer handlePayment(CallContext& context, const PaymentRequest& request);

}  // namespace core::checkout
