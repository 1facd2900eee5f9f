// The log writer that gathers a transaction's frames: what a commit leaves in the file, seen
// by other connections and after the process ends without closing, and what a failed write
// leaves behind.
#include "wal_batching_vfs.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace sqlbridge::testing {
namespace {

// A connection in WAL mode, through the gathering VFS or the platform's own.
sqlite3* openLog(const std::filesystem::path& file, bool gathering = true) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      gathering ? walbatch::vfsName() : nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
  return db;
}

int run(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// The first cell of the answer as text; empty when there is no row.
std::string text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  const unsigned char* cell = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_text(statement, 0) : nullptr;
  std::string value = cell ? reinterpret_cast<const char*>(cell) : "";
  sqlite3_finalize(statement);
  return value;
}

long long single(sqlite3* db, const std::string& sql) {
  const std::string cell = text(db, sql);
  return cell.empty() ? -1 : std::stoll(cell);
}

// `rows` rows of `size` bytes each: many pages, so many frames.
std::string insertRows(int first, int rows, int size) {
  return "WITH RECURSIVE n(v) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT v + 1 FROM n WHERE v < " +
         std::to_string(first + rows - 1) + ") INSERT INTO t(id, body) SELECT v, randomblob(" + std::to_string(size) +
         ") FROM n";
}

// Runs `work` in a child process that ends without closing or flushing anything; answers its
// exit code, or -1 when it did not exit.
int inChildProcess(const std::function<int()>& work) {
  pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WalBatching : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = openLog(file());
    ASSERT_EQ(run(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB)"), SQLITE_OK);
    sqlite3_close(db);
  }
  std::filesystem::path file() const { return folder.path() / "till.db"; }
  TempDir folder;
};

TEST_F(WalBatching, ACommitIsInTheFileWhenItReturnsForOtherConnectionsAndAfterTheProcessEnds) {
  sqlite3* writer = openLog(file());
  sqlite3* reader = openLog(file(), false);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(run(writer, "BEGIN; " + insertRows(round * 400, 400, 900) + "; COMMIT;"), SQLITE_OK);
    // A reader through the platform's own files sees every frame of the commit.
    EXPECT_EQ(single(reader, "SELECT count(*) FROM t"), (round + 1) * 400);
    EXPECT_EQ(single(reader, "SELECT sum(length(body)) FROM t"), (round + 1) * 400 * 900LL);
  }
  sqlite3_close(reader);
  sqlite3_close(writer);

  // A process that commits and ends without closing anything: the commit is there.
  EXPECT_EQ(inChildProcess([&] { return run(openLog(file()), "BEGIN; " + insertRows(5000, 300, 900) + "; COMMIT;"); }),
            SQLITE_OK);
  sqlite3* after = openLog(file(), false);
  EXPECT_EQ(single(after, "SELECT count(*) FROM t"), 1500);
  EXPECT_EQ(text(after, "PRAGMA integrity_check"), "ok");
  sqlite3_close(after);
}

TEST_F(WalBatching, ATransactionLargerThanItsCacheReadsBackAndRewritesItsOwnFrames) {
  sqlite3* db = openLog(file());
  // Ten pages of cache: the transaction spills pages to the log, reads them back, and writes
  // some again in place when it changes them a second time.
  run(db, "PRAGMA cache_size = 10");
  ASSERT_EQ(run(db, "BEGIN; " + insertRows(1, 3000, 700) +
                        "; UPDATE t SET body = zeroblob(650) WHERE id % 3 = 0; "
                        "DELETE FROM t WHERE id % 7 = 0; COMMIT;"),
            SQLITE_OK);
  sqlite3* reader = openLog(file(), false);
  const long long kept = 3000 - 3000 / 7;
  EXPECT_EQ(single(reader, "SELECT count(*) FROM t"), kept);
  EXPECT_EQ(single(reader, "SELECT count(*) FROM t WHERE length(body) = 650"), 1000 - 3000 / 21);
  EXPECT_EQ(text(reader, "PRAGMA integrity_check"), "ok");
  // A rolled-back transaction leaves frames past the last commit, which are never read.
  ASSERT_EQ(run(db, "BEGIN; " + insertRows(10000, 2000, 700) + "; ROLLBACK;"), SQLITE_OK);
  ASSERT_EQ(run(db, "BEGIN; " + insertRows(20000, 10, 700) + "; COMMIT;"), SQLITE_OK);
  EXPECT_EQ(single(reader, "SELECT count(*) FROM t"), kept + 10);
  sqlite3_close(reader);
  sqlite3_close(db);
  sqlite3* reopened = openLog(file());
  EXPECT_EQ(text(reopened, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single(reopened, "SELECT count(*) FROM t"), kept + 10);
  sqlite3_close(reopened);
}

TEST_F(WalBatching, AWriteThatFailsFailsTheCommitAndKeepsTheLastOne) {
  sqlite3* db = openLog(file());
  ASSERT_EQ(run(db, "BEGIN; " + insertRows(1, 100, 500) + "; COMMIT;"), SQLITE_OK);
  sqlite3_close(db);
  // The process may not grow any file past 1 MiB: the gathered frames of the next
  // transaction cannot all be written, and the commit must say so.
  const int committed = inChildProcess([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return run(openLog(file()), "BEGIN; " + insertRows(1000, 1500, 900) + "; COMMIT;");
  });
  EXPECT_TRUE(committed == SQLITE_FULL || committed == SQLITE_IOERR) << "the commit answered " << committed;
  sqlite3* after = openLog(file(), false);
  EXPECT_EQ(text(after, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single(after, "SELECT count(*) FROM t"), 100);
  sqlite3_close(after);
}

}  // namespace
}  // namespace sqlbridge::testing
