#include "migrations.h"

#include "customer_totals.h"
#include "schema.h"

#include <cstdlib>
#include <regex>
#include <set>

namespace core::db {

namespace {

// A table may appear in more than one group, as suppliers does: addMissingColumns reads the
// columns afresh for each group, so a repeated name is found present and skipped.
struct ColumnGroup {
  const char* table;
  std::vector<const char*> columns;  // name and definition, as ALTER TABLE ADD COLUMN takes it
};

// Columns that older databases lack, by table, in the order they were introduced.
const std::vector<ColumnGroup>& columnAdditions() {
  // SQLite gives existing rows the DEFAULT written here, or NULL without one, and refuses to add a
  // column that is PRIMARY KEY, UNIQUE, or NOT NULL without a non-null default. The name must come
  // first and unquoted, since addMissingColumns cuts the text at the first space and compares that
  // part with the table's columns.
  static const std::vector<ColumnGroup> groups = {
    {"products",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "is_active INTEGER DEFAULT 1",
      "store_id TEXT"}},
    {"stock_batches",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "supplier_id TEXT",
      "manufacture_date TEXT",
      "batch_number TEXT",
      "quantity INTEGER DEFAULT 0",
      "cost_price REAL DEFAULT 0",
      "selling_price REAL DEFAULT 0",
      "expiry_date TEXT",
      "received_date TEXT",
      "notes TEXT",
      "store_id TEXT"}},
    {"categories",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "is_active INTEGER DEFAULT 1",
      "parent_id TEXT",
      "store_id TEXT"}},
    {"customers",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT"}},
    {"suppliers",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "contact_person TEXT",
      "email TEXT",
      "phone TEXT",
      "address TEXT",
      "tax_id TEXT",
      "payment_terms TEXT",
      "rating REAL DEFAULT 0",
      "is_active INTEGER DEFAULT 1",
      "deleted_at TEXT",
      "store_id TEXT"}},
    {"sales",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "amount_paid REAL DEFAULT 0",
      "change_given REAL DEFAULT 0",
      "tax_percentage REAL DEFAULT 0",
      "discount_percentage REAL DEFAULT 0",
      "discount_amount REAL DEFAULT 0",
      "discount_type TEXT DEFAULT 'fixed'",
      "points_earned REAL DEFAULT 0",
      "points_redeemed REAL DEFAULT 0",
      "cashier_id TEXT",
      "payment_details TEXT",
      "prescription_id TEXT",
      "store_id TEXT",
      "is_reseller_sale INTEGER DEFAULT 0",
      "reseller_commission_percentage REAL DEFAULT 0",
      "reseller_commission_amount REAL DEFAULT 0",
      "reseller_markup_amount REAL DEFAULT 0",
      "reseller_commission_redeemed INTEGER DEFAULT 0",
      "reseller_commission_redeemed_amount REAL DEFAULT 0",
      "reseller_commission_claim_type TEXT",
      "reseller_commission_redeemed_at TEXT",
      "reseller_commission_redeemed_by TEXT",
      "markup_type TEXT DEFAULT 'reseller'",
      "reseller_commission_owed_back REAL"}},
    {"sale_items",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT",
      "list_price REAL"}},
    {"sale_item_batches",
     {"store_id TEXT"}},
    {"prescriptions",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "user_id TEXT",
      "dispensed_at TEXT",
      "store_id TEXT"}},
    {"prescription_items",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "refills_authorized INTEGER DEFAULT 0",
      "refills_used INTEGER DEFAULT 0",
      "refill_interval_days INTEGER DEFAULT 30",
      "next_refill_date TEXT",
      "product_name TEXT DEFAULT ''",
      "strength TEXT",
      "dosage TEXT",
      "quantity INTEGER DEFAULT 0",
      "instructions TEXT",
      "cost REAL DEFAULT 0",
      "unit_cost REAL DEFAULT 0",
      "store_id TEXT"}},
    {"expenses",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "user_id TEXT",
      "store_id TEXT",
      "covers_months INTEGER",
      "notes TEXT"}},
    {"users",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT",
      "first_name TEXT",
      "last_name TEXT",
      "auto_lock_duration INTEGER DEFAULT 5",
      "permission_group_id TEXT"}},
    {"permission_groups",
     {"store_id TEXT",
      "name TEXT",
      "based_on_role TEXT",
      "is_default INTEGER DEFAULT 0",
      "permissions TEXT DEFAULT '[]'",
      "created_at TEXT",
      "updated_at TEXT",
      "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0"}},
    {"audit_logs",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT",
      "correlation_id TEXT",
      "occurrence_count INTEGER DEFAULT 1",
      "last_occurred_at TEXT"}},
    {"loyalty_tiers",
     {"store_id TEXT"}},
    {"loyalty_redemption_options",
     {"store_id TEXT",
      "discount_value REAL DEFAULT 0"}},
    {"returns",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT"}},
    {"return_items",
     {"store_id TEXT"}},
    {"purchase_orders",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "ordered_by TEXT",
      "order_date TEXT",
      "order_number TEXT",
      "supplier_id TEXT",
      "payment_status TEXT DEFAULT 'unpaid'",
      "amount_paid REAL DEFAULT 0",
      "due_date TEXT",
      "store_id TEXT",
      "type TEXT DEFAULT 'standard'"}},
    {"purchase_order_items",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT",
      "selling_price REAL",
      "cost_price_override REAL",
      "lot_number TEXT",
      "expiry_date TEXT",
      "quantity_received INTEGER DEFAULT 0"}},
    {"suppliers",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "contact_person TEXT",
      "email TEXT",
      "phone TEXT",
      "address TEXT",
      "payment_terms TEXT",
      "is_active INTEGER DEFAULT 1"}},
    {"stock_audits",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "expected_cost_price REAL",
      "actual_cost_price REAL",
      "cost_price_difference REAL",
      "expected_selling_price REAL",
      "actual_selling_price REAL",
      "selling_price_difference REAL",
      "store_id TEXT"}},
    {"held_transactions",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT",
      "discount REAL DEFAULT 0",
      "discount_type TEXT",
      "is_reseller_sale INTEGER DEFAULT 0",
      "markup_type TEXT"}},
    {"loyalty_transactions",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT"}},
    {"customer_payments",
     {"store_id TEXT"}},
    {"stores",
     {"location TEXT",
      "created_at TEXT",
      "pcn_license TEXT",
      "receipt_header TEXT",
      "receipt_footer TEXT",
      "receipt_tagline TEXT",
      "show_logo_on_receipt INTEGER DEFAULT 1",
      "show_contact_on_receipt INTEGER DEFAULT 1",
      "show_phone_on_receipt INTEGER DEFAULT 1",
      "show_address_on_receipt INTEGER DEFAULT 1",
      "hide_powered_by INTEGER DEFAULT 0",
      "low_stock_warning INTEGER DEFAULT 1",
      "expiry_warning INTEGER DEFAULT 1",
      "expiry_warning_days INTEGER DEFAULT 90",
      "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "auto_sync_enabled INTEGER DEFAULT 1",
      "auto_sync_interval INTEGER DEFAULT 30",
      "status TEXT DEFAULT 'Active'",
      "suspension_reason TEXT",
      "show_retail_suggestions INTEGER DEFAULT 0",
      "require_payment_account INTEGER DEFAULT 0",
      "enabled_payment_methods TEXT DEFAULT '[\"cash\",\"card\",\"transfer\",\"credit\",\"mixed\"]'",
      "online_store_enabled INTEGER DEFAULT 0",
      "registration_number TEXT",
      "custom_units TEXT DEFAULT '[]'",
      "is_demo INTEGER DEFAULT 0",
      "require_sale_notes INTEGER DEFAULT 0",
      "display_stock_levels INTEGER DEFAULT 1",
      "loyalty_program_enabled INTEGER DEFAULT 1",
      "loyalty_points_per_currency REAL DEFAULT 0.01",
      "uppercase_display_enabled INTEGER DEFAULT 1",
      "tax_number TEXT",
      "reseller_commission_percentage REAL DEFAULT 0",
      "loyalty_defaults_seeded_at TEXT",
      "permission_groups_seeded_at TEXT",
      "permission_catalog_version INTEGER",
      "receipt_logo_position TEXT DEFAULT 'above'",
      "show_barcode_on_receipt INTEGER DEFAULT 1",
      "store_slug_changed_at TEXT",
      "storefront_dirty_at TEXT",
      "staff_can_request_transfers INTEGER DEFAULT 0",
      "markup_sales_enabled INTEGER DEFAULT 0",
      "allow_sale_without_stock INTEGER DEFAULT 0",
      "paystack_subaccount_code TEXT",
      "paystack_subaccount_country TEXT",
      "paystack_bank_code TEXT",
      "paystack_account_number_last4 TEXT",
      "paystack_fee_dirty_at TEXT"}},
    {"feedback",
     {"updated_at TEXT",
      "_version INTEGER DEFAULT 1",
      "_deleted INTEGER DEFAULT 0",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "fingerprint TEXT",
      "occurrence_count INTEGER DEFAULT 1",
      "last_occurred_at TEXT"}},
    {"stock_movements",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "stock_batch_id TEXT",
      "store_id TEXT",
      "status TEXT"}},
    {"payment_accounts",
     {"user_id TEXT",
      "store_id TEXT"}},
    {"requested_products",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "quantity INTEGER DEFAULT 1",
      "notes TEXT",
      "store_id TEXT"}},
    {"supplier_payments",
     {"_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0",
      "store_id TEXT"}},
    {"sale_services",
     {"store_id TEXT"}},
    {"return_services",
     {"store_id TEXT"}},
    {"_sync_queue",
     {"next_retry_at TEXT"}},
    {"_sync_state",
     {"server_cursor TEXT",
      "rewind_count INTEGER DEFAULT 0",
      "rewound_from TEXT"}},
  };
  return groups;
}

