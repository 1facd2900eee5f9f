// The `sql` family: its name, argument checking, unknown commands, error codes, and the
// cases seen through the family alone (transaction across plain calls, timeout, arrival order).
#include "test_support.h"

#include <future>
#include <thread>

namespace sqlbridge::testing {
namespace {

using namespace std::chrono_literals;

// Sends command names with JSON arguments through a command family and checks the dumped answer,
// or the code and text of the CommandError that comes back. The fixture is built anew for each
// test, so a database loaded in one is not loaded in the next. The family works on a shared
// SqlBridge, and some tests reach past it to that bridge: a lease taken there occupies the
// connection that the family's calls then wait for. The later tests load a database before running
// statements on it.
class Family : public ::testing::Test {
 protected:
  Family() : bridge_(std::make_shared<SqlBridge>(optionsFor(dir_.path()))), family_(makeSqlFamily(bridge_)) {}

  Json invoke(const std::string& command, const Json& args) { return family_->invoke(command, args, {}); }

  // Returns the error by value so that a test can check both code and text after the catch. A
  // command that succeeds records a non-fatal failure and yields an empty error, so the caller's
  // own comparisons fail too and a table of cases runs on. Exceptions of other types pass straight
  // through.
  hostbridge::CommandError rejection(const std::string& command, const Json& args) {
    try {
      invoke(command, args);
    } catch (const hostbridge::CommandError& error) {
      return error;
    }
    ADD_FAILURE() << command << " " << args.dump() << " was not rejected";
    return hostbridge::CommandError("", "");
  }

  // The order of these members matters. They are initialized from top to bottom, so the directory
  // exists before the bridge options use its path, and the bridge before the family is made from
  // it. Destruction runs the other way, releasing family and bridge before the directory.
  TempDir dir_;
  std::shared_ptr<SqlBridge> bridge_;
  std::unique_ptr<hostbridge::CommandFamily> family_;
};

TEST_F(Family, NameIsSql) { EXPECT_EQ(family_->name(), "sql"); }

TEST_F(Family, UnknownCommand) {
  auto error = rejection("drop", Json::object());
  EXPECT_EQ(error.code(), hostbridge::kUnknownCommand);
  EXPECT_STREQ(error.what(), "command plugin:sql|drop not found");
  // An empty command name takes the same route and leaves nothing after the bar.
  EXPECT_STREQ(rejection("", Json::object()).what(), "command plugin:sql| not found");
}

TEST_F(Family, MissingOrMistypedArguments) {
  // With a database really loaded, the later select can show that the rejected close calls left it
  // alone.
  invoke("load", {{"db", "sqlite:t.db"}});
  struct Case {
    std::string command;
    Json args;
    std::string message;
  };
  // An empty array is how a caller passes no values; leaving them out or passing null is rejected
  // below.
  const Json none = Json::array();
  // The expected texts come from invalidArgument itself, so the table fixes which argument is
  // blamed and which type is asked for, not the wording. For close, an empty array is a wrong
  // argument, while null arguments, used at the end of the test, mean every database.
  std::vector<Case> cases = {
      {"load", Json::object(), hostbridge::invalidArgument("load", "db", "a string").what()},
      {"load", {{"db", 5}}, hostbridge::invalidArgument("load", "db", "a string").what()},
      {"load", Json(), hostbridge::invalidArgument("load", "db", "a string").what()},
      {"execute", {{"query", "SELECT 1"}, {"values", none}}, hostbridge::invalidArgument("execute", "db", "a string").what()},
      {"execute", {{"db", "sqlite:t.db"}, {"values", none}}, hostbridge::invalidArgument("execute", "query", "a string").what()},
      {"execute", {{"db", "sqlite:t.db"}, {"query", 1}, {"values", none}}, hostbridge::invalidArgument("execute", "query", "a string").what()},
      {"execute", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}}, hostbridge::invalidArgument("execute", "values", "an array").what()},
      {"execute", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}, {"values", nullptr}}, hostbridge::invalidArgument("execute", "values", "an array").what()},
      {"select", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}, {"values", {{"a", 1}}}}, hostbridge::invalidArgument("select", "values", "an array").what()},
      {"select", {{"db", nullptr}, {"query", "SELECT 1"}, {"values", none}}, hostbridge::invalidArgument("select", "db", "a string").what()},
      {"close", {{"db", 3}}, hostbridge::invalidArgument("close", "db", "a string").what()},
      {"close", Json::array(), hostbridge::invalidArgument("close", "db", "a string").what()},
  };
  for (const Case& c : cases) {
    auto error = rejection(c.command, c.args);
    EXPECT_EQ(error.code(), hostbridge::kInvalidArgs) << c.command << " " << c.args.dump();
    EXPECT_EQ(error.what(), c.message) << c.command << " " << c.args.dump();
  }
  // Nothing was closed by the rejected close calls.
  EXPECT_EQ(invoke("select", {{"db", "sqlite:t.db"}, {"query", "SELECT 1 AS one"}, {"values", none}}).dump(),
            R"([{"one":1}])");
  // close with no arguments at all closes everything.
  EXPECT_EQ(invoke("close", Json()), Json(true));
}

