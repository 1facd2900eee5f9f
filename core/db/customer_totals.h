#pragma once
// What each customer has bought in each store, kept beside the sales so the customer list
// needs no pass over every sale: `sold` (sum of the live sales' totals), `refunded` (sum of
// the live refunds of those sales that have a total), `visit_count` and `last_visit` (the
// `transaction_date` of the latest instant). Kept by triggers on `sales` and `returns`, so
// every writer (the till, the generic writes, a pull, a plain SQL edit) keeps it right; each
// trigger recounts only the customer and store it touched, from the rows themselves, so the
// figures are exactly what summing the sales would give. Device-only: the name starts with
// "_", so it is never pushed, pulled, queued or audited.
#include "database.h"

namespace core::db {

inline constexpr const char* kCustomerTotalsTable = "_customer_totals";

// Creates the table and its triggers and fills it from the sales when it is missing or its
// definition is not this build's; otherwise leaves it alone. All or nothing.
void keepCustomerTotals(Database& database);

// Drops the table and its triggers (a failed build must not leave stale figures behind).
void dropCustomerTotals(Database& database);

bool customerTotalsExist(Database& database);

}  // namespace core::db