std::set<std::string> columnsOf(Database& database, const std::string& table) {
  std::set<std::string> names;
  for (const auto& row : database.query("SELECT name FROM pragma_table_info(?)", Json::array({table})))
    names.insert(row["name"].get<std::string>());
  return names;
}

// Only tables count; a view or an index of the same name does not.
bool tableExists(Database& database, const std::string& table) {
  return !database.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table})).empty();
}

// Gives the CREATE TABLE text that SQLite keeps, or an empty string when there is no such table.
// SQLite updates this text on ALTER TABLE, so it shows added columns and a changed name.
std::string createStatementOf(Database& database, const std::string& table) {
  Json rows = database.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table}));
  return rows.empty() || !rows[0]["sql"].is_string() ? std::string() : rows[0]["sql"].get<std::string>();
}

// Judges by the text of the definition: "supplier_id text  not null" matches, "supplier_id TEXT"
// does not. Empty text gives false, so a missing table looks the same as a nullable column, and a
// caller that must tell them apart has to test for empty text first.
bool declaresSupplierNotNull(const std::string& create_statement) {
  static const std::regex pattern(R"(supplier_id\s+TEXT\s+NOT\s+NULL)", std::regex::icase);
  return std::regex_search(create_statement, pattern);
}

// Runs a step; a failure is logged (when the step has a message) and the pass goes on.
template <typename Step>
void guarded(CallContext& context, const char* failure_message, Step&& step) {
  // No transaction is opened here, so what a step did before it threw is not undone by this
  // function; a step that must be all or nothing wraps its own work in inTransaction. Something
  // thrown that is not a std::exception passes through and ends the pass.
  try {
    step();
  } catch (const std::exception& error) {
    // A null message means the failure is dropped without a trace, so a step whose failure matters
    // to support needs a text.
    if (failure_message) context.log("error", std::string(failure_message) + ": " + error.what());
  }
}

