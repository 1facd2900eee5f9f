// The bridge's edge cases, each run twice: through SqlBridge's members and
// through the `sql` family's invoke with JSON in and out (the path of the page and tavimor-cli).
#include "test_support.h"

#include <sqlite3.h>

#include <fstream>
#include <future>
#include <thread>

namespace sqlbridge::testing {
namespace {

enum class Path { InProcess, Family };
void PrintTo(Path path, std::ostream* out) { *out << (path == Path::InProcess ? "in-process" : "family"); }

class EdgeCases : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override { bridge_ = makeBridge(optionsFor(dir_.path())); }

  std::shared_ptr<SqlBridge> makeBridge(BridgeOptions options) {
    auto bridge = std::make_shared<SqlBridge>(std::move(options));
    if (GetParam() == Path::InProcess)
      caller_ = std::make_unique<InProcessCaller>(bridge);
    else
      caller_ = std::make_unique<FamilyCaller>(bridge);
    return bridge;
  }

  Outcome call(const std::string& command, const Json& args) { return caller_->call(command, args); }
  Json ok(const std::string& command, const Json& args) { return caller_->ok(command, args); }
  Json exec(const std::string& query, const Json& values = Json::array()) {
    return ok("execute", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  Json select(const std::string& query, const Json& values = Json::array()) {
    return ok("select", {{"db", kDb}, {"query", query}, {"values", values}});
  }

  static constexpr const char* kDb = "sqlite:tavimor.db";
  TempDir dir_;
  std::shared_ptr<SqlBridge> bridge_;
  std::unique_ptr<Caller> caller_;
};

TEST_P(EdgeCases, LoadTwiceAnswersTheUrlAndLeavesOnePool) {
  EXPECT_EQ(ok("load", {{"db", kDb}}), Json(kDb));
  EXPECT_EQ(ok("load", {{"db", kDb}}), Json(kDb));
  EXPECT_EQ(bridge_->loadedUrls(), std::vector<std::string>{kDb});
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "tavimor.db"));
  // The remaining pool is the working one.
  exec("CREATE TABLE t (x)");
  EXPECT_EQ(exec("INSERT INTO t VALUES (1)"), Json::parse("[1,1]"));
}

TEST_P(EdgeCases, OtherSchemeOrNoColonIsAnInvalidUrl) {
  for (std::string url : {"postgres://user:secret@localhost:5432/tavimor", "tavimor.db", "sqlite3:tavimor.db",
                          "SQLITE:tavimor.db", ""}) {
    Outcome outcome = call("load", {{"db", url}});
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.message, "invalid connection url: " + url);
    EXPECT_EQ(outcome.code, "INVALID_DB_URL");
  }
  EXPECT_TRUE(bridge_->loadedUrls().empty());
}

TEST_P(EdgeCases, ParentOrAbsolutePathIsRefused) {
  for (std::string url : {"sqlite:../escape.db", "sqlite:a/../../escape.db", "sqlite:..", "sqlite:sub/..",
                          "sqlite:/tmp/escape.db", "sqlite:///tmp/escape.db", "sqlite://escape.db",
                          "sqlite:%2E%2E/escape.db", "sqlite:%2Ftmp%2Fescape.db", "sqlite:../escape.db?mode=rwc",
                          "sqlite:..\\escape.db", "sqlite:a\\..\\..\\escape.db", "sqlite:\\tmp\\escape.db",
                          "sqlite:%00.db", "sqlite:tavimor.db%00.txt"}) {
    Outcome outcome = call("load", {{"db", url}});
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.message, "invalid connection url: " + url);
    EXPECT_EQ(outcome.code, "INVALID_DB_URL");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "escape.db"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.db"));
  EXPECT_TRUE(bridge_->loadedUrls().empty());
  // Names that merely contain dots are fine.
  EXPECT_EQ(ok("load", {{"db", "sqlite:..tavimor..db"}}), "sqlite:..tavimor..db");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "..tavimor..db"));
}

TEST_P(EdgeCases, SubFoldersAreNotCreated) {
  Outcome outcome = call("load", {{"db", "sqlite:missing/tavimor.db"}});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "error returned from database: (code: 14) unable to open database file");
  EXPECT_EQ(outcome.code, "SQL_ERROR");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  std::filesystem::create_directory(dir_.path() / "present");
  EXPECT_EQ(ok("load", {{"db", "sqlite:present/tavimor.db"}}), "sqlite:present/tavimor.db");
}

