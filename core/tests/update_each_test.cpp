// Updating many rows together must store exactly what updating them one at a time stores:
// the same rows, queue entries and audit rows, in the same order, with the same ids.
#include "db/audit.h"
#include "db/sync_queue.h"
#include "db/writes.h"
#include "golden_support.h"
#include "rpc/dispatcher.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// Each item is [id, fields]. The order is kept and repeated ids are not merged, so both ways of
// updating get the same list.
std::vector<core::db::RowChanges> changesFrom(const Json& list) {
  std::vector<core::db::RowChanges> rows;
  for (const Json& item : list) rows.push_back({item[0].get<std::string>(), item[1]});
  return rows;
}

// The reference for the comparison: one update per row in list order, so a repeated row is updated
// on top of its own earlier change. A third argument is ignored.
Json updateInTurn(core::CallContext& context, const Json& args) {
  for (const auto& row : changesFrom(args[1])) core::db::update(context, args[0].get<std::string>(), row.id, row.fields);
  return nullptr;
}

// With `args[2]` true, each row goes with what a caller read of it just before.
Json updateTogether(core::CallContext& context, const Json& args) {
  auto rows = changesFrom(args[1]);
  if (args.size() > 2 && args[2] == true)
    for (auto& row : rows) {
      // The rows are read before updateEach writes anything. When s1 is listed twice, both entries
      // therefore carry _version 3, the second one already out of date by the time its turn comes.
      // The alias fixes the key under which the rowid is read below.
      Json read = context.db().query("SELECT rowid AS \"rowid\", id, _version, store_id FROM sales WHERE id = ?",
                                     Json::array({row.id}));
      // A row that is not in the table, such as s-missing, goes on without a known row, so one
      // call can mix rows that were read with rows that were not.
      if (!read.empty())
        row.read = core::db::KnownRow{read[0]["rowid"].get<int64_t>(), read[0]["_version"], read[0]["store_id"]};
    }
  core::db::updateEach(context, args[0].get<std::string>(), rows);
  return nullptr;
}

// Seeds through the dispatcher with plain SQL, so the seeded rows bring no queue entries or audit
// rows but those the SQL itself inserts.
Json runSql(core::CallContext& context, const Json& args) {
  context.db().execute(args[0].get<std::string>());
  return nullptr;
}

// Every table but SQLite's own and this device's derived bookkeeping, in storage order.
Json everything(core::CallContext& context, const Json&) {
  // The result is keyed by table name, so a difference can be reported for the table it is in.
  // Ordering by rowid makes the order of insertion part of the comparison, and it requires each
  // table listed here to have a rowid.
  Json all = Json::object();
  for (const Json& table : context.db().query(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
           "AND (substr(name, 1, 1) <> '_' OR name = '_sync_queue') ORDER BY name"))
    all[table["name"].get<std::string>()] =
        context.db().query("SELECT * FROM \"" + table["name"].get<std::string>() + "\" ORDER BY rowid");
  return all;
}

// Queue entries [table, record, operation, payload, instant]: appended together, or each by a
// plain insert of its own, the reference.
Json appendEntries(core::CallContext& context, const Json& args) {
  // The second argument picks the way: true appends the whole list in one call, anything else
  // inserts entry by entry.
  const Json& list = args[0];
  if (args[1] == true) {
    // get_ref lends the strings held in args instead of copying them and throws if an element is
    // not text; args lives until the call returns, longer than the entries.
    std::vector<core::db::QueueAppend> entries;
    for (const Json& e : list)
      entries.push_back({e[0].get_ref<const std::string&>(), e[1].get_ref<const std::string&>(),
                         e[2].get_ref<const std::string&>(), e[3].get_ref<const std::string&>(),
                         e[4].get_ref<const std::string&>()});
    core::db::appendManyToSyncQueue(context, entries);
  } else {
    // An entry is already an array of five values in column order, so it serves as the bound
    // values as it stands. The retry columns are fixed at 0 and NULL, the state of an entry not
    // yet tried.
    for (const Json& e : list)
      context.db().execute("INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, "
                           "retry_count, next_retry_at) VALUES (?, ?, ?, ?, ?, 0, NULL)",
                           e);
  }
  return nullptr;
}