void changed(CallContext& context, const std::string& table, const ExecResult& result) {
  // A statement that matched no rows leaves the table untouched in the context, which keeps a
  // repeated pass from marking tables it did not alter.
  if (result.rows_affected > 0) context.touch(table);
}

// Must run before addMissingColumns, which skips tables that do not exist and would otherwise have
// nothing to extend for sale_services and return_services.
void createServicesTables(Database& database) {
  // The same definitions as the schema; for databases whose schema predates services.
  for (const auto& statement : schemaStatements()) {
    // The full prefix and the opening parenthesis keep the match exact: "services (" is not found
    // in the statement for sale_services, because there "sale_" stands between the prefix and the
    // name.
    for (const char* table : {"services (", "sale_services (", "return_services ("}) {
      if (statement.find(std::string("CREATE TABLE IF NOT EXISTS ") + table) != std::string::npos)
        database.execute(statement);
    }
  }
}

void addMissingColumns(Database& database) {
  // Reading each table's columns first spares some three hundred failing ALTER statements
  // on an up-to-date database.
  for (const auto& group : columnAdditions()) {
    std::set<std::string> present = columnsOf(database, group.table);
    if (present.empty()) continue;  // table missing: nothing to extend
    for (const char* definition : group.columns) {
      std::string text = definition;
      // "covers_months INTEGER" gives "covers_months".
      std::string name = text.substr(0, text.find(' '));
      if (present.count(name)) continue;
      try {
        // SQL cannot bind identifiers or definitions as values, so they are joined into the text;
        // they come from the fixed list in columnAdditions and nowhere else.
        database.execute(std::string("ALTER TABLE ") + group.table + " ADD COLUMN " + text);
        // Keeps the set in step with the table, so a name given twice within one group is not
        // added a second time.
        present.insert(name);
      } catch (const std::exception&) {
        // A column that cannot be added (for example a UNIQUE one) is left as it is.
      }
    }
  }
}

