/*
 * Drives the call dispatcher and the SQLite backend under it. The dispatcher tests send JSON
 * arguments by operation name, either to three small operations registered here or to those a Core
 * brings, and check the JSON answers, since failures come back as answers too. The backend tests
 * go lower: they load a database from bytes, change it through calls or an acquired connection,
 * take the bytes out again and open them as a second database. Each test builds its own backends,
 * and a null image of size zero stands for a new database.
 */
#include "rpc/dispatcher.h"
#include "test_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using core::Json;

// A write that inserts a row and then fails: nothing of it may remain.
Json insertThenFail(core::CallContext& context, const Json&) {
  // The insert has to succeed before the throw, or there would be nothing to roll back. countRows
  // looks for this same key.
  context.db().execute("INSERT INTO system_configs (key, value) VALUES ('half', '1')");
  // Called before the throw, so the failure answer can still name the table although the row
  // itself is gone.
  context.touch("system_configs");
  throw core::DomainError("TEST_FAILURE", "The test write failed on purpose.");
}

// A count yields one row even when nothing matches, so index 0 exists and n is then 0.
Json countRows(core::CallContext& context, const Json&) {
  return context.db().query("SELECT count(*) AS n FROM system_configs WHERE key = 'half'")[0]["n"];
}

// Throws a plain standard exception rather than a core error, to reach the answer for failures
// that carry no code of their own.
Json crash(core::CallContext&, const Json&) { throw std::runtime_error("boom"); }

void testOperations(core::Registry& registry) {
  registry.add("insertThenFail", core::OperationKind::Write, insertThenFail);
  registry.add("countRows", core::OperationKind::Read, countRows);
  registry.add("crash", core::OperationKind::Read, crash);
}

TEST(Dispatcher, FailedWriteRollsBackAndStillNamesItsTables) {
  core::Dispatcher dispatcher(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::fixedEnvironment(),
                              testOperations);
  dispatcher.call("countRows", Json::array());  // opens the database
  Json answer = dispatcher.call("insertThenFail", Json::array());
  // The whole object is compared, so an extra field would fail the test as well as a missing one.
  EXPECT_EQ(answer, Json::parse(R"({"error":"The test write failed on purpose.","code":"TEST_FAILURE",
                                   "tables":["system_configs"],"events":[]})"));
  // Same dispatcher, same database: a 1 here would mean the failed insert had survived.
  EXPECT_EQ(dispatcher.call("countRows", Json::array())["result"], 0);
}

TEST(Dispatcher, EveryFailureBecomesOneAnswer) {
  core::Dispatcher dispatcher(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::fixedEnvironment(),
                              testOperations);
  Json unknown = dispatcher.call("noSuchOperation", Json::array());
  EXPECT_EQ(unknown["code"], "UNKNOWN_OPERATION");
  EXPECT_EQ(unknown["error"], "Unknown operation \"noSuchOperation\".");
  Json crashed = dispatcher.call("crash", Json::array());
  EXPECT_EQ(crashed["code"], "INTERNAL_ERROR");
  // countRows ignores its arguments, so this refusal comes from the dispatcher, which wants a JSON
  // array even for an operation that takes nothing.
  Json notAList = dispatcher.call("countRows", Json::object());
  EXPECT_EQ(notAList["code"], "INVALID_ARGUMENT");
}

TEST(Dispatcher, ReaderTabRefusesWritesButStillReads) {
  core::Core core(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::fixedEnvironment());
  core.call("setWriterRole", Json::array({false}));
  Json refused = core.call("setSystemConfig", Json::array({"k", 1}));
  EXPECT_EQ(refused["code"], "READ_ONLY_TAB");
  EXPECT_EQ(refused["error"],
            "This tab is read-only because Tavimor is already open in another tab or window. Switch to that tab, or "
            "close it, to make changes here.");
  // The refusal carries its event inside the answer, next to the code and the message.
  EXPECT_EQ(refused["events"], Json::parse(R"([{"name":"tavim_db_read_only_write_blocked","detail":null}])"));
  EXPECT_EQ(core.call("getSystemConfig", Json::array({"k"}))["result"], nullptr);
  core.call("setWriterRole", Json::array({true}));
  EXPECT_EQ(core.call("setSystemConfig", Json::array({"k", 1}))["result"], nullptr);
}

