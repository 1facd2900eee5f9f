#include "rpc/dispatcher.h"
#include "test_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using core::Json;

// A write that inserts a row and then fails: nothing of it may remain.
Json insertThenFail(core::CallContext& context, const Json&) {
  context.db().execute("INSERT INTO system_configs (key, value) VALUES ('half', '1')");
  context.touch("system_configs");
  throw core::DomainError("TEST_FAILURE", "The test write failed on purpose.");
}

Json countRows(core::CallContext& context, const Json&) {
  return context.db().query("SELECT count(*) AS n FROM system_configs WHERE key = 'half'")[0]["n"];
}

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
  EXPECT_EQ(answer, Json::parse(R"({"error":"The test write failed on purpose.","code":"TEST_FAILURE",
                                   "tables":["system_configs"],"events":[]})"));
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
  EXPECT_EQ(refused["events"], Json::parse(R"([{"name":"tavim_db_read_only_write_blocked","detail":null}])"));
  EXPECT_EQ(core.call("getSystemConfig", Json::array({"k"}))["result"], nullptr);
  core.call("setWriterRole", Json::array({true}));
  EXPECT_EQ(core.call("setSystemConfig", Json::array({"k", 1}))["result"], nullptr);
}

TEST(Dispatcher, RegisteringANameTwiceFailsAtStart) {
  core::Registry registry;
  registry.add("countRows", core::OperationKind::Read, countRows);
  EXPECT_THROW(registry.add("countRows", core::OperationKind::Write, countRows), std::logic_error);
}

TEST(Dispatcher, ListsOperationsWithTheirKinds) {
  core::Core core(core::db::SqliteBackend::fromImage(nullptr, 0), coretest::fixedEnvironment());
  Json operations = core.operations();
  EXPECT_NE(std::find(operations.begin(), operations.end(), Json({{"name", "setSystemConfig"}, {"kind", "write"}})),
            operations.end());
  EXPECT_NE(std::find(operations.begin(), operations.end(), Json({{"name", "getSystemConfig"}, {"kind", "read"}})),
            operations.end());
}

TEST(SqliteBackend, ImageRoundTripAndRefusesNonDatabase) {
  auto first = core::db::SqliteBackend::fromImage(nullptr, 0);
  auto* raw = first.get();
  core::Core core(std::move(first), coretest::fixedEnvironment());
  core.call("setSystemConfig", Json::array({"k", "v"}));
  auto image = raw->exportImage();
  ASSERT_GT(image.size(), 100u);

  core::Core copy(core::db::SqliteBackend::fromImage(image.data(), image.size()), coretest::fixedEnvironment());
  EXPECT_EQ(copy.call("getSystemConfig", Json::array({"k"}))["result"], "v");

  std::string garbage(4096, 'x');
  EXPECT_THROW(core::db::SqliteBackend::fromImage(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()),
               core::DatabaseError);
}

TEST(SqliteBackend, TheImageIsReadWhereItLivesAndIsAWholeDatabaseBetweenCalls) {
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
    for (int i = 0; i < 200; ++i) core.call("setSystemConfig", Json::array({"k" + std::to_string(i), std::string(500, 'v')}));

    // The view is the database's own buffer (no copy), the same bytes the copy holds.
    core::db::ImageView first = raw->imageView();
    core::db::ImageView again = raw->imageView();
    ASSERT_NE(first.data, nullptr);
    EXPECT_EQ(first.data, again.data);
    std::vector<uint8_t> copy = raw->exportImage();
    ASSERT_EQ(copy.size(), first.size);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), first.data));

    core::Core reopened(core::db::SqliteBackend::fromImage(first.data, first.size), coretest::fixedEnvironment());
    EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"k199"}))["result"], std::string(500, 'v'));
    EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"seed"}))["result"], fromSavedImage ? Json(1) : Json(nullptr));
  }
}

// A saved image grows where it was opened: the writes after opening it add pages without
// moving the database to another buffer, and the image stays whole.
TEST(SqliteBackend, ASavedImageGrowsInPlace) {
  std::vector<uint8_t> saved;
  {
    auto seed = core::db::SqliteBackend::fromImage(nullptr, 0);
    auto* raw = seed.get();
    core::Core core(std::move(seed), coretest::fixedEnvironment());
    core.call("initDatabase", Json::array());
    saved = raw->exportImage();
  }
  auto backend = core::db::SqliteBackend::fromImage(saved.data(), saved.size());
  auto* raw = backend.get();
  core::Core core(std::move(backend), coretest::fixedEnvironment());
  core.call("initDatabase", Json::array());
  const core::db::ImageView opened = raw->imageView();
  ASSERT_EQ(opened.size, saved.size());
  for (int i = 0; i < 100; ++i) core.call("setSystemConfig", Json::array({"k" + std::to_string(i), std::string(500, 'v')}));
  const core::db::ImageView grown = raw->imageView();
  EXPECT_GT(grown.size, saved.size());
  EXPECT_EQ(grown.data, opened.data);
  core::Core reopened(core::db::SqliteBackend::fromImage(grown.data, grown.size), coretest::fixedEnvironment());
  EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"k99"}))["result"], std::string(500, 'v'));
}

TEST(SqliteBackend, KeptStatementsFollowSchemaChanges) {
  auto backend = core::db::SqliteBackend::fromImage(nullptr, 0);
  auto connection = backend->acquire();
  connection->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x)", Json::array());
  connection->execute("INSERT INTO t (x) VALUES (?)", Json::array({"a"}));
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