// Audit rows {user, store, action, table, record, details, correlation}, stamped with the
// clock's instant and ids from the id source: inserted together, or each by a plain insert.
Json insertAudits(core::CallContext& context, const Json& args) {
  // Read once, so all rows of the call share one instant, used for both created_at and
  // last_occurred_at.
  const std::string now = context.nowIso();
  std::vector<core::db::PreparedAudit> rows;
  // Keeps a JSON null as an absent value, which ends up as SQL NULL and not as text.
  auto text = [](const Json& value) { return value.is_null() ? std::nullopt : std::optional<std::string>(value); };
  // Rows are prepared before the way is chosen, so both ways draw their ids from the random source
  // in the same order and only the inserting differs. Preparing them inside one branch could shift
  // the ids and make equal rows look different.
  for (const Json& a : args[0])
    rows.push_back(core::db::prepareAudit(
        context,
        core::db::AuditEntry{a["action"], a["table"], a["record"], Json(), text(a["store"]), text(a["correlation"]),
                             text(a["user"]), text(a["details"])},
        now, context.random()));
  if (args[1] == true) {
    core::db::insertAuditRows(context, rows);
  } else {
    // Ten values fill the ten placeholders; occurrence_count is written as 1 in the statement, and
    // the instant is bound twice.
    for (const auto& row : rows)
      context.db().execute(
          "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
          "occurrence_count, last_occurred_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
          Json::array({row.id, row.user_id ? Json(*row.user_id) : Json(), row.store_id ? Json(*row.store_id) : Json(),
                       row.action, row.table_name, row.record_id, row.details ? Json(*row.details) : Json(),
                       row.correlation_id ? Json(*row.correlation_id) : Json(), now, now}));
  }
  return nullptr;
}

// Handed to each Dispatcher below, so the helpers are called by name and run through the same path
// as the core's own operations. The real ones are registered too, since the tests also call
// initDatabase and setActiveStoreId.
void operations(core::Registry& registry) {
  core::registerAllOperations(registry);
  registry.add("testUpdateInTurn", core::OperationKind::Write, updateInTurn);
  registry.add("testUpdateTogether", core::OperationKind::Write, updateTogether);
  registry.add("testSql", core::OperationKind::Write, runSql);
  registry.add("testEverything", core::OperationKind::Read, everything);
  registry.add("testAppendEntries", core::OperationKind::Write, appendEntries);
  registry.add("testInsertAudits", core::OperationKind::Write, insertAudits);
}

// Run in this order after initDatabase. Only store-main is put into stores, although s-other names
// another store, so s-unowned can be claimed. The queue gives each sale a different start: s1 has
// an unsent INSERT, s2 an UPDATE that can be merged, s3 a payload that is not JSON, s4 two
// UPDATEs, and m7 one UPDATE in the middle of the 90 generated rows. Those have _version i % 3, so
// m3 starts at 0.
const char* const kSeed[] = {
    "INSERT INTO stores (id, name) VALUES ('store-main', 'Main')",
    "INSERT INTO sales (id, transaction_number, subtotal, total_amount, amount_paid, payment_status, store_id, _version) "
    "VALUES ('s1', 'T1', 100, 100, 0, 'pending', 'store-main', 3), ('s2', 'T2', 50.5, 50.5, 0, 'pending', 'store-main', 1), "
    "('s3', 'T3', 20, 20, 5, 'partial', 'store-main', 2), ('s4', 'T4', 10, 10, 0, 'pending', 'store-main', 1), "
    "('s-unowned', 'T5', 30, 30, 0, 'pending', NULL, 1), ('s-other', 'T6', 40, 40, 0, 'pending', 'store-other', 1)",
    // Enough rows to be written in statements of every size.
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90) "
    "INSERT INTO sales (id, transaction_number, subtotal, total_amount, amount_paid, payment_status, store_id, _version) "
    "SELECT 'm' || i, 'TM' || i, i, i, 0, 'pending', 'store-main', i % 3 FROM n",
    "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) VALUES "
    "('sales', 's1', 'INSERT', '{\"id\":\"s1\"}', '2026-01-01T00:00:00.000Z'), "
    "('sales', 's2', 'UPDATE', '{\"notes\":\"x\",\"_version\":1}', '2026-01-01T00:00:00.000Z'), "
    "('sales', 's3', 'UPDATE', 'not json', '2026-01-01T00:00:00.000Z'), "
    "('sales', 's4', 'UPDATE', '{\"a\":1}', '2026-01-01T00:00:00.000Z'), "
    "('sales', 's4', 'UPDATE', '{\"b\":2}', '2026-01-01T00:00:00.000Z'), "
    "('sales', 'm7', 'UPDATE', '{\"amount_paid\":1,\"payment_status\":\"partial\"}', '2026-01-01T00:00:00.000Z')",
};

