/*
 * Puts the customer functions on the call registry under their public names. Each adapter takes
 * the call's JSON arguments, reads them by position through Arguments, which is given the
 * operation's name, and passes plain C++ values to the function that does the work. Results go
 * back as they come. registerCustomerOperations is the way in from outside, since the adapters are
 * local to this file.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "customers.h"

#include <cmath>

namespace core::customers {

namespace {

OperationResult getCustomersOp(CallContext& context, const Json&) { return getCustomers(context); }

Json getAllCustomersOp(CallContext& context, const Json&) { return getAllCustomers(context); }

Json getCustomerByIdOp(CallContext& context, const Json& json) {
  return getCustomerById(context, Arguments("getCustomerById", json).at(0).id());
}

Json getCustomerBalanceOp(CallContext& context, const Json& json) {
  return getCustomerBalance(context, Arguments("getCustomerBalance", json).at(0).id());
}

Json getCustomerLoyaltyPointsOp(CallContext& context, const Json& json) {
  return getCustomerLoyaltyPoints(context, Arguments("getCustomerLoyaltyPoints", json).at(0).id());
}

Json getCustomerTotalSpentOp(CallContext& context, const Json& json) {
  return getCustomerTotalSpent(context, Arguments("getCustomerTotalSpent", json).at(0).id());
}

Json getCustomerTransactionsOp(CallContext& context, const Json& json) {
  auto options = Arguments("getCustomerTransactions", json).at(0);
  TransactionWindow window;
  window.from = options.field("from").optionalText();
  window.to = options.field("to").optionalText();
  // Kept as a named argument, unlike from and to, so that the range check below can refuse this
  // very field.
  auto sinceDays = options.field("sinceDays");
  window.sinceDays = sinceDays.optionalNumber();
  constexpr double kLongestWindowDays = 1e6;  // keeps the cut-off a real date
  // Written as a negated "within range" so that NaN, which fails every comparison, is refused too.
  // Both ends are allowed: -1000000 passes, 1000000.5 does not. An absent value skips the check.
  if (window.sinceDays && !(std::abs(*window.sinceDays) <= kLongestWindowDays))
    sinceDays.refuse("a number of days from -1000000 to 1000000");
  return getCustomerTransactions(context, window);
}

Json getCustomerRetentionMetricsOp(CallContext& context, const Json&) { return getCustomerRetentionMetrics(context); }

Json recordCustomerPaymentOp(CallContext& context, const Json& json) {
  Arguments args("recordCustomerPayment", json);
  // Positions are customer, amount, method, notes. The amount is only read as a number here;
  // recordCustomerPayment itself refuses 0 and below.
  return recordCustomerPayment(context, args.at(0).nonEmptyText(), args.at(1).number(), args.at(2).optionalText(),
                               args.at(3).optionalText());
}

Json deleteCustomerOp(CallContext& context, const Json& json) {
  deleteCustomer(context, Arguments("deleteCustomer", json).at(0).nonEmptyText());
  // The delete has no result of its own, so the call answers null.
  return nullptr;
}

}  // namespace

// The two operations that change data are registered as Write and the rest as Read; a new one must
// be given the kind that fits what it does.
void registerCustomerOperations(Registry& registry) {
  registry.add("getCustomers", OperationKind::Read, getCustomersOp);
  registry.add("getAllCustomers", OperationKind::Read, getAllCustomersOp);
  registry.add("getCustomerById", OperationKind::Read, getCustomerByIdOp);
  registry.add("getCustomerBalance", OperationKind::Read, getCustomerBalanceOp);
  registry.add("getCustomerLoyaltyPoints", OperationKind::Read, getCustomerLoyaltyPointsOp);
  registry.add("getCustomerTotalSpent", OperationKind::Read, getCustomerTotalSpentOp);
  registry.add("getCustomerTransactions", OperationKind::Read, getCustomerTransactionsOp);
  registry.add("getCustomerRetentionMetrics", OperationKind::Read, getCustomerRetentionMetricsOp);
  registry.add("recordCustomerPayment", OperationKind::Write, recordCustomerPaymentOp);
  registry.add("deleteCustomer", OperationKind::Write, deleteCustomerOp);
}

}  // namespace core::customers
