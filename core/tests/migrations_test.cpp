/*
 * Opens SQLite files in various states, from missing to filled with old tables, and checks what
 * initDatabase makes of the schema, the rows and the statistics. A test usually shapes the file
 * through exec, starts a core on it with open, and reads the outcome from the answer or through
 * query. exec and query use connections of their own, so they see what is really in the file and
 * not what the core reports. Tests that change the file after an open call close first, then open
 * again to see what a second start does. Several cases depend on legacyClearedFlag, the option
 * that says whether old transactions were cleared before.
 */
#include "db/migrations.h"
#include "db/schema.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using core::Json;

// A database file prepared with plain SQL, as an older build would have left it.
class LegacyFile {
 public:
  LegacyFile() : folder_(coretest::freshFolder()) {}
  ~LegacyFile() { std::filesystem::remove_all(folder_); }

  // ASSERT needs a function returning void, and a failure ends this function but not the test that
  // called it. sqlite3_open creates the file if it is not there yet, so the first call also makes
  // the database.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_ / "tavimor.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before SQLite's buffer is freed, and the connection is closed before the
    // result is checked, so failing SQL leaves nothing open.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // Opens the file through the desktop path; answers the initDatabase answer.
  Json open(Json options = Json::object()) {
    // Builds a new core on the same folder each time, so a second open behaves like a restart of
    // the app on an existing file.
    core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)),
                                         coretest::fixedEnvironment());
    return core_->call("initDatabase", Json::array({options}));
  }

  Json query(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open((folder_ / "tavimor.db").c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    Json rows = Json::array();
    // SQL that does not prepare, for example because a table is missing, gives an empty array just
    // as a query without matches does.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        Json row = Json::object();
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          // Integers and nulls keep their type; the rest comes back as text, so a REAL column
          // holding 1 reads as "1.0". Expected values in the tests have to follow this.
          switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: row[sqlite3_column_name(statement, i)] = sqlite3_column_int64(statement, i); break;
            case SQLITE_NULL: row[sqlite3_column_name(statement, i)] = nullptr; break;
            default:
              row[sqlite3_column_name(statement, i)] = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          }
        }
        rows.push_back(row);
      }
    }
    // The statement must be finalized before the close, because sqlite3_close refuses a connection
    // that still has one. Finalizing the null left by a failed prepare does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  Json scalar(const std::string& sql) {
    Json rows = query(sql);
    // Takes the first member of the first row, so the SQL should select a single column. No row
    // gives null, which makes a comparison with an expected value fail instead of crashing.
    return rows.empty() ? Json(nullptr) : rows[0].begin().value();
  }

  // Everything the schema consists of, for before/after comparisons.
  Json schemaSnapshot() { return query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"); }

  // Needs an open before it, since there is no core until then.
  Json call(const std::string& op, const Json& args = Json::array()) { return core_->call(op, args); }

  // Destroys the core, and with it its hold on the file, before a test writes through exec or
  // opens again.
  void close() { core_.reset(); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<core::Core> core_;
};

// The answer of initDatabase lists the tables it changed. sqlite_stat1 in that list means the
// statistics were taken, because that is where ANALYZE keeps them.
bool touched(const Json& answer, const std::string& table) {
  const Json& tables = answer["tables"];
  return std::find(tables.begin(), tables.end(), Json(table)) != tables.end();
}

TEST(Migrations, FreshDatabaseGetsEveryTableColumnIndexAndOneAnalyze) {
  LegacyFile file;
  Json answer = file.open();
  ASSERT_EQ(answer["result"], true) << answer.dump();
  // The schema's 41 tables, and the device's own sign-in records and customer totals beside them.
  EXPECT_EQ(file.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                        "AND name NOT IN ('_login_lockouts', '_customer_totals')"),
            41);
  EXPECT_EQ(file.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('_login_lockouts', 'users_mark_device_held_user')"), 2);
  // An underscore in LIKE matches one character of any kind, so it is escaped to stand for itself.
  // The backslashes are doubled for the C++ string.
  EXPECT_EQ(file.scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '\\_customer\\_totals%' ESCAPE '\\'"), 9);
  for (auto [table, column] : {std::pair{"stock_batches", "selling_price"}, {"sales", "cashier_id"}, {"products", "store_id"},
                               {"_sync_state", "rewound_from"}})
    EXPECT_EQ(file.scalar("SELECT count(*) FROM pragma_table_info('" + std::string(table) + "') WHERE name = '" + column + "'"), 1)
        << table << "." << column;
  // Walks the list the migration code itself exports, so an index added there is checked here
  // without a change to the test.
  for (const auto& index : core::db::READ_PATH_INDEXES)
    EXPECT_EQ(file.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" + std::string(index.name) + "'"), 1)
        << index.name;
  EXPECT_TRUE(touched(answer, "sqlite_stat1"));
  // A new database carries the marker from its first start, so a later open does not take it for
  // an old one whose sales need clearing.
  EXPECT_EQ(file.scalar("SELECT value FROM system_configs WHERE key = 'tavimor_cleared_legacy_v2'"), "true");
}

// Statistics taken while the ledger held only unreferenced stock (opening stock, imports) must
// not make one sale's movements a scan of the whole ledger.
TEST(Migrations, MovementsOfOneReferenceAreReadByIndexWhateverTheStatistics) {
  LegacyFile file;
  file.open();
  file.close();
  // Puts back the plain index on reference_id and adds 5,000 movements, i running from 0 to 4999,
  // without a reference. ANALYZE then records an index in which one value matches the whole table,
  // which tells the planner it is hardly worth using.
  file.exec("CREATE INDEX idx_stock_movements_reference_id ON stock_movements(reference_id); "
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
            "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, created_at) "
            "SELECT 'm' || i, 'b' || i, 'p' || i, 'purchase', 5, '2026-01-01T00:00:00.000Z' FROM n; ANALYZE;");
  ASSERT_EQ(file.open()["result"], true);
  // The second open must remove the plain index, so that the planner is left with the one checked
  // below.
  EXPECT_EQ(file.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'idx_stock_movements_reference_id'"), 0);
  file.close();
  // Takes the statistics again over the same unreferenced rows, so the plan is chosen under the
  // conditions that used to favour a scan.
  file.exec("ANALYZE");
  Json plan = file.query(
      "EXPLAIN QUERY PLAN SELECT m.quantity FROM stock_movements m WHERE m.reference_id = 'sale-1' "
      "AND m.reference_type IN ('backorder', 'backorder_settlement') AND m._deleted = 0 ORDER BY m.movement_date, m.id");
  // An empty plan would mean the query did not prepare, and the search below would then fail for a
  // misleading reason.
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(plan.dump().find("idx_stock_movements_referenced"), std::string::npos) << plan.dump();
}

TEST(Migrations, SecondOpenChangesNothing) {
  LegacyFile file;
  file.open();
  file.close();
  Json before = file.schemaSnapshot();
  Json answer = file.open();
  // No changed table at all also means that no statistics were taken on the second start.
  EXPECT_EQ(answer["tables"], Json::array()) << answer.dump();
  EXPECT_EQ(file.schemaSnapshot(), before);
}

// The tables an older build left behind, before most columns existed.
const char* kOldTables = R"sql(
  CREATE TABLE stores (id TEXT PRIMARY KEY, name TEXT);
  CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT NOT NULL, category_id TEXT);
  CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, _deleted INTEGER DEFAULT 0);
  CREATE TABLE purchase_orders (id TEXT PRIMARY KEY, order_number TEXT, supplier_id TEXT NOT NULL,
    status TEXT DEFAULT 'pending', total_amount REAL DEFAULT 0, created_at TEXT, updated_at TEXT);
  CREATE TABLE _sync_state (table_name TEXT PRIMARY KEY, last_synced_at TEXT, server_cursor TEXT);
  CREATE TABLE sales (id TEXT PRIMARY KEY, transaction_number TEXT UNIQUE NOT NULL, subtotal REAL NOT NULL,
    total_amount REAL NOT NULL, created_at TEXT);
)sql";

TEST(Migrations, LegacyFixturesKeepEveryRow) {
  struct Case {
    const char* name;
    int stores;
  } cases[] = {{"one store", 1}, {"two stores", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyFile file;
    file.exec(kOldTables);
    file.exec("INSERT INTO stores (id, name) VALUES ('s1', 'One')");
    // The second store takes away the obvious owner of rows without a store_id. With one store
    // they are given s1; with two the migration leaves products at null instead of guessing.
    if (c.stores == 2) file.exec("INSERT INTO stores (id, name) VALUES ('s2', 'Two')");
    // Each row aims at one step: p1 points to a deleted category and must lose the link, both
    // product names must come out trimmed and in lower case, the orders must survive a table
    // rebuild, and the sync cursor must survive the new store column.
    file.exec(R"sql(
      INSERT INTO categories (id, name, _deleted) VALUES ('c-live', 'Pain', 0), ('c-gone', 'Old', 1);
      INSERT INTO products (id, name, category_id) VALUES ('p1', '  Paracetamol ', 'c-gone'), ('p2', 'ASPIRIN', 'c-live');
      INSERT INTO purchase_orders (id, order_number, supplier_id) VALUES ('po1', 'PO-1', 'sup1'), ('po2', 'PO-2', 'sup2');
      INSERT INTO _sync_state (table_name, last_synced_at, server_cursor) VALUES ('products', '2026-01-01', 'cursor-7');
    )sql");
    // The flag says old transactions were cleared already, which keeps that step out of this test.
    Json answer = file.open(Json{{"legacyClearedFlag", "true"}});
    ASSERT_EQ(answer["result"], true) << answer.dump();

    EXPECT_EQ(file.query("SELECT id, name, category_id, store_id FROM products ORDER BY id"),
              Json::parse(c.stores == 1 ? R"([{"id":"p1","name":"paracetamol","category_id":null,"store_id":"s1"},
                                              {"id":"p2","name":"aspirin","category_id":"c-live","store_id":"s1"}])"
                                        : R"([{"id":"p1","name":"paracetamol","category_id":null,"store_id":null},
                                              {"id":"p2","name":"aspirin","category_id":"c-live","store_id":null}])"));
    EXPECT_EQ(file.query("SELECT id, supplier_id FROM purchase_orders ORDER BY id"),
              Json::parse(R"([{"id":"po1","supplier_id":"sup1"},{"id":"po2","supplier_id":"sup2"}])"));
    // The old table declared supplier_id NOT NULL, and 0 shows that the rebuild lifted it. The
    // column name is quoted because NOTNULL is a keyword in SQLite.
    EXPECT_EQ(file.scalar("SELECT \"notnull\" FROM pragma_table_info('purchase_orders') WHERE name = 'supplier_id'"), 0);
    EXPECT_EQ(file.query("SELECT store_id, table_name, server_cursor FROM _sync_state"),
              Json::parse(c.stores == 1 ? R"([{"store_id":"s1","table_name":"products","server_cursor":"cursor-7"}])"
                                        : R"([{"store_id":"","table_name":"products","server_cursor":"cursor-7"}])"));
    // Old transactions survive: the device says it already cleared them.
    EXPECT_EQ(file.scalar("SELECT count(*) FROM sales"), 0);

    file.close();
    Json before = file.schemaSnapshot();
    Json again = file.open(Json{{"legacyClearedFlag", "true"}});
    // Once supplier_id accepts null there is nothing left to relax, so the next start must leave
    // the table alone.
    EXPECT_FALSE(touched(again, "purchase_orders")) << "rebuilt twice";
    EXPECT_EQ(file.schemaSnapshot(), before);
  }
}