// Builds one [id, fields] change as changesFrom reads it. The amount is a double, so even 100 goes
// in as a floating-point JSON number.
Json paid(const std::string& id, double amount, const char* status) {
  return Json::array({id, Json{{"amount_paid", amount}, {"payment_status", status}}});
}

Json manyPaid(int count) {
  Json rows = Json::array();
  // Counts down, so the changes arrive in the opposite order to the stored rows, and a result
  // sorted by rowid would show in the queue. Row m90 gets 22.5 and \"partial\", m1 gets 0.25 and
  // \"completed\".
  for (int i = count; i >= 1; --i) rows.push_back(paid("m" + std::to_string(i), i / 4.0, i % 2 ? "completed" : "partial"));
  return rows;
}

TEST(UpdateEach, StoresWhatUpdatingInTurnStores) {
  // The rows are the changes handed to each way; audited is checked against the reference way
  // alone, as the other two are then compared with it.
  struct Case {
    const char* name;
    Json rows;
    int audited;  // rows written, or -1 for a refusal
  };
  // The first case sends five changes but expects four audit rows, since s-missing matches
  // nothing. In the refused cases the change to s1 comes first and is acceptable on its own, so
  // they also show that it is undone when a later row fails. The number too large to keep is 2^53
  // + 1. The repeated row expects two audit rows for one sale.
  const Case cases[] = {
      {"queued insert, mergeable update, unreadable and doubled queue rows, a missing row",
       Json::array({paid("s1", 100, "completed"), paid("s-missing", 1, "partial"), paid("s2", 20.25, "partial"),
                    paid("s3", 20, "completed"), paid("s4", 0.1, "partial")}),
       4},
      {"90 rows, one with a queued update", manyPaid(90), 90},
      {"an unowned row is claimed for the active store",
       Json::array({paid("s-unowned", 30, "completed"), paid("s1", 50, "partial")}), 2},
      {"another store's row refuses the whole settlement",
       Json::array({paid("s1", 100, "completed"), paid("s-other", 40, "completed")}), -1},
      {"a repeated row", Json::array({paid("s1", 10, "partial"), paid("s1", 20, "partial")}), 2},
      {"rows changing different columns",
       Json::array({paid("s1", 10, "partial"), Json::array({"s2", Json{{"notes", "called"}}})}), 2},
      {"a whole number too large to keep",
       Json::array({paid("s1", 10, "partial"), Json::array({"s2", Json{{"amount_paid", 9007199254740993LL},
                                                                       {"payment_status", "partial"}}})}),
       -1},
      {"a constraint that fails at the second row",
       Json::array({Json::array({"s1", Json{{"transaction_number", "T1b"}}}),
                    Json::array({"s2", Json{{"transaction_number", nullptr}}})}),
       -1},
      {"a single row", Json::array({paid("s2", 50.5, "completed")}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In turn, together, and together with the rows as the caller read them.
    Json stored[3];
    Json answers[3];
    // Way 0 is the reference, way 1 updates together, and way 2 does so with the rows read first.
    for (int way = 0; way < 3; ++way) {
      // Each way starts from a new clock, a new empty database and a newly seeded environment. Ids
      // and instants then come out the same, which the comparison of whole tables depends on.
      coretest::ManualClock clock;
      core::Dispatcher dispatcher(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::seededEnvironment(clock),
                                  operations);
      // The tables must exist before the seed runs, and the store and user must be set before the
      // updates, which check ownership against the one and record the other.
      dispatcher.call("initDatabase", Json::array());
      dispatcher.call("setActiveStoreId", Json::array({"store-main"}));
      dispatcher.call("setCurrentUser", Json::array({"cashier-1"}));
      for (const char* statement : kSeed)
        ASSERT_FALSE(dispatcher.call("testSql", Json::array({statement})).contains("error")) << statement;
      answers[way] =
          dispatcher.call(way == 0 ? "testUpdateInTurn" : "testUpdateTogether", Json::array({"sales", c.rows, way == 2}));
      // Read after a refusal as well, so what a failed call left behind is compared too.
      Json read = dispatcher.call("testEverything", Json::array());
      ASSERT_FALSE(read.contains("error")) << read.dump();
      stored[way] = read["result"];
      // A refused call names the tables it reached before it failed; nothing of it stays.
      if (answers[way].contains("error")) answers[way].erase("tables");
    }
    // Checks the reference itself. Without it, three ways that failed alike, or wrote nothing
    // alike, would agree and pass. The seed adds no audit rows, so the size is the number of rows
    // updated.
    if (c.audited < 0) EXPECT_TRUE(answers[0].contains("error")) << answers[0].dump();
    else EXPECT_EQ(stored[0]["audit_logs"].size(), static_cast<std::size_t>(c.audited));
    for (int way = 1; way < 3; ++way) {
      SCOPED_TRACE(way == 1 ? "together" : "together, rows read by the caller");
      // On success the touched tables are still in the answer and must match too, not just the
      // result.
      EXPECT_EQ(answers[way], answers[0]);
      // Compared table by table, so a failure prints the one table that differs instead of the
      // whole database.
      for (auto table = stored[0].begin(); table != stored[0].end(); ++table)
        EXPECT_EQ(stored[way][table.key()], table.value()) << "table " << table.key();
    }
  }
}

// Rows written a chunk at a time, with values the rows of a chunk share bound once, store what
// inserting each row alone stores, whatever the chunk's rows share.
TEST(UpdateEach, BatchedQueueEntriesAndAuditRowsStoreWhatSingleInsertsStore) {
  // Record 23 of sales becomes id sales-23 with payload {\"id\":\"sales-23\"} and an instant
  // ending in 03. The seconds start again every ten records, so neighbours differ in time and
  // later entries can carry earlier instants.
  auto entry = [](const char* table, int record, const char* operation) {
    const std::string id = std::string(table) + "-" + std::to_string(record);
    return Json::array({table, id, operation, R"({"id":")" + id + R"("})", "2026-01-01T00:00:0" + std::to_string(record % 10) + ".000Z"});
  };
  // kindOf gets the position in the list, so a case decides by arithmetic which neighbouring rows
  // share a table and operation.
  auto entries = [&](int count, auto kindOf) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(kindOf(i));
    return list;
  };
  // Every third record, beginning with 0, has null details; record 4 has {\"n\":4}. So details
  // vary from row to row even in the cases where everything else is shared.
  auto audit = [](int record, Json user, Json store, const char* action, const char* table, Json correlation) {
    return Json{{"user", user},     {"store", store},        {"action", action},
                {"table", table},   {"record", "r" + std::to_string(record)},
                {"details", record % 3 ? Json(R"({"n":)" + std::to_string(record) + "}") : Json()},
                {"correlation", correlation}};
  };
  auto audits = [&](int count, auto auditOf) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(auditOf(i));
    return list;
  };
  // The operation is both the call to make and the key to which table is counted afterwards.
  struct Case {
    const char* name;
    const char* operation;
    Json rows;
  };
  // Each audit case from \"users differ\" on varies one column and keeps the others shared. The
  // odd row sits at the start (0), inside (7 and 40) or at the very end (19), so a value wrongly
  // taken as shared from a first or last row would show. The queue cases do the same with table
  // and operation, in repeating patterns of one, two and three.
  const Case cases[] = {
      {"queue: one kind", "testAppendEntries", entries(85, [&](int i) { return entry("sales", i, "UPDATE"); })},
      {"queue: two kinds in turn", "testAppendEntries",
       entries(90, [&](int i) { return i % 2 ? entry("audit_logs", i, "INSERT") : entry("sales", i, "UPDATE"); })},
      {"queue: one table, two operations in turn", "testAppendEntries",
       entries(21, [&](int i) { return entry("sales", i, i % 2 ? "INSERT" : "UPDATE"); })},
      {"queue: kinds in no turn", "testAppendEntries",
       entries(70, [&](int i) { return i % 3 ? entry("audit_logs", i, "INSERT") : entry("sales", i, "UPDATE"); })},
      {"queue: three kinds in turn", "testAppendEntries",
       entries(69, [&](int i) {
         // Positions 0, 1 and 2 give sales, audit_logs and customers, then it starts over; 69 rows
         // make 23 full rounds.
         return i % 3 == 0 ? entry("sales", i, "UPDATE") : i % 3 == 1 ? entry("audit_logs", i, "INSERT")
                                                                      : entry("customers", i, "DELETE");
       })},
      {"audit: one user, store, action and table", "testInsertAudits",
       audits(85, [&](int i) { return audit(i, "cashier-1", "store-main", "UPDATE", "sales", "corr-1"); })},
      {"audit: none of user, store and correlation", "testInsertAudits",
       audits(20, [&](int i) { return audit(i, nullptr, nullptr, "UPDATE", "sales", nullptr); })},
      {"audit: users differ", "testInsertAudits",
       audits(70, [&](int i) { return audit(i, i == 40 ? "cashier-2" : "cashier-1", "store-main", "UPDATE", "sales", nullptr); })},
      {"audit: stores differ", "testInsertAudits",
       audits(20, [&](int i) { return audit(i, "cashier-1", i % 2 ? Json("store-main") : Json(), "UPDATE", "sales", nullptr); })},
      {"audit: actions differ", "testInsertAudits",
       audits(20, [&](int i) { return audit(i, "cashier-1", "store-main", i == 19 ? "INSERT" : "UPDATE", "sales", nullptr); })},
      {"audit: tables differ", "testInsertAudits",
       audits(20, [&](int i) { return audit(i, "cashier-1", "store-main", "UPDATE", i == 0 ? "customers" : "sales", nullptr); })},
      {"audit: correlations differ", "testInsertAudits",
       audits(20, [&](int i) { return audit(i, "cashier-1", "store-main", "UPDATE", "sales", i == 7 ? Json("c") : Json()); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json stored[2];
    // The first pass inserts row by row and is the reference; the second hands over the whole
    // list.
    for (int together = 0; together < 2; ++together) {
      coretest::ManualClock clock;
      core::Dispatcher dispatcher(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::seededEnvironment(clock),
                                  operations);
      // No store or user is set here, because the audit rows bring their own.
      dispatcher.call("initDatabase", Json::array());
      // Rows of other writes before, so the queue's ids go on from theirs.
      ASSERT_FALSE(dispatcher.call("testAppendEntries", Json::array({entries(3, [&](int i) { return entry("x", i, "INSERT"); }), false}))
                       .contains("error"));
      Json answer = dispatcher.call(c.operation, Json::array({c.rows, together == 1}));
      ASSERT_FALSE(answer.contains("error")) << answer.dump();
      stored[together] = dispatcher.call("testEverything", Json::array())["result"];
    }
    // The operation is a char pointer, so it is made a string first; comparing the pointers would
    // compare addresses.
    const char* table = std::string(c.operation) == "testAppendEntries" ? "_sync_queue" : "audit_logs";
    // The three entries queued beforehand count only for the queue: 85 entries make 88 rows. The
    // check also catches both passes storing nothing, which the equality below would accept.
    EXPECT_EQ(stored[1][table].size(), c.rows.size() + (std::string(table) == "_sync_queue" ? 3 : 0));
    EXPECT_EQ(stored[1], stored[0]);
  }
}

}  // namespace