// Needs the store_id columns that addMissingColumns adds. Only rows where store_id is NULL are
// written, so a repeated pass leaves rows that already name a store alone.
void backfillStoreIds(CallContext& context) {
  Database& database = context.db();
  Json stores = database.query("SELECT id FROM stores");
  // With no store, or with two or more, the owner of a row cannot be told, so nothing is filled.
  // Stores flagged _deleted count as well, since the query does not filter on it.
  if (stores.size() != 1) return;
  Json store_id = stores[0]["id"];
  for (auto table : STORE_SCOPED_TABLES) {
    try {
      std::string name(table);
      // Each table has its own try, so one that is missing or lacks store_id does not keep the
      // others from being filled.
      changed(context, name, database.execute("UPDATE " + name + " SET store_id = ? WHERE store_id IS NULL", Json::array({store_id})));
    } catch (const std::exception&) {
    }
  }
}

// Makes a new table with a nullable supplier_id, copies the rows, drops the old table and takes
// over its name. The new definition no longer matches declaresSupplierNotNull, so the next pass
// returns at the first test.
void relaxPurchaseOrderSupplier(CallContext& context) {
  Database& database = context.db();
  if (!declaresSupplierNotNull(createStatementOf(database, "purchase_orders"))) return;
  // One transaction: a failure leaves the old table whole.
  database.inTransaction([&] {
    // A leftover table of this name would make the CREATE TABLE below fail.
    database.execute("DROP TABLE IF EXISTS purchase_orders_nullable_supplier");
    // Columns outside this definition and kColumns are not carried over, so a column added to
    // purchase_orders in columnAdditions has to be added to both of these too.
    database.execute(R"(CREATE TABLE purchase_orders_nullable_supplier (
      id TEXT PRIMARY KEY, order_number TEXT, supplier_id TEXT, ordered_by TEXT, order_date TEXT,
      status TEXT DEFAULT 'pending', type TEXT DEFAULT 'standard', payment_status TEXT DEFAULT 'unpaid',
      amount_paid REAL DEFAULT 0, due_date TEXT, total_amount REAL DEFAULT 0, notes TEXT, created_at TEXT,
      received_at TEXT, updated_at TEXT, store_id TEXT,
      _version INTEGER DEFAULT 1, _synced INTEGER DEFAULT 0, _synced_at TEXT, _deleted INTEGER DEFAULT 0))");
    // Copy the columns the old table has; any it lacks take their defaults.
    static const char* const kColumns[] = {
        "id", "order_number", "supplier_id", "ordered_by", "order_date", "status", "type", "payment_status",
        "amount_paid", "due_date", "total_amount", "notes", "created_at", "received_at", "updated_at", "store_id",
        "_version", "_synced", "_synced_at", "_deleted"};
    // Has to be read while the old table still stands; naming a column it lacks would make the
    // copying SELECT fail.
    std::set<std::string> present = columnsOf(database, "purchase_orders");
    std::string columns;
    for (const char* column : kColumns) {
      if (!present.count(column)) continue;
      if (!columns.empty()) columns += ", ";
      columns += column;
    }
    // The same list serves both sides, so each value lands under its own name whatever the column
    // order of the old table. With only id and status present it reads "(id, status) SELECT id,
    // status".
    database.execute("INSERT INTO purchase_orders_nullable_supplier (" + columns + ") SELECT " + columns +
                     " FROM purchase_orders");
    // Dropping a table also drops its indexes and triggers. createIndexesAndStatistics comes later
    // in the pass and creates those listed in READ_PATH_INDEXES, so this step must stay ahead of
    // it.
    database.execute("DROP TABLE purchase_orders");
    database.execute("ALTER TABLE purchase_orders_nullable_supplier RENAME TO purchase_orders");
  });
  // Reached only when the transaction did not throw, so a failed rebuild does not mark the table.
  context.touch("purchase_orders");
}

