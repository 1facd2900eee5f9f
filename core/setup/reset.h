#pragma once
// Emptying the device's business data, as a reset or a move to another store needs.
#include "../rpc/call_context.h"

#include <array>

namespace core::setup {

// Every business and sync table a reset empties, children before their parents. Users,
// stores, settings, adjustment drafts and command results are not in it.
inline constexpr std::array<const char*, 36> kResetTables = {
    "prescription_items", "prescriptions",     "return_items",           "return_services",       "returns",
    "sale_items",         "sale_services",     "sale_item_batches",      "sales",                 "services",
    "purchase_order_items", "purchase_orders", "customer_payments",      "customers",             "supplier_payments",
    "suppliers",          "stock_audits",      "stock_movements",        "stock_batches",         "products",
    "categories",         "expenses",          "audit_logs",             "held_transactions",     "loyalty_transactions",
    "requested_products", "loyalty_tiers",     "loyalty_redemption_options", "permission_groups", "feedback",
    "payment_accounts",   "_sync_state",       "_sync_queue",            "_pending_stock_deltas", "_sync_conflicts",
    "stock_audit_drafts"};

// Empties the reset list, then `stores` and `users`, in the call's one transaction: a failure
// keeps everything, since half a wipe would mix two stores' data. Only a table this database
// does not have is skipped. Settings, adjustment drafts, command results and the device's own
// records (sign-in lock-outs, the first-run marker) stay.
void clearDatabaseForNewStore(CallContext& context);

}  // namespace core::setup
