#pragma once
// The receipt record every printed receipt, tax invoice and quote is laid out from, built from
// a stored sale, and the payment methods a store offers. Pure functions.
#include "../util/json.h"

namespace core::checkout {

// {id, date, cashier, items, customer, subtotal, tax, discount, total, paymentMethod,
// paymentSplits (mixed only), amountPaid, change} of a stored sale and its product and
// service lines. A fallback applies only where a value is absent or null, so a stored 0
// prints as 0.
Json saleToReceiptTransaction(const Json& sale, const Json& lines);

// The methods of a store's `enabled_payment_methods`: the stored list when it is a JSON list
// (or already a list), else all five.
Json parseEnabledPaymentMethods(const Json& stored);

}  // namespace core::checkout