TEST(Dispatcher, RegisteringANameTwiceFailsAtStart) {
  core::Registry registry;
  registry.add("countRows", core::OperationKind::Read, countRows);
  // The name alone must be unique: the second registration has another kind and still throws.
  EXPECT_THROW(registry.add("countRows", core::OperationKind::Write, countRows), std::logic_error);
}

TEST(Dispatcher, ListsOperationsWithTheirKinds) {
  core::Core core(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::fixedEnvironment());
  Json operations = core.operations();
  // Looks for one known write and one known read instead of the full list, so new operations don't
  // break the test.
  EXPECT_NE(std::find(operations.begin(), operations.end(), Json({{"name", "setSystemConfig"}, {"kind", "write"}})),
            operations.end());
  EXPECT_NE(std::find(operations.begin(), operations.end(), Json({{"name", "getSystemConfig"}, {"kind", "read"}})),
            operations.end());
}

TEST(SqliteBackend, ImageRoundTripAndRefusesNonDatabase) {
  auto first = core::db::SqliteBackend::fromImage(nullptr, 0);
  // Core takes ownership of the backend in the next step, so this raw pointer is the way back to
  // it and is valid only while core lives.
  auto* raw = first.get();
  core::Core core(std::move(first), coretest::fixedEnvironment());
  core.call("setSystemConfig", Json::array({"k", "v"}));
  auto image = raw->exportImage();
  ASSERT_GT(image.size(), 100u);

  core::Core copy(core::db::SqliteBackend::fromImage(image.data(), image.size()), coretest::fixedEnvironment());
  EXPECT_EQ(copy.call("getSystemConfig", Json::array({"k"}))["result"], "v");

  // Not empty, but without the header of a SQLite file. The load itself must throw, not the first
  // query after it.
  std::string garbage(4096, 'x');
  EXPECT_THROW(core::db::SqliteBackend::fromImage(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()),
               core::DatabaseError);
}

TEST(SqliteBackend, ASnapshotBetweenCallsIsTheWholeDatabase) {
  // Runs once from a new database and once from a loaded image. In the first pass saved stays
  // empty, so its size of zero asks for a new database.
  for (bool fromSavedImage : {false, true}) {
    std::vector<uint8_t> saved;
    if (fromSavedImage) {
      auto seed = core::db::SqliteBackend::fromImage(nullptr, 0);
      auto* raw = seed.get();
      core::Core core(std::move(seed), coretest::fixedEnvironment());
      core.call("setSystemConfig", Json::array({"seed", 1}));
      saved = raw->exportImage();
    }
    auto backend = core::db::SqliteBackend::fromImage(saved.data(), saved.size());
    auto* raw = backend.get();
    core::Core core(std::move(backend), coretest::fixedEnvironment());
    core.call("initDatabase", Json::array());
    // 200 values of 500 characters make 100,000 bytes, more than SQLite's largest page of 65536,
    // so the database has to span several pages.
    for (int i = 0; i < 200; ++i) core.call("setSystemConfig", Json::array({"k" + std::to_string(i), std::string(500, 'v')}));

    core::db::ImageView snapshot = raw->snapshot();
    ASSERT_NE(snapshot.data, nullptr);
    // The view's bytes are copied before releaseSnapshot, and the view is not read after it.
    std::vector<uint8_t> taken(snapshot.data, snapshot.data + snapshot.size);
    raw->releaseSnapshot();
    EXPECT_EQ(raw->exportImage(), taken);

    core::Core reopened(core::db::SqliteBackend::fromImage(taken.data(), taken.size()), coretest::fixedEnvironment());
    // k199 is the last key written, so a snapshot that lagged behind the latest calls would fail
    // here.
    EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"k199"}))["result"], std::string(500, 'v'));
    EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"seed"}))["result"], fromSavedImage ? Json(1) : Json(nullptr));
  }
}