TEST(Migrations, PurchaseOrderRebuildIsAllOrNothing) {
  LegacyFile file;
  file.exec(kOldTables);
  file.exec("INSERT INTO purchase_orders (id, order_number, supplier_id) VALUES ('po1', 'PO-1', 'sup1')");
  // A view over the old table makes the final rename fail after the old table was dropped.
  file.exec("CREATE VIEW order_numbers AS SELECT order_number FROM purchase_orders");
  Json answer = file.open(Json{{"legacyClearedFlag", "true"}});
  // A failed rebuild does not stop the app from opening; it is reported in the logs instead.
  ASSERT_EQ(answer["result"], true) << answer.dump();
  EXPECT_EQ(file.scalar("SELECT count(*) FROM purchase_orders"), 1);
  // The row is still there and the column is still NOT NULL, so the old table came back as it was,
  // although the rebuild had already dropped it.
  EXPECT_EQ(file.scalar("SELECT \"notnull\" FROM pragma_table_info('purchase_orders') WHERE name = 'supplier_id'"), 1);
  bool logged = false;
  // rfind from position 0 tests whether the message starts with this text, so the error detail
  // after it may vary. One matching line is enough.
  for (const auto& line : answer["logs"])
    logged |= line["message"].get<std::string>().rfind("Failed to relax purchase_orders.supplier_id to nullable", 0) == 0;
  EXPECT_TRUE(logged) << answer.dump();
}