// Rebuilds the table because SQLite's ADD COLUMN cannot put store_id into the primary key. The
// copy names server_cursor, rewind_count and rewound_from, which addMissingColumns must have added
// by now on older databases.
void scopeSyncStateToStore(CallContext& context) {
  Database& database = context.db();
  // The presence of store_id is the sign that the rebuild is done. It must therefore not be added
  // to _sync_state through columnAdditions: this test would then return early and the old primary
  // key would stay.
  if (columnsOf(database, "_sync_state").count("store_id")) return;
  Json stores = database.query("SELECT id FROM stores");
  // The old rows name no store, so they are given a store's id only when there is exactly one to
  // choose.
  Json store_id = stores.size() == 1 ? stores[0]["id"] : Json("");
  database.inTransaction([&] {
    database.execute("DROP TABLE IF EXISTS _sync_state_scoped");
    database.execute(R"(CREATE TABLE _sync_state_scoped (
      store_id TEXT NOT NULL DEFAULT '', table_name TEXT NOT NULL, last_synced_at TEXT, server_cursor TEXT,
      rewind_count INTEGER NOT NULL DEFAULT 0, rewound_from TEXT, PRIMARY KEY (store_id, table_name)))");
    // rewind_count is NOT NULL in the new table, so a NULL in the old one would fail the whole
    // copy without the COALESCE.
    database.execute(
        "INSERT INTO _sync_state_scoped (store_id, table_name, last_synced_at, server_cursor, rewind_count, rewound_from) "
        "SELECT ?, table_name, last_synced_at, server_cursor, COALESCE(rewind_count, 0), rewound_from FROM _sync_state",
        Json::array({store_id}));
    database.execute("DROP TABLE _sync_state");
    database.execute("ALTER TABLE _sync_state_scoped RENAME TO _sync_state");
  });
  context.touch("_sync_state");
}

// REPLACE writes over a row with the same key, so a second call renews updated_at and does not
// fail.
void markLegacyCleared(CallContext& context) {
  context.db().execute("INSERT OR REPLACE INTO system_configs (key, value, updated_at) VALUES (?, 'true', ?)",
                       Json::array({kLegacyClearedKey, context.nowIso()}));
  context.touch("system_configs");
}

// Deletes at most once per database: the marker is tested first and written last. Rows go only
// when the database is not new and the flag is present and false. With the flag absent or true
// nothing is deleted, yet the marker is still written, so a later pass returns at the first query.
void clearLegacyTransactions(CallContext& context, const MigrationOptions& options) {
  Database& database = context.db();
  // discardLocalDatabaseBlob empties system_configs along with the other tables, so the marker is
  // gone after it; the database_is_new it sets then keeps the deletion from being chosen.
  if (!database.query("SELECT 1 FROM system_configs WHERE key = ?", Json::array({kLegacyClearedKey})).empty()) return;
  // A database made by this build, or one whose device already cleared it, holds nothing to clear.
  bool needs_clearing = !options.database_is_new && options.legacy_cleared_flag.has_value() && !*options.legacy_cleared_flag;
  if (needs_clearing) {
    // Item rows go before the rows they belong to, such as sale_items before sales, so an enforced
    // foreign key finds no child left under a deleted parent. Products, stock batches and
    // customers are not listed and stay.
    for (const char* table : {"sale_items", "sales", "stock_movements", "return_items", "returns", "prescription_items",
                              "prescriptions", "expenses", "purchase_order_items", "purchase_orders", "audit_logs",
                              "_sync_queue"}) {
      try {
        changed(context, table, database.execute(std::string("DELETE FROM ") + table));
      } catch (const std::exception&) {
      }
    }
  }
  markLegacyCleared(context);
}

// Device-local identity records: never queued, never audited, never pulled.
void createIdentityDeviceRecords(CallContext& context) {
  // The CREATE statements here carry IF NOT EXISTS, so a repeated pass keeps the stored lockout
  // counts. It also means that editing a definition does not change one already on a device; that
  // takes a new name or a drop. A trigger body cannot hold bound values, which is why
  // kDeviceHeldUserKey is joined into its text.
  Database& database = context.db();
  // Failed sign-ins per typed identifier and per account, kept in the database so that
  // clearing the browser's storage or reloading the page never resets them.
  database.execute(
      "CREATE TABLE IF NOT EXISTS _login_lockouts (subject TEXT PRIMARY KEY, failed_attempts INTEGER NOT NULL DEFAULT 0, "
      "locked_until INTEGER, updated_at INTEGER)");
  // Sign-in finds accounts by username or e-mail in any case, on every attempt.
  database.execute("CREATE INDEX IF NOT EXISTS idx_users_username_nocase ON users(lower(username))");
  // SQLite uses an index on an expression only when the query holds the same expression, so a
  // lookup has to compare lower(email), not email itself.
  database.execute("CREATE INDEX IF NOT EXISTS idx_users_email_nocase ON users(lower(email))");
  // Once any user other than the built-in administrator has been stored, the built-in one
  // is closed for good; deleting users later does not reopen it.
  database.execute(std::string("CREATE TRIGGER IF NOT EXISTS users_mark_device_held_user AFTER INSERT ON users "
                               "WHEN NEW.id IS NOT 'default-admin' BEGIN "
                               "INSERT OR IGNORE INTO system_configs (key, value, updated_at) VALUES ('") +
                   kDeviceHeldUserKey + "', 'true', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')); END");
  // The trigger sees only inserts made after it exists; this covers users stored before that. OR
  // IGNORE keeps an existing marker and its time, and a table holding nobody but 'default-admin'
  // inserts no row.
  ExecResult marked = database.execute(
      "INSERT OR IGNORE INTO system_configs (key, value, updated_at) SELECT ?, 'true', ? "
      "WHERE EXISTS (SELECT 1 FROM users WHERE id IS NOT 'default-admin')",
      Json::array({kDeviceHeldUserKey, context.nowIso()}));
  changed(context, "system_configs", marked);
}