// Images written elsewhere (the desktop's WAL file, another page size) open, take writes, and
// save as images that open again.
TEST(SqliteBackend, ImagesOfAnyPageSizeOrJournalOpenAndSaveAgain) {
  struct Case {
    int page_size;
    const char* journal_mode;
  };
  for (const Case& given : {Case{4096, "WAL"}, Case{1024, "DELETE"}, Case{8192, "WAL"}, Case{65536, "DELETE"}}) {
    SCOPED_TRACE(std::to_string(given.page_size) + " " + given.journal_mode);
    const auto file = coretest::freshFolder() / "written.db";
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &writer), SQLITE_OK);
    // The page size has to come first: SQLite fixes it once the database has content or is in WAL
    // mode.
    const std::string sql = "PRAGMA page_size = " + std::to_string(given.page_size) + "; PRAGMA journal_mode = " +
                            given.journal_mode +
                            "; CREATE TABLE kept (id INTEGER PRIMARY KEY, note TEXT);"
                            " INSERT INTO kept (note) VALUES ('written elsewhere');";
    EXPECT_EQ(sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
    // Closing the last connection moves the WAL content into the main file, so reading that one
    // file afterwards gets the table and its row. The header still marks the image as WAL.
    sqlite3_close(writer);
    std::vector<uint8_t> image(std::filesystem::file_size(file));
    {
      std::ifstream in(file, std::ios::binary);
      in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    auto backend = core::db::SqliteBackend::fromImage(image.data(), image.size());
    auto connection = backend->acquire();
    // Three pages' worth of text, 3072 characters for the 1024 case, can't fit in one page, so the
    // write must add pages to the loaded image.
    connection->execute("INSERT INTO kept (note) VALUES (?)", Json::array({std::string(3 * given.page_size, 'n')}));
    std::vector<uint8_t> saved = backend->exportImage();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.size() % static_cast<std::size_t>(given.page_size), 0u);

    auto reopened = core::db::SqliteBackend::fromImage(saved.data(), saved.size());
    // One row from the writer above and one added after loading.
    EXPECT_EQ(reopened->acquire()->select("SELECT count(*) AS n FROM kept", Json::array())[0]["n"], 2);
    EXPECT_EQ(reopened->acquire()->select("PRAGMA integrity_check", Json::array())[0]["integrity_check"], "ok");
  }
}

TEST(SqliteBackend, KeptStatementsFollowSchemaChanges) {
  auto backend = core::db::SqliteBackend::fromImage(nullptr, 0);
  auto connection = backend->acquire();
  connection->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x)", Json::array());
  connection->execute("INSERT INTO t (x) VALUES (?)", Json::array({"a"}));
  // The same query text is repeated after each schema change on purpose: a statement kept with its
  // old column list would miss y below, or still answer after the drop.
  EXPECT_EQ(connection->select("SELECT * FROM t", Json::array()).dump(), R"([{"id":1,"x":"a"}])");
  connection->execute("ALTER TABLE t ADD COLUMN y DEFAULT 'new'", Json::array());
  EXPECT_EQ(connection->select("SELECT * FROM t", Json::array()).dump(), R"([{"id":1,"x":"a","y":"new"}])");
  connection->execute("DROP TABLE t", Json::array());
  EXPECT_THROW(connection->select("SELECT * FROM t", Json::array()), core::DatabaseError);
  // A later call's connection uses the same kept statements and sees the same database.
  auto later = backend->acquire();
  later->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, z)", Json::array());
  EXPECT_EQ(later->select("SELECT * FROM t", Json::array()).dump(), "[]");
}

}  // namespace
