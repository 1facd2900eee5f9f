// What SQL may reach and how much one statement may take: ATTACH and VACUUM INTO stay inside
// the configuration folder and the host's scope; oversized values and answers are refused with
// memory bounded (peak memory of a child process is measured, never time).
#include "sql_guard.h"
#include "sql_values.h"
#include "test_support.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace sqlbridge::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDb = "sqlite:tavimor.db";

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = root_.path() / "config";
    outside_ = root_.path() / "outside";
    fs::create_directories(config_);
    fs::create_directories(outside_);
    BridgeOptions options = optionsFor(config_);
    options.file_scope = [this](const fs::path& path) { return path == picked_; };
    caller_ = std::make_unique<FamilyCaller>(std::make_shared<SqlBridge>(std::move(options)));
    caller_->ok("load", {{"db", kDb}});
  }

  Outcome exec(const std::string& query, const Json& values = Json::array()) {
    return caller_->call("execute", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  Outcome select(const std::string& query, const Json& values = Json::array()) {
    return caller_->call("select", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  static std::string literal(const fs::path& path) { return "'" + path.string() + "'"; }

  TempDir root_;
  fs::path config_, outside_;
  fs::path picked_;  // stands in for the host's scope: the one file "picked in a dialog"
  std::unique_ptr<FamilyCaller> caller_;
};

TEST_F(Guard, AttachAndVacuumIntoOutsideTheScopeAreRefusedAndWriteNothing) {
  fs::create_directories(config_ / "sub");
  fs::create_symlink(outside_, config_ / "link-to-outside");
  fs::create_symlink(outside_ / "made-by-link.db", config_ / "dangling.db");
  const fs::path from_cwd = fs::current_path() / "relative-escape.db";
  struct Case {
    std::string statement;
    fs::path must_not_exist;
  };
  const std::vector<Case> cases = {
      {"ATTACH " + literal(outside_ / "a.db") + " AS a", outside_ / "a.db"},
      {"ATTACH " + literal(config_ / "sub" / ".." / ".." / "outside" / "b.db") + " AS b", outside_ / "b.db"},
      {"ATTACH " + literal(config_ / "link-to-outside" / "c.db") + " AS c", outside_ / "c.db"},
      {"ATTACH " + literal(config_ / "dangling.db") + " AS d", outside_ / "made-by-link.db"},
      {"ATTACH 'relative-escape.db' AS e", from_cwd},
      // Without URI names a "file:" name is a relative path like any other.
      {"ATTACH 'file:" + (outside_ / "f.db").string() + "' AS f", outside_ / "f.db"},
      {"VACUUM INTO " + literal(outside_ / "copy.db"), outside_ / "copy.db"},
      {"VACUUM main INTO " + literal(config_ / "link-to-outside" / "copy2.db"), outside_ / "copy2.db"},
  };
  for (const Case& c : cases) {
    Outcome outcome = exec(c.statement);
    EXPECT_FALSE(outcome.ok) << c.statement;
    EXPECT_EQ(outcome.code, "FORBIDDEN_PATH") << c.statement;
    EXPECT_NE(outcome.message.find("lies outside the application's folders and the files picked in a dialog"),
              std::string::npos)
        << outcome.message;
    EXPECT_FALSE(fs::exists(c.must_not_exist)) << c.statement;
  }
  // A bound file name is checked when VACUUM INTO opens it.
  Outcome bound = exec("VACUUM INTO ?", Json::array({(outside_ / "bound.db").string()}));
  EXPECT_EQ(bound.code, "FORBIDDEN_PATH") << bound;
  EXPECT_FALSE(fs::exists(outside_ / "bound.db"));
  // An ATTACH name that is not written out cannot be checked before it runs.
  Outcome computed = exec("ATTACH ? AS g", Json::array({(config_ / "g.db").string()}));
  EXPECT_EQ(computed.code, "FORBIDDEN_PATH");
  EXPECT_EQ(computed.message,
            "ATTACH needs its database file name written out as text in the statement, so that where it points "
            "can be checked.");
  // The connection carries on after a refusal.
  EXPECT_TRUE(exec("CREATE TABLE t (x)").ok);
}

TEST_F(Guard, InsideTheConfigurationFolderAndAPickedFileAreAccepted) {
  ASSERT_TRUE(exec("CREATE TABLE t (x); INSERT INTO t VALUES (42)").ok);
  ASSERT_TRUE(exec("ATTACH " + literal(config_ / "other.db") + " AS other").ok);
  ASSERT_TRUE(exec("CREATE TABLE other.u (y)").ok);
  ASSERT_TRUE(exec("DETACH other").ok);
  EXPECT_TRUE(fs::exists(config_ / "other.db"));
  for (const char* memory : {"':memory:'", "''"}) EXPECT_TRUE(exec(std::string("ATTACH ") + memory + " AS m; DETACH m").ok);

  EXPECT_TRUE(exec("VACUUM INTO ?", Json::array({(config_ / "backup.db").string()})).ok);
  EXPECT_TRUE(fs::exists(config_ / "backup.db"));

  // A file picked in a dialog joins the scope: before the pick refused, after it written.
  const fs::path chosen = outside_ / "chosen-backup.db";
  EXPECT_EQ(exec("VACUUM INTO ?", Json::array({chosen.string()})).code, "FORBIDDEN_PATH");
  picked_ = chosen;
  ASSERT_TRUE(exec("VACUUM INTO ?", Json::array({chosen.string()})).ok);
  sqlite3* copy = nullptr;
  ASSERT_EQ(sqlite3_open_v2(chosen.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT x FROM t", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 42);
  sqlite3_finalize(statement);
  sqlite3_close(copy);
  // The pick is that one file, not its folder.
  EXPECT_EQ(exec("ATTACH " + literal(outside_ / "neighbour.db") + " AS n").code, "FORBIDDEN_PATH");
}

TEST_F(Guard, NoOtherWayOutOfTheFolder) {
  Outcome pragma = exec("PRAGMA temp_store_directory = " + literal(outside_));
  EXPECT_EQ(pragma.code, "FORBIDDEN_PATH") << pragma;
  EXPECT_EQ(pragma.message, "The folder where the database keeps its files cannot be changed from SQL.");
  // Extension loading is compiled out.
  Outcome extension = select("SELECT load_extension('/usr/lib/anything.so')");
  EXPECT_FALSE(extension.ok);
  EXPECT_NE(extension.message.find("no such function: load_extension"), std::string::npos) << extension;
}

// The browser core's in-memory database has no folder: no file at all may be attached.
TEST(GuardWithoutPolicy, RefusesEveryFileButNotMemory) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  guardConnection(db, nullptr, false);
  const fs::path file = dir.path() / "x.db";
  try {
    executeOn(db, "ATTACH '" + file.string() + "' AS x", Json::array());
    ADD_FAILURE() << "the ATTACH ran";
  } catch (const SqlBridgeError& error) {
    EXPECT_EQ(error.kind(), SqlBridgeError::Kind::FileOutsideScope);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NO_THROW(executeOn(db, "ATTACH ':memory:' AS m", Json::array()));
  sqlite3_close(db);
}

TEST(AttachedFile, NamesAsSqliteOpensThem) {
  struct Case {
    std::string name;
    bool uri;
    std::optional<std::string> file;
  };
  const std::vector<Case> cases = {
      {"", false, std::nullopt},
      {":memory:", false, std::nullopt},
      {"/a/b.db", false, "/a/b.db"},
      {"rel.db", false, "rel.db"},
      {"file:/a/b.db", false, "file:/a/b.db"},
      {"file:/a/b.db", true, "/a/b.db"},
      {"file:///a/b%20c.db?mode=rw", true, "/a/b c.db"},
      {"file://localhost/a/b.db#x", true, "/a/b.db"},
      {"file:rel.db", true, "rel.db"},
      {"file::memory:", true, std::nullopt},
      {"file:/a/b.db?mode=memory&cache=shared", true, std::nullopt},
      {"file:", true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(attachedFile(c.name, c.uri), c.file) << c.name;
  for (const char* refused : {"file://elsewhere/a.db", "file:/a.db?vfs=memdb", "file:/a%00b.db"})
    EXPECT_THROW(attachedFile(refused, true), std::invalid_argument) << refused;
}

// Runs `work` in a child process; answers its exit status and peak resident memory in MB.
std::pair<int, long> inChild(const std::function<int()>& work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024};
}

TEST_F(Guard, OversizedValuesAndAnswersAreRefusedWithMemoryBounded) {
  struct Case {
    std::string query;
    std::string sentence;
    long max_mb;  // peak memory of the whole child process
  };
  const std::string too_big_value =
      "The statement was stopped because a value in it is larger than 64 MB, the most one value may hold.";
  const std::string too_big_answer =
      "The answer to this query is larger than 256 MB, the most one answer may hold, so it was stopped. Ask for "
      "fewer rows or columns.";
  const std::vector<Case> cases = {
      {"SELECT zeroblob(100000000)", too_big_value, 64},
      {"SELECT length(randomblob(70000000))", too_big_value, 64},
      {"SELECT printf('%.*c', 80000000, 'x')", too_big_value, 64},
      // One row of 60 MB would take about 1 GB once converted: refused before converting.
      {"SELECT zeroblob(60000000)", too_big_answer, 200},
      // Rows of 1 MB each: converted until the answer reaches its cap, then refused.
      {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
       "SELECT zeroblob(1000000) FROM c",
       too_big_answer, 400},
  };
  for (const Case& c : cases) {
    auto [status, peak_mb] = inChild([&] {
      // A connection of its own: SQLite connections do not cross a fork.
      FamilyCaller child(std::make_shared<SqlBridge>(optionsFor(config_)));
      child.call("load", {{"db", kDb}});
      Outcome outcome = child.call("select", {{"db", kDb}, {"query", c.query}, {"values", Json::array()}});
      if (outcome.ok) return 1;
      if (outcome.code != "TOO_LARGE") return 2;
      return outcome.message == c.sentence ? 0 : 3;
    });
    std::printf("%-110.110s peak %ld MB\n", c.query.c_str(), peak_mb);
    EXPECT_EQ(status, 0) << c.query;
    EXPECT_LE(peak_mb, c.max_mb) << c.query;
  }
  // A bound value over the limit is refused too, and ordinary sizes are untouched.
  Outcome bound = exec("SELECT ?", Json::array({std::string(kMaxValueBytes + 1, 'x')}));
  EXPECT_EQ(bound.code, "TOO_LARGE");
  Outcome image = select("SELECT length(?) AS n, zeroblob(3) AS b", Json::array({std::string(5'000'000, 'x')}));
  ASSERT_TRUE(image.ok) << image;
  EXPECT_EQ(image.value, Json::parse(R"([{"n":5000000,"b":[0,0,0]}])"));
}

}  // namespace
}  // namespace sqlbridge::testing
