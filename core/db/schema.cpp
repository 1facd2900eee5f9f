/*
 * Holds the tables of the local SQLite database as one SQL text and cuts it into single
 * statements, which openDatabase runs in order on every open, before the migration pass. IF NOT
 * EXISTS lets the text run again, but a table already there keeps its old columns, so a column
 * added to a CREATE TABLE reaches an existing database only through a migration step. Each index
 * stands after its table, and the split keeps that order. The store lookup is separate and reads
 * the header's list, not the SQL. SCHEMA_SQL is a const pointer and gets its external linkage from
 * the extern declaration in this header.
 */
#include "schema.h"

#include <algorithm>
#include <cctype>

namespace core::db {

// Semicolons end statements and appear nowhere else (comments included): the desktop path
// splits this text on them.
const char* const SCHEMA_SQL = R"sql(
-- Catalogue items (medicines and other goods)
CREATE TABLE IF NOT EXISTS products (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  generic_name TEXT,
  category_id TEXT,
  manufacturer TEXT,
  nafdac_number TEXT,
  dosage_form TEXT,
  strength TEXT,
  pack_size TEXT,
  unit_of_measure TEXT,
  description TEXT,
  indications TEXT,
  contraindications TEXT,
  side_effects TEXT,
  storage_conditions TEXT,
  selling_price REAL DEFAULT 0,
  markup_percentage REAL DEFAULT 0,
  reorder_level INTEGER DEFAULT 10,
  requires_prescription INTEGER DEFAULT 0,
  is_controlled INTEGER DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  show_online INTEGER DEFAULT 1,
  barcode TEXT,
  base_unit TEXT DEFAULT 'Unit',
  bulk_unit TEXT,
  units_per_bulk INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Stock lots of a product, with expiry and cost
CREATE TABLE IF NOT EXISTS stock_batches (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL,
  batch_number TEXT,
  expiry_date TEXT,
  quantity INTEGER DEFAULT 0,
  cost_price REAL,
  supplier_id TEXT,
  manufacture_date TEXT,
  location TEXT,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_stock_batches_product_id ON stock_batches(product_id);

-- Product categories
CREATE TABLE IF NOT EXISTS categories (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  parent_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Customers with credit and loyalty balances
CREATE TABLE IF NOT EXISTS customers (
  id TEXT PRIMARY KEY,
  first_name TEXT NOT NULL,
  last_name TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  date_of_birth TEXT,
  gender TEXT,
  allergies TEXT,
  medical_conditions TEXT,
  credit_limit REAL DEFAULT 0,
  outstanding_balance REAL DEFAULT 0,
  loyalty_points INTEGER DEFAULT 0,
  notes TEXT,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Completed sales
CREATE TABLE IF NOT EXISTS sales (
  id TEXT PRIMARY KEY,
  transaction_number TEXT UNIQUE NOT NULL,
  customer_id TEXT,
  user_id TEXT,
  prescription_id TEXT,
  subtotal REAL NOT NULL,
  tax_amount REAL DEFAULT 0,
  discount_total REAL DEFAULT 0,
  total_amount REAL NOT NULL,
  amount_paid REAL DEFAULT 0,
  change_given REAL DEFAULT 0,
  payment_method TEXT,
  payment_details TEXT,
  payment_status TEXT DEFAULT 'completed',
  transaction_date TEXT,
  notes TEXT,
  tax_percentage REAL DEFAULT 0,
  discount_percentage REAL DEFAULT 0,
  discount_amount REAL DEFAULT 0,
  discount_type TEXT DEFAULT 'fixed',
  points_earned REAL DEFAULT 0,
  points_redeemed REAL DEFAULT 0,
  receipt_printed INTEGER DEFAULT 0,
  is_reseller_sale INTEGER DEFAULT 0,
  markup_type TEXT DEFAULT 'reseller',
  reseller_commission_percentage REAL DEFAULT 0,
  reseller_commission_amount REAL DEFAULT 0,
  reseller_markup_amount REAL DEFAULT 0,
  reseller_commission_redeemed INTEGER DEFAULT 0,
  reseller_commission_redeemed_amount REAL DEFAULT 0,
  reseller_commission_claim_type TEXT,
  reseller_commission_redeemed_at TEXT,
  reseller_commission_redeemed_by TEXT,
  reseller_commission_owed_back REAL,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Lines of a sale
CREATE TABLE IF NOT EXISTS sale_items (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  stock_batch_id TEXT,
  quantity INTEGER NOT NULL,
  unit_price REAL NOT NULL,
  list_price REAL,
  cost_price REAL DEFAULT 0,
  discount_amount REAL DEFAULT 0,
  total_price REAL NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- The batches from which a sale line was taken
CREATE TABLE IF NOT EXISTS sale_item_batches (
  id TEXT PRIMARY KEY,
  sale_item_id TEXT NOT NULL,
  stock_batch_id TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Prescriptions
CREATE TABLE IF NOT EXISTS prescriptions (
  id TEXT PRIMARY KEY,
  prescription_number TEXT,
  customer_id TEXT,
  user_id TEXT,
  patient_name TEXT,
  patient_phone TEXT,
  patient_age INTEGER,
  doctor_name TEXT,
  doctor_license TEXT,
  status TEXT DEFAULT 'pending',
  priority TEXT DEFAULT 'normal',
  insurance TEXT,
  total_cost REAL DEFAULT 0,
  notes TEXT,
  issued_at TEXT,
  dispensed_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Lines of a prescription, with refills
CREATE TABLE IF NOT EXISTS prescription_items (
  id TEXT PRIMARY KEY,
  prescription_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  strength TEXT,
  dosage TEXT,
  quantity INTEGER,
  instructions TEXT,
  cost REAL DEFAULT 0,
  unit_cost REAL DEFAULT 0,
  refills_authorized INTEGER DEFAULT 0,
  refills_used INTEGER DEFAULT 0,
  refill_interval_days INTEGER DEFAULT 30,
  next_refill_date TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  FOREIGN KEY (prescription_id) REFERENCES prescriptions(id)
);

-- Returns against a sale
CREATE TABLE IF NOT EXISTS returns (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  reason TEXT,
  total_refunded REAL DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Returned product lines
CREATE TABLE IF NOT EXISTS return_items (
  id TEXT PRIMARY KEY,
  return_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  unit_price REAL NOT NULL,
  subtotal REAL NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  FOREIGN KEY (return_id) REFERENCES returns(id)
);

-- Device-local queue of changes waiting to be pushed
CREATE TABLE IF NOT EXISTS _sync_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  payload TEXT,
  created_at TEXT NOT NULL,
  retry_count INTEGER DEFAULT 0,
  last_error TEXT,
  next_retry_at TEXT
);

-- Device-local pull cursors, one row for each store and table
CREATE TABLE IF NOT EXISTS _sync_state (
  store_id TEXT NOT NULL DEFAULT '',
  table_name TEXT NOT NULL,
  last_synced_at TEXT,
  server_cursor TEXT,
  rewind_count INTEGER NOT NULL DEFAULT 0,
  rewound_from TEXT,
  PRIMARY KEY (store_id, table_name)
);

-- Device-local stock changes waiting to be applied after a pull
CREATE TABLE IF NOT EXISTS _pending_stock_deltas (
  movement_id TEXT PRIMARY KEY,
  stock_batch_id TEXT NOT NULL,
  quantity REAL NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);

-- Device-local results of server commands waiting to be reported
CREATE TABLE IF NOT EXISTS _pending_command_results (
  command_id TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  result TEXT,
  recorded_at TEXT NOT NULL
);

-- Device-local record of sync conflicts
CREATE TABLE IF NOT EXISTS _sync_conflicts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  fields TEXT,
  detected_at TEXT NOT NULL,
  resolved_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_unresolved ON _sync_conflicts(table_name, record_id, resolved_at);

-- Payments against a customer's credit balance
CREATE TABLE IF NOT EXISTS customer_payments (
  id TEXT PRIMARY KEY,
  customer_id TEXT NOT NULL,
  amount REAL NOT NULL,
  payment_method TEXT,
  notes TEXT,
  payment_date TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  FOREIGN KEY (customer_id) REFERENCES customers(id)
);

-- Stores (branches) with their settings
CREATE TABLE IF NOT EXISTS stores (
  id TEXT PRIMARY KEY,
  name TEXT,
  store_slug TEXT UNIQUE,
  store_slug_changed_at TEXT,
  storefront_dirty_at TEXT,
  paystack_subaccount_code TEXT,
  paystack_subaccount_country TEXT,
  paystack_bank_code TEXT,
  paystack_account_number_last4 TEXT,
  paystack_fee_dirty_at TEXT,
  store_type TEXT DEFAULT 'store',
  device_id TEXT UNIQUE,
  user_id TEXT,
  location TEXT,
  address TEXT,
  phone TEXT,
  email TEXT,
  logo_url TEXT,
  currency TEXT DEFAULT 'NGN',
  vat_percentage REAL DEFAULT 0,
  is_initialized INTEGER DEFAULT 0,
  theme TEXT DEFAULT 'default',
  pcn_license TEXT,
  registration_number TEXT,
  tax_number TEXT,
  reseller_commission_percentage REAL DEFAULT 0,
  receipt_header TEXT,
  receipt_footer TEXT,
  receipt_tagline TEXT,
  show_logo_on_receipt INTEGER DEFAULT 1,
  receipt_logo_position TEXT DEFAULT 'above',
  show_contact_on_receipt INTEGER DEFAULT 1,
  show_phone_on_receipt INTEGER DEFAULT 1,
  show_address_on_receipt INTEGER DEFAULT 1,
  show_barcode_on_receipt INTEGER DEFAULT 1,
  hide_powered_by INTEGER DEFAULT 0,
  low_stock_warning INTEGER DEFAULT 1,
  expiry_warning INTEGER DEFAULT 1,
  expiry_warning_days INTEGER DEFAULT 90,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  auto_sync_enabled INTEGER DEFAULT 1,
  auto_sync_interval INTEGER DEFAULT 30,
  status TEXT DEFAULT 'Active',
  suspension_reason TEXT,
  show_retail_suggestions INTEGER DEFAULT 0,
  require_payment_account INTEGER DEFAULT 0,
  enabled_payment_methods TEXT DEFAULT '["cash","card","transfer","credit","mixed"]',
  online_store_enabled INTEGER DEFAULT 0,
  custom_units TEXT DEFAULT '[]',
  is_demo INTEGER DEFAULT 0,
  require_sale_notes INTEGER DEFAULT 0,
  display_stock_levels INTEGER DEFAULT 1,
  loyalty_program_enabled INTEGER DEFAULT 1,
  loyalty_points_per_currency REAL DEFAULT 0.01,
  uppercase_display_enabled INTEGER DEFAULT 1,
  loyalty_defaults_seeded_at TEXT,
  permission_groups_seeded_at TEXT,
  permission_catalog_version INTEGER,
  staff_can_request_transfers INTEGER DEFAULT 0,
  markup_sales_enabled INTEGER DEFAULT 0,
  allow_sale_without_stock INTEGER DEFAULT 0
);

-- Expenses
CREATE TABLE IF NOT EXISTS expenses (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  category TEXT NOT NULL,
  description TEXT,
  amount REAL NOT NULL,
  date TEXT NOT NULL,
  payment_method TEXT,
  vendor_name TEXT,
  reference_number TEXT,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  store_id TEXT,
  covers_months INTEGER
);

-- Staff accounts
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  first_name TEXT,
  last_name TEXT,
  username TEXT,
  email TEXT UNIQUE,
  pin TEXT,
  role TEXT DEFAULT 'staff',
  store_id TEXT,
  is_active INTEGER DEFAULT 1,
  auto_lock_duration INTEGER DEFAULT 5,
  permission_group_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  UNIQUE(store_id, username)
);

-- Audit log
CREATE TABLE IF NOT EXISTS audit_logs (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  action TEXT,
  table_name TEXT,
  record_id TEXT,
  details TEXT,
  correlation_id TEXT,
  occurrence_count INTEGER DEFAULT 1,
  last_occurred_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Purchase orders
CREATE TABLE IF NOT EXISTS purchase_orders (
  id TEXT PRIMARY KEY,
  order_number TEXT,
  supplier_id TEXT,
  ordered_by TEXT,
  order_date TEXT,
  status TEXT DEFAULT 'pending',
  type TEXT DEFAULT 'standard',
  payment_status TEXT DEFAULT 'unpaid',
  amount_paid REAL DEFAULT 0,
  due_date TEXT,
  total_amount REAL DEFAULT 0,
  notes TEXT,
  created_at TEXT,
  received_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Lines of a purchase order
CREATE TABLE IF NOT EXISTS purchase_order_items (
  id TEXT PRIMARY KEY,
  po_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  bulk_quantity INTEGER NOT NULL,
  quantity_received INTEGER DEFAULT 0,
  units_per_bulk INTEGER NOT NULL,
  unit_cost REAL NOT NULL,
  subtotal REAL NOT NULL,
  selling_price REAL,
  cost_price_override REAL,
  lot_number TEXT,
  expiry_date TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Suppliers
CREATE TABLE IF NOT EXISTS suppliers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  contact_person TEXT,
  phone TEXT,
  email TEXT,
  address TEXT,
  tax_id TEXT,
  payment_terms INTEGER DEFAULT 30,
  rating REAL DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Stock count results, one row for each product counted
CREATE TABLE IF NOT EXISTS stock_audits (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL,
  expected_quantity INTEGER NOT NULL,
  actual_quantity INTEGER NOT NULL,
  difference INTEGER NOT NULL,
  expected_cost_price REAL,
  actual_cost_price REAL,
  cost_price_difference REAL,
  expected_selling_price REAL,
  actual_selling_price REAL,
  selling_price_difference REAL,
  notes TEXT,
  user_id TEXT NOT NULL,
  status TEXT DEFAULT 'pending',
  reconciled_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Device-local stock count draft, one row for each store
CREATE TABLE IF NOT EXISTS stock_audit_drafts (
  store_id TEXT PRIMARY KEY,
  user_id TEXT,
  items_json TEXT NOT NULL,
  updated_at TEXT
);

-- Device-local stock adjustment draft, one row for each store
CREATE TABLE IF NOT EXISTS stock_adjustment_drafts (
  store_id TEXT PRIMARY KEY,
  user_id TEXT,
  draft_json TEXT NOT NULL,
  updated_at TEXT
);

-- Sales put on hold at the till
CREATE TABLE IF NOT EXISTS held_transactions (
  id TEXT PRIMARY KEY,
  customer_id TEXT,
  customer_name TEXT,
  items_json TEXT NOT NULL,
  total_amount REAL NOT NULL,
  discount REAL DEFAULT 0,
  discount_type TEXT,
  is_reseller_sale INTEGER DEFAULT 0,
  markup_type TEXT,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Loyalty points earned or redeemed
CREATE TABLE IF NOT EXISTS loyalty_transactions (
  id TEXT PRIMARY KEY,
  customer_id TEXT NOT NULL,
  points REAL NOT NULL,
  type TEXT NOT NULL,
  transaction_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Loyalty tiers
CREATE TABLE IF NOT EXISTS loyalty_tiers (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  name TEXT NOT NULL,
  min_spend REAL DEFAULT 0,
  points_multiplier REAL DEFAULT 1,
  benefits TEXT,
  color TEXT DEFAULT 'bg-gray-400',
  sort_order INTEGER DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Loyalty redemption options
CREATE TABLE IF NOT EXISTS loyalty_redemption_options (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  label TEXT NOT NULL,
  points_cost REAL DEFAULT 0,
  discount_value REAL DEFAULT 0,
  description TEXT,
  icon_key TEXT DEFAULT 'tag',
  is_active INTEGER DEFAULT 1,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Crash log and user feedback
CREATE TABLE IF NOT EXISTS feedback (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  type TEXT NOT NULL,
  content TEXT NOT NULL,
  contact_email TEXT,
  status TEXT DEFAULT 'pending',
  fingerprint TEXT,
  occurrence_count INTEGER DEFAULT 1,
  last_occurred_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _deleted INTEGER DEFAULT 0,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT
);

-- The stock ledger: every change of a batch's quantity
CREATE TABLE IF NOT EXISTS stock_movements (
  id TEXT PRIMARY KEY,
  stock_batch_id TEXT,
  product_id TEXT NOT NULL,
  movement_type TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  unit_cost REAL,
  total_cost REAL,
  reference_id TEXT,
  reference_type TEXT,
  reason TEXT,
  performed_by TEXT,
  movement_date TEXT,
  status TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Payment accounts offered at checkout
CREATE TABLE IF NOT EXISTS payment_accounts (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  name TEXT NOT NULL,
  account_type TEXT NOT NULL,
  account_number TEXT,
  bank_name TEXT,
  is_active INTEGER DEFAULT 1,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Permission groups of a store
CREATE TABLE IF NOT EXISTS permission_groups (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  name TEXT NOT NULL,
  based_on_role TEXT NOT NULL,
  is_default INTEGER DEFAULT 0,
  permissions TEXT NOT NULL DEFAULT '[]',
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Device-local JSON settings by key
CREATE TABLE IF NOT EXISTS system_configs (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT
);

-- Products that customers asked for
CREATE TABLE IF NOT EXISTS requested_products (
  id TEXT PRIMARY KEY,
  product_name TEXT NOT NULL,
  requested_by_customer TEXT,
  request_count INTEGER DEFAULT 1,
  quantity INTEGER DEFAULT 1,
  notes TEXT,
  status TEXT DEFAULT 'pending',
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Supplier payments (created by the schema, nothing writes it)
CREATE TABLE IF NOT EXISTS supplier_payments (
  id TEXT PRIMARY KEY,
  supplier_id TEXT NOT NULL,
  po_id TEXT,
  amount REAL NOT NULL,
  payment_date TEXT NOT NULL,
  payment_method TEXT,
  reference_note TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Services that can be sold
CREATE TABLE IF NOT EXISTS services (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  name TEXT NOT NULL,
  code TEXT,
  description TEXT,
  category TEXT,
  price REAL DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Services on a sale
CREATE TABLE IF NOT EXISTS sale_services (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  sale_id TEXT NOT NULL,
  service_id TEXT,
  service_name TEXT NOT NULL,
  quantity INTEGER DEFAULT 1,
  unit_price REAL DEFAULT 0,
  total_price REAL DEFAULT 0,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

-- Returned services
CREATE TABLE IF NOT EXISTS return_services (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  return_id TEXT NOT NULL,
  sale_service_id TEXT,
  quantity INTEGER DEFAULT 1,
  refund_amount REAL DEFAULT 0,
  reason TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);
)sql";

// The answer comes from STORE_SCOPED_TABLES alone, not from the columns in SCHEMA_SQL, and the two
// differ in both directions. users and payment_accounts have a store_id column but are not listed,
// so they give false. products and sales are listed and give true, though their CREATE TABLE above
// has no store_id, so that column has to be added elsewhere before a row can be stamped. A new
// table with rows of one store therefore needs an entry in the list as well as its SQL. The view
// is only read during the call, and it must not be built from a null pointer.
bool isStoreScoped(std::string_view table) {
  // A linear scan that compares whole names, byte by byte and with case: "sales" is found, while
  // "Sales", "main.sales" and "sale" are not, although SQLite itself ignores case in table names.
  // The array's size is written out as 29, so it has to change with the list. One entry too many
  // does not compile, but a size larger than the list leaves empty views at the end, and then an
  // empty table name would count as store scoped.
  return std::find(STORE_SCOPED_TABLES.begin(), STORE_SCOPED_TABLES.end(), table) != STORE_SCOPED_TABLES.end();
}

// Cuts at every semicolon without knowing any SQL, so quotes, comments and nested bodies give no
// protection. A default such as 'a;b' would be torn into two broken statements, and so would a
// trigger, whose BEGIN ... END body needs semicolons of its own. The statements are built afresh
// on each call and belong to the caller. openDatabase counts the entries of sqlite_master before
// it runs them, because afterwards even a new file has tables and could no longer be told from an
// old one.
std::vector<std::string> schemaStatements() {
  // Filled strictly in the order of the text. CREATE INDEX on stock_batches and on _sync_conflicts
  // fails if its table does not exist yet, so the pieces must not be sorted or regrouped on the
  // way.
  std::vector<std::string> statements;
  // A std::string copy gives the loop find and substr with bounds it can check, which the bare
  // character pointer does not offer. The copy ends at the first NUL character, so a NUL inside
  // the literal would silently drop every table after it. SCHEMA_SQL is set by a constant
  // initializer, so it is ready even if this is called while other globals are still being
  // constructed.
  std::string text = SCHEMA_SQL;
  // Index of the first character not yet handed out. Everything before it has been stored, dropped
  // as blank or was a separator, so no character can end up in two statements.
  std::size_t start = 0;
  // The condition holds on every pass, and the loop really ends at the break below. A semicolon is
  // found at size - 1 at the latest, so start can reach size but not go beyond it. At start ==
  // size, which happens when the text ends right on a semicolon, find reports nothing and substr
  // returns an empty piece. One step further substr would throw std::out_of_range. An empty text
  // also takes one pass and yields no statements.
  while (start <= text.size()) {
    // The search begins at start, so it finds the nearest separator of the current piece and not
    // an earlier one again. Two semicolons in a row give end == start and an empty piece, which is
    // dropped like other blank ones. npos means that the rest of the text is the last piece.
    std::size_t end = text.find(';', start);
    // The second argument of substr is a length, not an end position, hence end - start, and the
    // semicolon itself stays out. For the text "A;\nB;\n", with A and B standing for statements,
    // the first pass has start 0 and end 1 and takes "A". The second has start 2 and end 4 and
    // takes two characters, the newline and B. The third starts at 5, finds no separator and takes
    // the final newline. Without a separator the length is npos, which substr cuts down to what is
    // left.
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The schema ends with a semicolon and a newline, so the last piece is just that newline and
    // has to be recognised as no statement. all_of is true for an empty range, so an empty piece
    // counts as blank too. The parameter is unsigned char because std::isspace is undefined for
    // negative values, which a plain char can hold for bytes outside ASCII. Only white space is
    // blank: a closing "-- note" after the last semicolon would pass as a statement although it
    // holds no SQL to run.
    bool blank = std::all_of(piece.begin(), piece.end(), [](unsigned char c) { return std::isspace(c); });
    // The piece is stored untrimmed. The first one starts with a newline and the line "--
    // Catalogue items (medicines and other goods)" before its CREATE TABLE. SQLite skips white
    // space and comments and needs no semicolon after a single statement, so this text runs as it
    // is. The line breaks inside matter: a "--" comment runs to the end of its line, so joining
    // the lines would turn the whole CREATE into a comment.
    if (!blank) statements.push_back(piece);
    // Stands after the push so that a last statement without a semicolon is kept: "A;B" gives both
    // A and B. It must also come before the next line, because npos + 1 wraps round to 0, and the
    // loop would then start again from the beginning and grow the vector without end.
    if (end == std::string::npos) break;
    // Steps over the separator. Starting at end itself would find the same semicolon again and
    // produce empty pieces forever. The newline that follows is not skipped here and becomes the
    // start of the next piece, as does the comment line above the next table.
    start = end + 1;
  }
  // Empty only if the text holds nothing but white space and semicolons. openDatabase would then
  // run no schema statement and go straight on to the migration pass, without any error to show
  // that the tables were not created.
  return statements;
}

}  // namespace core::db
