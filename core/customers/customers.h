#pragma once
// The customer directory of the active store, what customers spent, and the credit they owe:
// a credit sale raises `outstanding_balance` at the till, a payment here lowers it and marks
// the oldest open sales paid.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::customers {

// Every live customer with `total_spent` (net of returns), `last_visit` and `visit_count`,
// by first name. Reads the kept per-store figures when a store is active.
OperationResult getCustomers(CallContext& context);
// The same list summed from the sales and returns themselves.
OperationResult getCustomersFromSales(CallContext& context);
// The picker's list: {id, first_name, last_name, phone, loyalty_points, outstanding_balance}.
Json getAllCustomers(CallContext& context);
// {id, first_name, last_name, outstanding_balance} of a live customer of any store, or null.
Json getCustomerById(CallContext& context, const std::string& id);
// Rows {id, balance} and {id, loyalty_points}, read by id alone: the checkout reads a customer
// it already holds, whatever its store or state.
Json getCustomerBalance(CallContext& context, const std::string& id);
Json getCustomerLoyaltyPoints(CallContext& context, const std::string& id);
// The sum of net spent (total less live refunds) over the customer's live sales.
double getCustomerTotalSpent(CallContext& context, const std::string& id);

// Which sales the transaction list holds: local dates (either may be absent) win over a
// number of days back from now; neither means all.
struct TransactionWindow {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<double> sinceDays;
};
Json getCustomerTransactions(CallContext& context, const TransactionWindow& window);

// {retentionRate, avgVisits, avgTransactionValue} over the last 30 calendar days.
Json getCustomerRetentionMetrics(CallContext& context);

// Records the payment, lowers the balance and settles open sales oldest first; answers the
// new balance. Refuses an amount that is not above 0 and a customer that is missing or deleted.
double recordCustomerPayment(CallContext& context, const std::string& customerId, double amount,
                             const std::optional<std::string>& paymentMethod, const std::optional<std::string>& notes);

// Soft-deletes the customer; refuses (CUSTOMER_HAS_BALANCE) one who still owes money.
void deleteCustomer(CallContext& context, const std::string& id);

}  // namespace core::customers