// Compares the size of sales now with its size at the last ANALYZE, so the costly statement is
// repeated only after real growth. When the earlier size cannot be read, the answer is true.
bool statisticsDue(Database& database) {
  try {
    // SQLite creates sqlite_stat1 on the first ANALYZE, so its absence means none has run.
    if (!tableExists(database, "sqlite_stat1")) return true;
    // The stat text begins with the row count, followed by one figure per index column: "1200 3 1"
    // yields 1200. No row for sales leaves sampled at 0, as after an ANALYZE of an empty table, so
    // that case does not ask for a new run on each start.
    Json rows = database.query("SELECT stat FROM sqlite_stat1 WHERE tbl = 'sales' LIMIT 1");
    long long sampled = 0;
    if (!rows.empty()) {
      std::string stat = rows[0]["stat"].is_string() ? rows[0]["stat"].get<std::string>() : std::string();
      std::string first = stat.substr(0, stat.find(' '));
      char* end = nullptr;
      sampled = std::strtoll(first.c_str(), &end, 10);
      // strtoll stops at the first character it cannot read, so end short of the terminator means
      // the text was not a plain number. The empty case needs its own test, because there end does
      // point at the terminator.
      if (first.empty() || *end != '\0') return true;
    }
    long long sales = database.query("SELECT count(*) AS n FROM sales")[0]["n"].get<long long>();
    // With 1200 rows sampled the limit is 1200 * 4 + 1000 = 5800, so 5801 sales make it due. The
    // added 1000 keeps small tables from asking again after a few sales: with 0 sampled it takes
    // 1001.
    return sales > sampled * 4 + 1000;
  } catch (const std::exception&) {
    return true;
  }
}