TEST(Migrations, OldTransactionsAreClearedOnceAndNeverFromADatabaseThisBuildUsed) {
  struct Case {
    const char* name;
    Json flag;            // what the shell's storage says
    bool has_marker;      // the database already carries this build's marker
    long long sales_left;
  } cases[] = {
      {"flag absent, older database", nullptr, false, 0},
      {"flag set", "true", false, 2},
      {"shell could not tell", Json(), false, 2},
      {"storage lost, database already used", nullptr, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyFile file;
    file.exec(kOldTables);
    file.exec("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('a', 'T1', 1, 1), ('b', 'T2', 2, 2)");
    // The marker outweighs a missing flag: a shell that lost its storage must not cause the sales
    // of a database in use to be deleted.
    if (c.has_marker)
      file.exec("CREATE TABLE system_configs (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT);"
                "INSERT INTO system_configs VALUES ('tavimor_cleared_legacy_v2', 'true', NULL)");
    // A null flag and an absent one mean different things. Null says the storage was read and held
    // no flag, so the old sales are cleared; an absent key says the shell could not tell, so they
    // are kept. Both are null in the Case table, hence the choice by name.
    Json options = std::string(c.name) == "shell could not tell" ? Json::object() : Json{{"legacyClearedFlag", c.flag}};
    file.open(options);
    EXPECT_EQ(file.scalar("SELECT count(*) FROM sales"), c.sales_left);
    file.close();
    file.exec("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('c', 'T3', 3, 3)");
    // Opens with the null flag that cleared the sales in the first case. The new sale must still
    // survive, which also shows that the first open leaves its marker when it cleared nothing: two
    // kept sales become three.
    file.open(Json{{"legacyClearedFlag", nullptr}});
    EXPECT_EQ(file.scalar("SELECT count(*) FROM sales"), c.sales_left + 1) << "cleared a second time";
  }
}

TEST(Migrations, StatisticsAreRetakenOnlyWhenSalesOutgrowThem) {
  // The statistics come from an empty sales table, so the limit lies just above 1,000 new rows:
  // 1,000 do not bring a new ANALYZE and 1,001 do.
  for (auto [sales, due] : {std::pair{1000, false}, {1001, true}}) {
    SCOPED_TRACE(sales);
    LegacyFile file;
    file.open();  // statistics taken while sales is empty
    file.close();
    file.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(sales) +
              ") INSERT INTO sales (id, transaction_number, subtotal, total_amount) SELECT 's' || i, 'T' || i, 1, 1 FROM n");
    EXPECT_EQ(touched(file.open(), "sqlite_stat1"), due);
  }
}