TEST_P(EdgeCases, CommandOnAUrlNeverLoadedFails) {
  for (std::string command : {"execute", "select"}) {
    Outcome outcome = call(command, {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}, {"values", Json::array()}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "database sqlite:never.db not loaded");
    EXPECT_EQ(outcome.code, "DATABASE_NOT_LOADED");
  }
  Outcome outcome = call("close", {{"db", "sqlite:never.db"}});
  EXPECT_EQ(outcome.message, "database sqlite:never.db not loaded");
  EXPECT_EQ(outcome.code, "DATABASE_NOT_LOADED");
}

TEST_P(EdgeCases, InsertAnswersOneAndTheRowIdAndAnEmptyUpdateAnswersZero) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
  EXPECT_EQ(exec("INSERT INTO t (name) VALUES (?)", {"a"}), Json::parse("[1,1]"));
  EXPECT_EQ(exec("INSERT INTO t (id, name) VALUES (?, ?)", {41, "b"}), Json::parse("[1,41]"));
  EXPECT_EQ(exec("UPDATE t SET name = 'z' WHERE id = 999"), Json::parse("[0,41]"));
  EXPECT_EQ(exec("UPDATE t SET name = 'z'"), Json::parse("[2,41]"));
  // A statement that changes nothing answers 0, not the last statement's count.
  EXPECT_EQ(exec("BEGIN"), Json::parse("[0,41]"));
  EXPECT_EQ(exec("COMMIT"), Json::parse("[0,41]"));
  Json answer = exec("DELETE FROM t");
  EXPECT_EQ(answer, Json::parse("[2,41]"));
  EXPECT_TRUE(answer[0].is_number_integer());
}

TEST_P(EdgeCases, NumberOneIntoAnIntegerColumnIsAnIntegerAndTrueIsText) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (n INTEGER)");
  exec("INSERT INTO t VALUES (?)", {1});
  exec("INSERT INTO t VALUES (?)", {true});
  exec("INSERT INTO t VALUES (?)", {false});
  Json rows = select("SELECT n, typeof(n) AS type FROM t ORDER BY rowid");
  EXPECT_EQ(rows, Json::parse(R"([{"n":1,"type":"integer"},{"n":"true","type":"text"},{"n":"false","type":"text"}])"));
  EXPECT_TRUE(rows[0]["n"].is_number_integer());
}

TEST_P(EdgeCases, ResultValuesByStorageClass) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (i INTEGER, r REAL, b BLOB, z TEXT)");
  exec("INSERT INTO t VALUES (7, 2.5, x'00ff', NULL)");
  Json rows = select("SELECT i, r, b, z FROM t");
  EXPECT_EQ(rows, Json::parse(R"([{"i":7,"r":2.5,"b":[0,255],"z":null}])"));
  EXPECT_TRUE(rows[0]["i"].is_number_integer());
  EXPECT_TRUE(rows[0]["r"].is_number_float());
}

TEST_P(EdgeCases, DuplicateColumnNamesKeepTheLaterValue) {
  ok("load", {{"db", kDb}});
  Json rows = select("SELECT 1 AS a, 2 AS a");
  EXPECT_EQ(rows.dump(), R"([{"a":2}])");
  rows = select("SELECT 1 AS a, 'x' AS b, 2 AS a");
  EXPECT_EQ(rows.dump(), R"([{"a":2,"b":"x"}])");
}

TEST_P(EdgeCases, UncommittedRowIsSeenByAnotherFlowThenRolledBack) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
  exec("BEGIN");
  exec("INSERT INTO t (name) VALUES (?)", {"pending"});
  // Another flow of the client, on another thread: the one connection serves it, inside the
  // open transaction.
  Json seen = std::async(std::launch::async, [&] { return select("SELECT name FROM t"); }).get();
  EXPECT_EQ(seen, Json::parse(R"([{"name":"pending"}])"));
  exec("ROLLBACK");
  EXPECT_EQ(select("SELECT name FROM t"), Json::array());
}

