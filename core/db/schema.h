#pragma once
// The local database's schema: CREATE ... IF NOT EXISTS statements, each ended by ";",
// with no other semicolon, so the desktop can run it statement by statement.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace core::db {

extern const char* const SCHEMA_SQL;

// SCHEMA_SQL split on ";" with blank pieces dropped.
std::vector<std::string> schemaStatements();

// Tables whose rows belong to one store; the generic insert stamps the active store.
inline constexpr std::array<std::string_view, 29> STORE_SCOPED_TABLES = {
    "products",           "stock_batches",      "categories",
    "customers",          "suppliers",          "sales",
    "sale_items",         "sale_services",      "sale_item_batches",
    "services",           "prescriptions",      "prescription_items",
    "expenses",           "returns",            "return_items",
    "return_services",    "purchase_orders",    "purchase_order_items",
    "stock_audits",       "held_transactions",  "loyalty_transactions",
    "customer_payments",  "stock_movements",    "requested_products",
    "supplier_payments",  "audit_logs",         "loyalty_tiers",
    "loyalty_redemption_options", "permission_groups"};

bool isStoreScoped(std::string_view table);

struct IndexDefinition {
  std::string_view name;
  std::string_view table;
  std::string_view columns;
  std::string_view where = {};  // a partial index's condition, if any
};

// Kept out of SCHEMA_SQL: on an old image an index over a column the table lacks would
// abort the schema script. Created by the migration pass once the columns exist.
inline constexpr std::array<IndexDefinition, 33> READ_PATH_INDEXES = {{
    {"idx_stock_batches_product_id", "stock_batches", "product_id"},
    // The catalogue's rows pick each product's first batch by expiry and its newest bought
    // batch; these keep that a short walk per product instead of a sort.
    {"idx_stock_batches_product_id_expiry_date", "stock_batches", "product_id, expiry_date, created_at"},
    {"idx_stock_batches_product_id_created_at", "stock_batches", "product_id, created_at"},
    // Only the batches those two lookups can pick (live and active with stock; live and bought at
    // a price), so each answer is the product's first entry, with no rows read to skip the rest.
    // SQLite uses a partial index only when the query repeats its condition, so these conditions
    // are written exactly as the catalogue's lookups write theirs.
    {"idx_stock_batches_with_stock_expiry_date", "stock_batches", "product_id, expiry_date, created_at",
     "_deleted = 0 AND is_active = 1 AND quantity > 0"},
    {"idx_stock_batches_bought_created_at", "stock_batches", "product_id, created_at",
     "_deleted = 0 AND cost_price > 0 AND (batch_number IS NULL OR substr(batch_number, 1, 4) <> 'ADJ-')"},
    // A catalogue row's last reconciled count: one seek per product, where grouping every count
    // ever reconciled grew with each stock count.
    {"idx_stock_audits_reconciled_product_id", "stock_audits", "product_id, reconciled_at",
     "_deleted = 0 AND status = 'reconciled'"},
    {"idx_sale_items_sale_id", "sale_items", "sale_id"},
    {"idx_returns_sale_id", "returns", "sale_id"},
    {"idx_return_items_product_id", "return_items", "product_id"},
    {"idx_sales_customer_id", "sales", "customer_id"},
    {"idx_sales_created_at", "sales", "created_at"},
    {"idx_sales_store_id_created_at", "sales", "store_id, created_at"},
    // The daily close reads one day of sales by `transaction_date` and of returns by
    // `created_at`, then the returned lines of those returns.
    {"idx_sales_store_id_transaction_date", "sales", "store_id, transaction_date"},
    {"idx_returns_store_id_created_at", "returns", "store_id, created_at"},
    {"idx_return_items_return_id", "return_items", "return_id"},
    // Covers the customer list's spend per customer, so it never reads the wide sale rows.
    {"idx_sales_customer_id_spend", "sales", "customer_id, store_id, _deleted, transaction_date, total_amount, id"},
    // The customer lists of a store come out by first name without sorting the wide rows.
    {"idx_customers_store_id_first_name", "customers", "store_id, first_name"},
    {"idx_stock_movements_product_id", "stock_movements", "product_id"},
    // Only movements with a reference: on a till whose ledger is mostly unreferenced stock,
    // statistics over a full index say one reference matches most of the ledger, and SQLite
    // then scans every movement to read one sale's.
    {"idx_stock_movements_referenced", "stock_movements", "reference_id", "reference_id IS NOT NULL"},
    {"idx_stock_movements_stock_batch_id", "stock_movements", "stock_batch_id"},
    {"idx_stock_movements_store_id_created_at", "stock_movements", "store_id, created_at"},
    {"idx_audit_logs_record_id", "audit_logs", "record_id"},
    {"idx_audit_logs_store_id_created_at", "audit_logs", "store_id, created_at"},
    {"idx_products_barcode", "products", "barcode"},
    {"idx_products_name", "products", "name"},
    {"idx_products_store_id_barcode", "products", "store_id, barcode"},
    {"idx_sync_queue_table_name_record_id", "_sync_queue", "table_name, record_id"},
    {"idx_sale_services_sale_id", "sale_services", "sale_id"},
    {"idx_return_services_return_id", "return_services", "return_id"},
    // A return walks each returned line's batch rows.
    {"idx_sale_item_batches_sale_item_id", "sale_item_batches", "sale_item_id"},
    // Each crash looks up the unsynced row of its fingerprint.
    {"idx_feedback_fingerprint", "feedback", "fingerprint"},
    // An order's lines, and the order list of a store newest first.
    {"idx_purchase_order_items_po_id", "purchase_order_items", "po_id"},
    {"idx_purchase_orders_store_id_created_at", "purchase_orders", "store_id, created_at"},
}};

// Read-path indexes an older version created and a newer entry above replaces.
inline constexpr std::array<std::string_view, 1> RETIRED_INDEXES = {"idx_stock_movements_reference_id"};

}  // namespace core::db