TEST(Migrations, DiagnosisNamesLeftoversOfOlderBuilds) {
  LegacyFile file;
  file.exec(kOldTables);
  // Sets up one leftover for each expected finding. There are two stores, so the product cannot be
  // given to either and keeps an empty store_id, and the users table has its old rule of one
  // username across stores.
  file.exec("CREATE TABLE medicines (id TEXT); CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT UNIQUE);"
            "INSERT INTO stores (id) VALUES ('s1'), ('s2'); INSERT INTO products (id, name) VALUES ('p', 'x')");
  file.open(Json{{"legacyClearedFlag", "true"}});
  Json report = file.call("diagnoseLegacySchema")["result"];
  EXPECT_EQ(report["clean"], false);
  // The sentences are compared word for word and in this order, so a change to the wording or to
  // the order of the checks has to be made here as well.
  EXPECT_EQ(report["findings"], Json::parse(R"([
    "Legacy table \"medicines\" still exists (should have been renamed).",
    "\"products\" has 1 row(s) with no store_id (backfill hasn't run or table predates it).",
    "\"users\" table is missing UNIQUE(store_id, username) (still on the old bare-username constraint)."])"));
  // The open above already rebuilt purchase_orders, so that migration has nothing left to do on
  // this file. The backfill still has the one product row without a store.
  EXPECT_EQ(report["retirable"]["relaxPurchaseOrdersSupplierIdNullable"]["ok"], true);
  EXPECT_EQ(report["retirable"]["backfillStoreIdOnLegacyRows"]["ok"], false);

  LegacyFile fresh;
  fresh.open();
  Json clean = fresh.call("diagnoseLegacySchema")["result"];
  EXPECT_EQ(clean["clean"], true) << clean.dump();
  EXPECT_EQ(clean["retirable"]["backfillStoreIdOnLegacyRows"]["ok"], true);
}

}  // namespace