TEST_P(EdgeCases, CloseAllThenCommandsFailUntilTheNextLoad) {
  ok("load", {{"db", kDb}});
  ok("load", {{"db", "sqlite:other.db"}});
  exec("CREATE TABLE t (x)");
  EXPECT_EQ(ok("close", Json::object()), Json(true));
  for (std::string command : {"execute", "select"}) {
    Outcome outcome = call(command, {{"db", kDb}, {"query", "SELECT 1"}, {"values", Json::array()}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "attempted to acquire a connection on a closed pool");
    EXPECT_EQ(outcome.code, "SQL_ERROR");
  }
  // Closed pools stay in the map; closing again is fine.
  EXPECT_EQ(bridge_->loadedUrls().size(), 2u);
  EXPECT_EQ(ok("close", {{"db", nullptr}}), Json(true));
  EXPECT_EQ(ok("load", {{"db", kDb}}), Json(kDb));
  EXPECT_EQ(exec("INSERT INTO t VALUES (1)"), Json::parse("[1,1]"));
  // The other URL stays closed until its own load.
  Outcome other = call("select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}});
  EXPECT_EQ(other.message, "attempted to acquire a connection on a closed pool");
}

TEST_P(EdgeCases, CloseOneNamedPool) {
  ok("load", {{"db", kDb}});
  ok("load", {{"db", "sqlite:other.db"}});
  EXPECT_EQ(ok("close", {{"db", "sqlite:other.db"}}), Json(true));
  EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
  Outcome other = call("execute", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}});
  EXPECT_EQ(other.message, "attempted to acquire a connection on a closed pool");
}

// The binding table's other rows.
TEST_P(EdgeCases, NumbersBindAsFloatsAndCompositesAsJsonText) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (s TEXT, n NUMERIC, r REAL, i INTEGER)");
  exec("INSERT INTO t VALUES (?, ?, ?, ?)", {3, 3, 3, 3});
  exec("INSERT INTO t VALUES (?, ?, ?, ?)", {2.5, 2.5, 2.5, 2.5});
  exec("INSERT INTO t VALUES (?, ?, ?, ?)", Json::parse(R"([[1,2], {"k":"v","a":[true,null]}, "x", null])"));
  Json rows = select("SELECT s, n, r, i FROM t ORDER BY rowid");
  EXPECT_EQ(rows[0], Json::parse(R"({"s":"3.0","n":3,"r":3.0,"i":3})"));
  EXPECT_TRUE(rows[0]["r"].is_number_float());
  EXPECT_TRUE(rows[0]["n"].is_number_integer());
  EXPECT_EQ(rows[1], Json::parse(R"({"s":"2.5","n":2.5,"r":2.5,"i":2.5})"));
  EXPECT_EQ(rows[2]["s"], "[1,2]");
  EXPECT_EQ(rows[2]["n"], R"({"k":"v","a":[true,null]})");
  EXPECT_EQ(rows[2]["r"], "x");
  EXPECT_TRUE(rows[2]["i"].is_null());
  // Integers above 2^53 lose precision on the way in.
  exec("DELETE FROM t");
  exec("INSERT INTO t (i) VALUES (?)", {9007199254740993LL});
  EXPECT_EQ(select("SELECT i FROM t")[0]["i"], 9007199254740992LL);
}

TEST_P(EdgeCases, UnrepresentableValuesBecomeNull) {
  ok("load", {{"db", kDb}});
  Json rows = select(
      "SELECT 1e999 AS inf, -1e999 AS ninf, CAST(x'ff' AS TEXT) AS bad, CAST(x'c3a9' AS TEXT) AS good, "
      "x'' AS empty, 9223372036854775807 AS big, -9223372036854775808 AS small, '' AS blank");
  EXPECT_EQ(rows, Json::parse(R"([{"inf":null,"ninf":null,"bad":null,"good":"é","empty":[],)"
                              R"("big":9223372036854775807,"small":-9223372036854775808,"blank":""}])"));
}

TEST_P(EdgeCases, SqlErrorsCarryTheDriverText) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY)");
  exec("INSERT INTO t VALUES (1)");
  Outcome syntax = call("execute", {{"db", kDb}, {"query", "SELEC 1"}, {"values", Json::array()}});
  EXPECT_EQ(syntax.message, R"(error returned from database: (code: 1) near "SELEC": syntax error)");
  EXPECT_EQ(syntax.code, "SQL_ERROR");
  Outcome unique = call("execute", {{"db", kDb}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {1}}});
  EXPECT_EQ(unique.message, "error returned from database: (code: 1555) UNIQUE constraint failed: t.id");
  Outcome missing = call("select", {{"db", kDb}, {"query", "SELECT * FROM nowhere"}, {"values", Json::array()}});
  EXPECT_EQ(missing.message, "error returned from database: (code: 1) no such table: nowhere");
  // An open transaction survives a failed statement; the client decides.
  exec("BEGIN");
  exec("INSERT INTO t VALUES (2)");
  EXPECT_FALSE(call("execute", {{"db", kDb}, {"query", "INSERT INTO t VALUES (2)"}, {"values", Json::array()}}).ok);
  exec("ROLLBACK");
  EXPECT_EQ(select("SELECT id FROM t"), Json::parse(R"([{"id":1}])"));
}