// Creates first, retires second, measures last. A name must not stand in both lists, or it would
// be built and dropped again on each pass.
void createIndexesAndStatistics(CallContext& context) {
  Database& database = context.db();
  for (const auto& index : READ_PATH_INDEXES) {
    try {
      // IF NOT EXISTS looks at the name alone. Changing the columns or the condition of an index
      // therefore needs a new name, with the old one moved to RETIRED_INDEXES, or devices that
      // have it keep the old form.
      std::string sql = "CREATE INDEX IF NOT EXISTS " + std::string(index.name) + " ON " + std::string(index.table) + "(" +
                        std::string(index.columns) + ")";
      // A condition makes the index partial: it holds only the matching rows, and SQLite uses it
      // only for queries whose own WHERE implies that condition.
      if (!index.where.empty()) sql += " WHERE " + std::string(index.where);
      database.execute(sql);
    } catch (const std::exception&) {
    }
  }
  for (std::string_view retired : RETIRED_INDEXES) {
    try {
      database.execute("DROP INDEX IF EXISTS " + std::string(retired));
    } catch (const std::exception&) {
    }
  }
  // Comes after the index changes because ANALYZE gathers its figures per index; one created later
  // would have none until the next run.
  if (statisticsDue(database)) {
    try {
      database.execute("ANALYZE");
      // ANALYZE writes its results into this table, outside the statements that go through
      // changed.
      context.touch("sqlite_stat1");
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

// The order of the calls is part of the contract. Tables come before columns, columns before the
// updates and rebuilds that name them, the purchase_orders rebuild before the indexes it would
// drop, and the customer totals last. A new step belongs after whatever it reads.
void runSchemaMigrations(CallContext& context, const MigrationOptions& options) {
  Database& database = context.db();
  guarded(context, nullptr, [&] { createServicesTables(database); });
  guarded(context, nullptr, [&] { addMissingColumns(database); });
  guarded(context, "Failed to backfill store_id on legacy rows", [&] { backfillStoreIds(context); });
  guarded(context, "Failed to backfill receipt contact visibility", [&] {
    // Both newer columns are added with DEFAULT 1, so a store that had hidden its contact details
    // would start to show them. Contact 0 with phone 1 and address 1 becomes 0 and 0; a store
    // where either is already 0 is left as set.
    changed(context, "stores",
            database.execute("UPDATE stores SET show_phone_on_receipt = 0, show_address_on_receipt = 0 "
                             "WHERE show_contact_on_receipt = 0 AND show_phone_on_receipt = 1 AND show_address_on_receipt = 1"));
  });
  for (const char* table : {"products", "categories"}) {
    guarded(context, nullptr, [&] {
      // "  Aspirin " becomes "aspirin". SQLite's lower folds only ASCII letters by default and
      // trim removes only spaces. The WHERE skips names already in this form, and NULL names too,
      // since comparing NULL is never true.
      changed(context, table,
              database.execute(std::string("UPDATE ") + table + " SET name = lower(trim(name)) WHERE name != lower(trim(name))"));
    });
  }
  guarded(context, nullptr, [&] {
    // ?1 is bound once and used twice. Without an active store it is NULL and any category not
    // deleted counts as valid; with one, the category must belong to that store or to none.
    Json store = context.session().active_store_id ? Json(*context.session().active_store_id) : Json(nullptr);
    changed(context, "products",
            database.execute("UPDATE products SET category_id = NULL WHERE category_id IS NOT NULL AND category_id NOT IN "
                             "(SELECT id FROM categories WHERE _deleted = 0 AND (?1 IS NULL OR store_id = ?1 OR store_id IS NULL))",
                             Json::array({store})));
  });
  guarded(context, nullptr, [&] {
    // The column's default of 0 does not cover rows that hold an explicit NULL, and a NULL cost
    // would turn any arithmetic on it into NULL.
    changed(context, "stock_batches", database.execute("UPDATE stock_batches SET cost_price = 0 WHERE cost_price IS NULL"));
  });
  // Must follow addMissingColumns, so that the columns it adds to purchase_orders are there to be
  // copied.
  guarded(context, "Failed to relax purchase_orders.supplier_id to nullable", [&] { relaxPurchaseOrderSupplier(context); });
  guarded(context, "Failed to scope _sync_state to its store", [&] { scopeSyncStateToStore(context); });
  // Stays ahead of the customer totals, since it may delete the sales they are built from.
  guarded(context, "Failed to clear legacy transactions", [&] { clearLegacyTransactions(context, options); });
  guarded(context, "Failed to create the device's sign-in records", [&] { createIdentityDeviceRecords(context); });
  guarded(context, nullptr, [&] { createIndexesAndStatistics(context); });
  // After the indexes, which the fill reads through. Without a sound table the customer list
  // sums the sales itself.
  guarded(context, "Failed to build the customer totals", [&] {
    try {
      keepCustomerTotals(database);
    } catch (const std::exception&) {
      // Removes whatever a failed build left, so that a partial table is not taken for a sound
      // one.
      dropCustomerTotals(database);
      // Rethrown so that guarded still logs the cause of the failed build. If the drop above
      // throws, its own error is logged in its place.
      throw;
    }
  });
}

// Changes nothing; it reads table definitions and counts rows, then gives findings as text and two
// verdicts on whether a repair step is still needed on this device. Its queries are not guarded,
// so an error reaches the caller.
Json diagnoseLegacySchema(CallContext& context) {
  Database& database = context.db();
  Json findings = Json::array();
  // For the wording of messages only: a quote inside the name is not doubled, so the result must
  // not be used in SQL.
  auto quoted = [](const std::string& name) { return "\"" + name + "\""; };

  for (const char* table : {"medicines", "vendors", "stock_batch", "store_profile"})
    if (tableExists(database, table))
      findings.push_back("Legacy table " + quoted(table) + " still exists (should have been renamed).");
  for (const char* table : {"stock_batches", "sale_items", "stock_movements", "purchase_order_items", "prescription_items",
                            "return_items"})
    if (columnsOf(database, table).count("medicine_id"))
      findings.push_back(quoted(std::string(table) + ".medicine_id") + " still exists (should be product_id).");
  if (columnsOf(database, "sale_items").count("inventory_id"))
    findings.push_back(quoted("sale_items.inventory_id") + " still exists (should be stock_batch_id).");
  if (columnsOf(database, "purchase_orders").count("vendor_id"))
    findings.push_back(quoted("purchase_orders.vendor_id") + " still exists (should be supplier_id only).");
  // The column's presence alone yields a finding, so a fully migrated device still does not report
  // clean; the count only decides the wording.
  if (columnsOf(database, "products").count("stock_quantity")) {
    // A product counts as migrated once it has a batch numbered 'INITIAL'. One with stock_quantity
    // 5 and no such batch is counted; one with 0, NULL or a negative figure is not.
    long long unmigrated = database.query(
        "SELECT count(*) AS n FROM products p WHERE p.stock_quantity > 0 AND NOT EXISTS "
        "(SELECT 1 FROM stock_batches b WHERE b.product_id = p.id AND b.batch_number = 'INITIAL')")[0]["n"].get<long long>();
    if (unmigrated > 0)
      findings.push_back(quoted("products.stock_quantity") + " column still exists with " + std::to_string(unmigrated) +
                         " row(s) not yet migrated to stock_batches — the auto-repair for this was removed, so this now "
                         "needs a manual fix.");
    else
      findings.push_back(quoted("products.stock_quantity") +
                         " column still exists but is fully migrated (dead column, not a blocker).");
  }
  // Carried down to the backfill verdict, which depends on this alone and not on the other
  // findings.
  bool null_store_rows = false;
  for (auto table_view : STORE_SCOPED_TABLES) {
    std::string table(table_view);
    // Also skips tables that do not exist, whose column set is empty; the count below would throw
    // for them.
    if (!columnsOf(database, table).count("store_id")) continue;
    // Rows can remain here after a pass, for example on a device with two stores, where
    // backfillStoreIds fills nothing.
    long long missing = database.query("SELECT count(*) AS n FROM " + table + " WHERE store_id IS NULL")[0]["n"].get<long long>();
    if (missing > 0) {
      null_store_rows = true;
      findings.push_back(quoted(table) + " has " + std::to_string(missing) +
                         " row(s) with no store_id (backfill hasn't run or table predates it).");
    }
  }
  // Accepts any case and spacing, such as "unique ( store_id , username )", but only this column
  // order. A unique index created by its own statement is not part of the table's text and is not
  // seen.
  static const std::regex users_unique(R"(UNIQUE\s*\(\s*store_id\s*,\s*username\s*\))", std::regex::icase);
  std::string users_sql = createStatementOf(database, "users");
  // Empty text means there is no users table, which is not reported as a missing constraint.
  if (!users_sql.empty() && !std::regex_search(users_sql, users_unique))
    findings.push_back(quoted("users") + " table is missing UNIQUE(store_id, username) (still on the old bare-username constraint).");
  std::string orders_sql = createStatementOf(database, "purchase_orders");
  // The same test that relaxPurchaseOrderSupplier uses to decide whether to rebuild, so the
  // verdict and the step cannot disagree.
  bool supplier_not_null = declaresSupplierNotNull(orders_sql);
  if (supplier_not_null)
    findings.push_back(quoted("purchase_orders.supplier_id") +
                       " is still NOT NULL (Immediate Purchase without a supplier would fail).");

  Json relax;
  // Must be asked first: without a table supplier_not_null is false, and the last branch would
  // report ok for a device where nothing was inspected.
  if (orders_sql.empty())
    relax = Json{{"ok", false},
                 {"reason", "Inconclusive: no purchase_orders table found on this device, so the constraint can't be inspected."}};
  else if (supplier_not_null)
    relax = Json{{"ok", false},
                 {"reason", "Still needed here: purchase_orders.supplier_id is NOT NULL, so this device has not run the rebuild yet."}};
  else
    relax = Json{{"ok", true},
                 {"reason",
                  "Safe on this device: supplier_id is already nullable, so the rebuild is a no-op here (whether the DB was "
                  "created after the 2026-08-29 ship date or was repaired by an earlier launch). Retire only once every active "
                  "device reports ok."}};
  Json backfill =
      null_store_rows
          ? Json{{"ok", false},
                 {"reason", "Still needed here: rows with a NULL store_id exist in at least one store-scoped table (see findings)."}}
          : Json{{"ok", true},
                 {"reason",
                  "No NULL store_id rows on this device right now. NOTE: unlike the purchase_orders rebuild, this backfill "
                  "re-runs on every launch and so doubles as an ongoing safety net for any future code path that writes a row "
                  "without a store_id — a clean snapshot today is necessary but NOT sufficient to retire it. Confirm no such "
                  "write path exists before removing."}};
  // clean and the two verdicts are independent. A device without a purchase_orders table can be
  // clean while that verdict is not ok, and a leftover legacy table makes it not clean while both
  // are ok.
  return Json{{"clean", findings.empty()},
              {"findings", findings},
              {"retirable", Json{{"relaxPurchaseOrdersSupplierIdNullable", relax}, {"backfillStoreIdOnLegacyRows", backfill}}}};
}

}  // namespace core::db