TEST_F(Family, ErrorCodesPerVariant) {
  // These strings reach callers as the code of a CommandError, as SQL_ERROR does in the timeout
  // test, so changing one changes what callers match on.
  EXPECT_STREQ(errorCode(SqlBridgeError::Kind::Sql), "SQL_ERROR");
  EXPECT_STREQ(errorCode(SqlBridgeError::Kind::Migration), "MIGRATION_ERROR");
  EXPECT_STREQ(errorCode(SqlBridgeError::Kind::InvalidDbUrl), "INVALID_DB_URL");
  EXPECT_STREQ(errorCode(SqlBridgeError::Kind::DatabaseNotLoaded), "DATABASE_NOT_LOADED");
  EXPECT_STREQ(errorCode(SqlBridgeError::Kind::UnsupportedDatatype), "UNSUPPORTED_DATATYPE");
  EXPECT_STREQ(errorCode(SqlBridgeError::Kind::ConfigDir), "CONFIG_DIR");
}

TEST_F(Family, AnswersKeepColumnOrder) {
  invoke("load", {{"db", "sqlite:t.db"}});
  // The names run against the alphabet on purpose: a JSON object that sorted its keys would dump x
  // first.
  Json rows = invoke("select", {{"db", "sqlite:t.db"}, {"query", "SELECT 3 AS z, 2 AS y, 1 AS x"}, {"values", Json::array()}});
  EXPECT_EQ(rows.dump(), R"([{"z":3,"y":2,"x":1}])");
}

// SQLite hides uncommitted changes from other connections, so the second caller can see 42 only if
// both callers' statements run on the same connection.
TEST_F(Family, TransactionAcrossPlainCallsIsSeenByAnotherCaller) {
  invoke("load", {{"db", "sqlite:t.db"}});
  auto exec = [&](const std::string& query) {
    return invoke("execute", {{"db", "sqlite:t.db"}, {"query", query}, {"values", Json::array()}});
  };
  exec("CREATE TABLE t (x)");
  exec("BEGIN");
  EXPECT_EQ(exec("INSERT INTO t VALUES (42)").dump(), "[1,1]");
  // Another caller (its own family object over the same bridge, on its own thread).
  auto other = makeSqlFamily(bridge_);
  // Calling get() at once finishes the read before ROLLBACK; otherwise the other thread might find
  // the table already empty. It also rethrows whatever the thread threw.
  Json seen = std::async(std::launch::async, [&] {
                return other->invoke("select", {{"db", "sqlite:t.db"}, {"query", "SELECT x FROM t"}, {"values", Json::array()}}, {});
              }).get();
  EXPECT_EQ(seen.dump(), R"([{"x":42}])");
  exec("ROLLBACK");
  // Only the insert is undone: the table was created before BEGIN, so the select still works and
  // finds no rows.
  EXPECT_EQ(invoke("select", {{"db", "sqlite:t.db"}, {"query", "SELECT x FROM t"}, {"values", Json::array()}}).dump(), "[]");
}

// Builds its own bridge because the short timeout has to be in the options before the bridge is
// constructed.
TEST_F(Family, AcquireTimeoutThroughTheFamily) {
  BridgeOptions options = optionsFor(dir_.path());
  options.acquire_timeout = 100ms;
  auto bridge = std::make_shared<SqlBridge>(std::move(options));
  auto family = makeSqlFamily(bridge);
  family->invoke("load", {{"db", "sqlite:t.db"}}, {});
  // Taken after the load and held to the end of the test, so the select has to wait the full 100
  // ms and then give up.
  Lease lease = bridge->acquire("sqlite:t.db");
  auto error = std::async(std::launch::async, [&] {
                 try {
                   family->invoke("select", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}, {});
                 } catch (const hostbridge::CommandError& e) {
                   return std::make_pair(e.code(), std::string(e.what()));
                 }
                 // Reached only when the select went through; the placeholder then shows up in the
                 // failed comparison.
                 return std::make_pair(std::string(), std::string("(no error)"));
               }).get();
  EXPECT_EQ(error.first, "SQL_ERROR");
  EXPECT_EQ(error.second, "pool timed out while waiting for an open connection");
}

TEST_F(Family, TwoThreadsInArrivalOrderThroughTheFamily) {
  invoke("load", {{"db", "sqlite:t.db"}});
  invoke("execute", {{"db", "sqlite:t.db"}, {"query", "CREATE TABLE log (who TEXT)"}, {"values", Json::array()}});
  // Declared outside the block so that the lease ends before the joins. Joining while it is held
  // would wait on threads that are themselves waiting for the lease.
  std::thread first, second;
  {
    Lease lease = bridge_->acquire("sqlite:t.db");
    first = std::thread([&] {
      invoke("execute", {{"db", "sqlite:t.db"}, {"query", "INSERT INTO log VALUES (?)"}, {"values", {"first"}}});
    });
    while (bridge_->waiting("sqlite:t.db") < 1) std::this_thread::sleep_for(1ms);
    // The second thread starts only once the first is counted as waiting, since the order in which
    // threads start says nothing about the order in which they queue. The lease is then kept until
    // both are queued.
    second = std::thread([&] {
      invoke("execute", {{"db", "sqlite:t.db"}, {"query", "INSERT INTO log VALUES (?)"}, {"values", {"second"}}});
    });
    while (bridge_->waiting("sqlite:t.db") < 2) std::this_thread::sleep_for(1ms);
  }
  first.join();
  second.join();
  // Rowids grow with each insert into this new table, so sorting by them gives the order in which
  // the waiting calls were served.
  EXPECT_EQ(invoke("select", {{"db", "sqlite:t.db"}, {"query", "SELECT who FROM log ORDER BY rowid"}, {"values", Json::array()}}).dump(),
            R"([{"who":"first"},{"who":"second"}])");
}

}  // namespace
}  // namespace sqlbridge::testing