TEST_P(EdgeCases, ForeignKeysAreEnforced) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE p (id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE c (p INTEGER REFERENCES p(id))");
  Outcome outcome = call("execute", {{"db", kDb}, {"query", "INSERT INTO c VALUES (5)"}, {"values", Json::array()}});
  EXPECT_EQ(outcome.message, "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_P(EdgeCases, ConfigurationFolderFailures) {
  BridgeOptions none;
  none.config_dir = [] { return std::optional<std::filesystem::path>(); };
  makeBridge(std::move(none));
  Outcome outcome = call("load", {{"db", kDb}});
  EXPECT_EQ(outcome.message, "No App config path was found!");
  EXPECT_EQ(outcome.code, "CONFIG_DIR");

  std::filesystem::path file = dir_.path() / "a-file";
  { std::ofstream(file) << "x"; }
  makeBridge(optionsFor(file / "config"));
  outcome = call("load", {{"db", kDb}});
  EXPECT_EQ(outcome.message, "Couldn't create app config dir");
  EXPECT_EQ(outcome.code, "CONFIG_DIR");

  makeBridge(optionsFor(dir_.path() / "bad-\xff-name"));
  outcome = call("load", {{"db", kDb}});
  EXPECT_EQ(outcome.message, "Problem creating fully qualified path to Database file!");
  EXPECT_EQ(outcome.code, "CONFIG_DIR");

  // A name that decodes to bytes that are not UTF-8.
  auto bridge = makeBridge(optionsFor(dir_.path()));
  outcome = call("load", {{"db", "sqlite:bad-%FF.db"}});
  EXPECT_EQ(outcome.message, "Problem creating fully qualified path to Database file!");
  EXPECT_EQ(outcome.code, "CONFIG_DIR");
  EXPECT_TRUE(bridge->loadedUrls().empty());
}

TEST_P(EdgeCases, ConfigurationFolderIsCreatedWithItsParents) {
  auto bridge = makeBridge(optionsFor(dir_.path() / "x" / "y"));
  EXPECT_EQ(ok("load", {{"db", kDb}}), Json(kDb));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "x" / "y" / "tavimor.db"));
}

TEST_P(EdgeCases, UrlOptions) {
  ok("load", {{"db", kDb}});
  exec("CREATE TABLE t (x)");
  EXPECT_EQ(ok("load", {{"db", "sqlite:tavimor.db?mode=ro"}}), "sqlite:tavimor.db?mode=ro");
  Outcome write =
      call("execute", {{"db", "sqlite:tavimor.db?mode=ro"}, {"query", "INSERT INTO t VALUES (1)"}, {"values", Json::array()}});
  EXPECT_EQ(write.message, "error returned from database: (code: 8) attempt to write a readonly database");
  EXPECT_EQ(ok("select", {{"db", "sqlite:tavimor.db?mode=ro"}, {"query", "SELECT count(*) AS n FROM t"},
                          {"values", Json::array()}}),
            Json::parse(R"([{"n":0}])"));
  Outcome bad = call("load", {{"db", "sqlite:tavimor.db?mode=sideways"}});
  EXPECT_EQ(bad.message, "error with configuration: unknown value \"sideways\" for `mode`");
  EXPECT_EQ(bad.code, "SQL_ERROR");
  bad = call("load", {{"db", "sqlite:tavimor.db?colour=blue"}});
  EXPECT_EQ(bad.message, "error with configuration: unknown query parameter `colour` while parsing connection URL");
  // A read-only URL does not create a missing file.
  Outcome missing = call("load", {{"db", "sqlite:absent.db?mode=ro"}});
  EXPECT_EQ(missing.message, "error returned from database: (code: 14) unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "absent.db"));
  // Percent-encoded names decode.
  EXPECT_EQ(ok("load", {{"db", "sqlite:with%20space.db?mode=rwc"}}), "sqlite:with%20space.db?mode=rwc");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "with space.db"));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EdgeCases, ::testing::Values(Path::InProcess, Path::Family),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param == Path::InProcess ? std::string("InProcess") : std::string("Family");
                         });

}  // namespace
}  // namespace sqlbridge::testing
