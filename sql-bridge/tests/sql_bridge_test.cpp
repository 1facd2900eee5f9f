// The pools: one connection, arrival order, acquire timeout, leases, retirement, close,
// replacement by load, the connection options and exit.
#include "test_support.h"

#include <sqlite3.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace sqlbridge::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDb = "sqlite:tavimor.db";

// Waits (polling, bounded) until `predicate` holds.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5000ms) {
  // The deadline is fixed once, on the steady clock, so setting the system clock cannot stretch or
  // cut the wait. The predicate is tested before the deadline is looked at, so even a limit of
  // zero gives it one try.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Turns a call into a string that a test can compare: the text of the SqlBridgeError it threw, or
// "(no error)" when it returned. Any other exception type passes through; in a std::async task it
// surfaces again at get(). The result of the call itself is dropped, so use this only where the
// error matters.
std::string messageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const SqlBridgeError& error) {
    return error.what();
  }
  return "(no error)";
}

// googletest builds a fresh fixture for each test, so tests share no folder and no database files.
// The bridges are locals of the test bodies and are therefore destroyed, with their connections,
// before dir_ is.
class Bridge : public ::testing::Test {
 protected:
  // Hands back a bridge that already has the pool for kDb, which is why the tests can acquire or
  // execute at once. Tests that need other timeouts change the options first and pass them in.
  std::shared_ptr<SqlBridge> make(BridgeOptions options) {
    auto bridge = std::make_shared<SqlBridge>(std::move(options));
    bridge->load(kDb);
    return bridge;
  }
  std::shared_ptr<SqlBridge> make() { return make(optionsFor(dir_.path())); }
  TempDir dir_;
};

TEST_F(Bridge, ConnectionOptionsAreApplied) {
  auto bridge = make();
  Json rows = bridge->select(kDb,
                             "SELECT (SELECT journal_mode FROM pragma_journal_mode) AS journal, "
                             "(SELECT synchronous FROM pragma_synchronous) AS synchronous, "
                             "(SELECT foreign_keys FROM pragma_foreign_keys) AS fk, "
                             "(SELECT timeout FROM pragma_busy_timeout) AS busy",
                             Json::array());
  EXPECT_EQ(rows.dump(), R"([{"journal":"wal","synchronous":1,"fk":1,"busy":5000}])");
}

TEST_F(Bridge, TheLogIsCheckpointedEvery4000Pages) {
  auto bridge = make();
  EXPECT_EQ(bridge->select(kDb, "PRAGMA wal_autocheckpoint", Json::array()).dump(),
            R"([{"wal_autocheckpoint":4000}])");
}

TEST_F(Bridge, ConcurrentCallersAreServedOneAtATime) {
  auto bridge = make();
  // `active` is the number of probe() calls running now and `most` the highest number ever seen.
  // With one connection serving one caller at a time, `most` can never pass 1.
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  {
    // The lease gives access to the raw handle for registering probe(). It must end with this
    // block, before the workers start, or they would queue behind it and never get the connection.
    Lease lease = bridge->acquire(kDb);
    // probe(): counts how many statements are inside the connection at once.
    auto probe = [](sqlite3_context* context, int, sqlite3_value**) {
      // SQLite takes a plain function pointer, so the lambda cannot capture anything; the counters
      // reach it as user data.
      auto* counters = static_cast<std::pair<std::atomic<int>*, std::atomic<int>*>*>(sqlite3_user_data(context));
      int now = ++*counters->first;
      int seen = counters->second->load();
      // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
      // this call has stored `now` or another has stored at least as much: with now 2 and seen 1
      // it writes 2, but if 2 is already there it stops.
      while (now > seen && !counters->second->compare_exchange_weak(seen, now)) {
      }
      // Stretches the time spent inside the statement, so that two overlapping statements would be
      // likely to meet here.
      std::this_thread::sleep_for(50us);
      --*counters->first;
      sqlite3_result_int(context, now);
    };
    // SQLite keeps this address for as long as the function is registered, and the connection
    // outlives the inner block, so the pair must not be a local of that block.
    static std::pair<std::atomic<int>*, std::atomic<int>*> counters;
    // Assigned apart from the declaration because a static is initialised only once, while
    // `active` and `most` are new objects each time the test runs.
    counters = {&active, &most};
    ASSERT_EQ(sqlite3_create_function(lease.handle(), "probe", 0, SQLITE_UTF8, &counters, probe, nullptr, nullptr),
              SQLITE_OK);
    lease.execute("CREATE TABLE log (thread INTEGER, n INTEGER)", Json::array());
  }
  auto worker = [&](int thread) {
    for (int n = 0; n < 200; ++n) {
      // Odd rounds write and even rounds read, so both commands compete for the connection. Each
      // worker inserts 100 rows in its 200 rounds, which gives the 200 rows counted below.
      if (n % 2)
        bridge->execute(kDb, "INSERT INTO log VALUES (?, probe())", {thread});
      else
        bridge->select(kDb, "SELECT probe() AS p", Json::array());
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(bridge->select(kDb, "SELECT count(*) AS n FROM log", Json::array()).dump(), R"([{"n":200}])");
}

TEST_F(Bridge, WaitersAreServedInArrivalOrder) {
  auto bridge = make();
  bridge->execute(kDb, "CREATE TABLE log (who INTEGER)", Json::array());
  std::vector<std::thread> threads;
  {
    // Keeps the connection busy while the six callers line up. The closing brace of this block
    // releases it and sets the queue moving.
    Lease lease = bridge->acquire(kDb);
    for (int who = 0; who < 6; ++who) {
      // `who` is captured by value because the loop variable changes while the thread is still
      // waiting to use it.
      threads.emplace_back([&, who] { bridge->execute(kDb, "INSERT INTO log VALUES (?)", {who}); });
      // The next caller arrives only once this one is queued.
      ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == static_cast<size_t>(who + 1); }));
    }
  }
  // Joining has to come after the lease is gone: inside the block the threads would be waiting for
  // a connection that this thread holds.
  for (auto& thread : threads) thread.join();
  // The table has no key of its own, so rowids rise in the order of insertion and sorting by them
  // shows the order in which the callers were served.
  EXPECT_EQ(bridge->select(kDb, "SELECT who FROM log ORDER BY rowid", Json::array()).dump(),
            R"([{"who":0},{"who":1},{"who":2},{"who":3},{"who":4},{"who":5}])");
  EXPECT_EQ(bridge->waiting(kDb), 0u);
}

TEST_F(Bridge, TwoThreadsInArrivalOrderAfterAStatement) {
  // Two threads issue statements while a third's statement runs: the first to arrive goes first.
  auto bridge = make();
  bridge->execute(kDb, "CREATE TABLE log (who TEXT)", Json::array());
  Lease lease = bridge->acquire(kDb);
  std::thread first([&] { bridge->execute(kDb, "INSERT INTO log VALUES ('first')", Json::array()); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 1; }));
  std::thread second([&] { bridge->execute(kDb, "INSERT INTO log VALUES ('second')", Json::array()); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 2; }));
  { Lease done = std::move(lease); }  // released here
  first.join();
  second.join();
  EXPECT_EQ(bridge->select(kDb, "SELECT who FROM log ORDER BY rowid", Json::array()).dump(),
            R"([{"who":"first"},{"who":"second"}])");
}

TEST_F(Bridge, WaiterGivesUpAfterTheAcquireTimeout) {
  BridgeOptions options = optionsFor(dir_.path());
  options.acquire_timeout = 150ms;
  auto bridge = make(std::move(options));
  // Held to the end of the test, so the other callers have no way to finish except by timing out.
  Lease lease = bridge->acquire(kDb);
  auto started = std::chrono::steady_clock::now();
  std::string message = std::async(std::launch::async, [&] {
                          return messageOf([&] { bridge->select(kDb, "SELECT 1", Json::array()); });
                        }).get();
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(message, "pool timed out while waiting for an open connection");
  // The lower bound sits 10 ms under the 150 ms timeout to allow for timer imprecision; the upper
  // one leaves room for a slow machine.
  EXPECT_GE(waited, 140ms);
  EXPECT_LT(waited, 3000ms);
  // A waiter that gives up must also take itself out of the queue, otherwise the count would stay
  // at 1.
  EXPECT_EQ(bridge->waiting(kDb), 0u);
  // The same through another lease, and the holder is unaffected.
  EXPECT_EQ(std::async(std::launch::async, [&] { return messageOf([&] { bridge->acquire(kDb); }); }).get(),
            "pool timed out while waiting for an open connection");
  EXPECT_EQ(lease.select("SELECT 2 AS two", Json::array()).dump(), R"([{"two":2}])");
}

TEST_F(Bridge, TimedOutWaiterDoesNotBlockTheOnesBehindIt) {
  BridgeOptions options = optionsFor(dir_.path());
  options.acquire_timeout = 300ms;
  auto bridge = make(std::move(options));
  // Kept behind a pointer so that reset() can release the connection in the middle of the test
  // without a nested scope.
  auto lease = std::make_unique<Lease>(bridge->acquire(kDb));
  auto first = std::async(std::launch::async, [&] { return messageOf([&] { bridge->select(kDb, "SELECT 1", {}); }); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 1; }));
  // Spaces out the two deadlines. The first caller queues at about 0 ms and gives up at about 300;
  // the second queues at about 150 and gives up at about 450. That leaves roughly 150 ms in which
  // the lease can be released and the second still be served.
  std::this_thread::sleep_for(150ms);
  auto second = std::async(std::launch::async, [&] { return messageOf([&] { bridge->select(kDb, "SELECT 1", {}); }); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 2; }));
  // get() blocks until the first caller has timed out, so the release below happens with only the
  // second one left in the queue.
  EXPECT_EQ(first.get(), "pool timed out while waiting for an open connection");
  lease.reset();
  EXPECT_EQ(second.get(), "(no error)");
}

// A future's state without waiting.
template <typename T>
bool finished(std::future<T>& future) {
  return future.wait_for(0ms) == std::future_status::ready;
}

TEST_F(Bridge, CommandsRunSideBySideUnderTheReadLock) {
  auto bridge = make();
  // A second database is needed because the only connection to kDb is about to be leased out.
  bridge->load("sqlite:b.db");
  auto lease = std::make_unique<Lease>(bridge->acquire(kDb));
  // This select holds the map's read lock while it waits for the connection.
  auto waiting = std::async(std::launch::async, [&] { return bridge->select(kDb, "SELECT 1 AS one", {}).dump(); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 1; }));
  // Meanwhile execute, select and close on another database go ahead.
  EXPECT_EQ(bridge->execute("sqlite:b.db", "CREATE TABLE t (x)", {}).rows_affected, 0);
  EXPECT_EQ(bridge->execute("sqlite:b.db", "INSERT INTO t VALUES (1)", {}).rows_affected, 1);
  EXPECT_EQ(bridge->select("sqlite:b.db", "SELECT x FROM t", {}).dump(), R"([{"x":1}])");
  bridge->close("sqlite:b.db");
  // Shows that the commands above really ran beside the waiting select and not after it.
  EXPECT_FALSE(finished(waiting));
  EXPECT_EQ(bridge->waiting(kDb), 1u);
  lease.reset();
  EXPECT_EQ(waiting.get(), R"([{"one":1}])");
}

// Builds a chain: the lease holds the connection, `running` waits for it while holding the read
// lock, `load` waits for the write lock, and `later` waits behind the load. Releasing the lease
// undoes the chain from its start, after which all three futures can be read.
TEST_F(Bridge, LoadWaitsForRunningCommandsAndHoldsNewOnesBack) {
  auto bridge = make();
  bridge->load("sqlite:b.db");
  auto lease = std::make_unique<Lease>(bridge->acquire(kDb));
  auto running = std::async(std::launch::async, [&] { return bridge->select(kDb, "SELECT 1 AS one", {}).dump(); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 1; }));
  auto load = std::async(std::launch::async, [&] { return bridge->load("sqlite:c.db"); });
  // The load opens its file first, then waits for the write lock.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir_.path() / "c.db"); }));
  // No event marks the moment when the load reaches the lock, so the test gives it time. On a slow
  // machine the load is merely less far along and the check below still holds.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(finished(load));
  // A command that arrives now waits behind the load, even on another database...
  auto later = std::async(std::launch::async, [&] { return bridge->select("sqlite:b.db", "SELECT 2 AS two", {}).dump(); });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(finished(later));
  // ...while the core's lookups go past it: a lease holder never waits behind a load.
  { Lease other = bridge->acquire("sqlite:b.db"); }
  lease.reset();
  EXPECT_EQ(running.get(), R"([{"one":1}])");
  EXPECT_EQ(load.get(), "sqlite:c.db");
  EXPECT_EQ(later.get(), R"([{"two":2}])");
  // The URLs come back sorted by name, not in the order of loading: kDb was loaded first and is
  // listed last.
  EXPECT_EQ(bridge->loadedUrls(), (std::vector<std::string>{"sqlite:b.db", "sqlite:c.db", kDb}));
}

TEST_F(Bridge, ConnectionFailingTheHealthTestIsReplaced) {
  auto bridge = make();
  bridge->execute(kDb, "CREATE TABLE t (x)", {});
  // A TEMP table belongs to its connection while t lives in the file. Once the connection is
  // replaced, t must still be there and the marker must not.
  bridge->execute(kDb, "CREATE TEMP TABLE marker (x)", {});
  {
    // Break the connection: a progress handler that interrupts every statement.
    Lease lease = bridge->acquire(kDb);
    // The handler runs after about every virtual machine instruction, and a nonzero return
    // interrupts the statement with SQLITE_INTERRUPT, code 9. It is set on the connection, so it
    // stays in force after the lease goes back.
    sqlite3_progress_handler(lease.handle(), 1, [](void*) { return 1; }, nullptr);
    EXPECT_EQ(messageOf([&] { lease.select("SELECT 1", {}); }), "error returned from database: (code: 9) interrupted");
  }
  // The next hand-out tests it, drops it and opens a fresh one with the same options.
  EXPECT_EQ(bridge->execute(kDb, "INSERT INTO t VALUES (1)", {}).rows_affected, 1);
  EXPECT_EQ(messageOf([&] { bridge->select(kDb, "SELECT count(*) FROM temp.marker", {}); }),
            "error returned from database: (code: 1) no such table: temp.marker");
  // The replacement must carry the same settings as the first connection; a fresh SQLite
  // connection has foreign keys off and no busy timeout unless told otherwise.
  EXPECT_EQ(bridge->select(kDb,
                           "SELECT (SELECT journal_mode FROM pragma_journal_mode) AS journal, "
                           "(SELECT synchronous FROM pragma_synchronous) AS synchronous, "
                           "(SELECT foreign_keys FROM pragma_foreign_keys) AS fk, "
                           "(SELECT timeout FROM pragma_busy_timeout) AS busy",
                           {}).dump(),
            R"([{"journal":"wal","synchronous":1,"fk":1,"busy":5000}])");
}

TEST_F(Bridge, BrokenConnectionIsNeverDroppedInsideATransaction) {
  auto bridge = make();
  bridge->execute(kDb, "CREATE TABLE t (x)", {});
  // BEGIN leaves the transaction open on the pooled connection after the call returns. With one
  // connection per pool, the next command sent through the bridge continues it.
  bridge->execute(kDb, "BEGIN", {});
  bridge->execute(kDb, "INSERT INTO t VALUES (1)", {});
  {
    Lease lease = bridge->acquire(kDb);
    sqlite3_progress_handler(lease.handle(), 1, [](void*) { return 1; }, nullptr);
  }
  // Dropping it would roll the INSERT back and let later statements commit on their own:
  // the caller gets the failure on the same connection instead.
  EXPECT_EQ(messageOf([&] { bridge->select(kDb, "SELECT x FROM t", {}); }),
            "error returned from database: (code: 9) interrupted");
  {
    Lease lease = bridge->acquire(kDb);
    // A null callback removes the handler, so the same connection works again. Getting this lease
    // also shows that a failing connection is still handed out while its transaction is open.
    sqlite3_progress_handler(lease.handle(), 0, nullptr, nullptr);
  }
  // The row is uncommitted, so seeing it proves that the transaction survived; the ROLLBACK that
  // follows then takes it away.
  EXPECT_EQ(bridge->select(kDb, "SELECT x FROM t", {}).dump(), R"([{"x":1}])");
  bridge->execute(kDb, "ROLLBACK", {});
  EXPECT_EQ(bridge->select(kDb, "SELECT x FROM t", {}).dump(), "[]");
}

TEST_F(Bridge, LeaseHoldsTheConnectionForAWholeTransaction) {
  BridgeOptions options = optionsFor(dir_.path());
  // Short, so that the outsider's select fails quickly instead of holding up the test.
  options.acquire_timeout = 100ms;
  auto bridge = make(std::move(options));
  bridge->execute(kDb, "CREATE TABLE t (x INTEGER)", Json::array());
  {
    Lease lease = bridge->acquire(kDb);
    lease.execute("BEGIN", Json::array());
    EXPECT_EQ(lease.execute("INSERT INTO t VALUES (?)", {1}).rows_affected, 1);
    // Nobody else gets in between the statements of the lease.
    EXPECT_EQ(std::async(std::launch::async, [&] { return messageOf([&] { bridge->select(kDb, "SELECT x FROM t", {}); }); }).get(),
              "pool timed out while waiting for an open connection");
    EXPECT_EQ(lease.select("SELECT x FROM t", Json::array()).dump(), R"([{"x":1}])");
    lease.execute("ROLLBACK", Json::array());
  }
  // Succeeds only because the end of the block gave the connection back, and finds nothing because
  // the insert was rolled back.
  EXPECT_EQ(bridge->select(kDb, "SELECT x FROM t", Json::array()).dump(), "[]");
}

TEST_F(Bridge, MovedLeases) {
  auto bridge = make();
  Lease a = bridge->acquire(kDb);
  Lease b = std::move(a);
  // Moving leaves the source with a null handle, and using it afterwards throws an error instead
  // of reaching SQLite with a null pointer.
  EXPECT_EQ(a.handle(), nullptr);
  EXPECT_NE(b.handle(), nullptr);
  EXPECT_EQ(messageOf([&] { a.execute("SELECT 1", {}); }), "the lease was moved from");
  // Moving a lease onto itself must neither release nor lose the connection; the select through
  // `c` below would fail if it did.
  b = std::move(b);
  Lease c = std::move(b);
  EXPECT_EQ(c.select("SELECT 1 AS one", Json::array()).dump(), R"([{"one":1}])");
}

// In the retirement tests the TEMP table "marker" tells connections apart: it lives only as
// long as the connection that made it. Inside a transaction it is made after BEGIN, so a
// slow machine cannot retire the connection between the two.
TEST_F(Bridge, IdleConnectionIsRetiredButNeverInsideATransaction) {
  BridgeOptions options = optionsFor(dir_.path());
  options.idle_timeout = 200ms;
  auto bridge = make(std::move(options));
  bridge->execute(kDb, "CREATE TEMP TABLE marker (x)", Json::array());
  // Proves that the marker was visible through the pool before the pause, so its absence
  // afterwards can only come from a new connection.
  EXPECT_EQ(bridge->select(kDb, "SELECT count(*) AS n FROM temp.marker", {}).dump(), R"([{"n":0}])");
  // 300 ms is longer than the 200 ms idle timeout, so the next hand-out finds the connection
  // overdue.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(messageOf([&] { bridge->select(kDb, "SELECT count(*) FROM temp.marker", {}); }),
            "error returned from database: (code: 1) no such table: temp.marker");

  bridge->execute(kDb, "CREATE TABLE t (x)", Json::array());
  bridge->execute(kDb, "BEGIN", Json::array());
  bridge->execute(kDb, "CREATE TEMP TABLE marker (x)", Json::array());
  bridge->execute(kDb, "INSERT INTO t VALUES (1)", Json::array());
  std::this_thread::sleep_for(300ms);
  // Still the same connection, still inside the transaction.
  EXPECT_EQ(bridge->select(kDb, "SELECT count(*) AS n FROM temp.marker", {}).dump(), R"([{"n":0}])");
  // Also restarts the idle time inside the transaction, so the following pause passes the timeout
  // a second time before the COMMIT.
  bridge->execute(kDb, "INSERT INTO t VALUES (2)", Json::array());
  std::this_thread::sleep_for(300ms);
  bridge->execute(kDb, "COMMIT", Json::array());
  // Both rows must be there. Had the connection been dropped during either pause, the first insert
  // would have been rolled back with it.
  EXPECT_EQ(bridge->select(kDb, "SELECT count(*) AS n FROM t", {}).dump(), R"([{"n":2}])");
}

TEST_F(Bridge, ConnectionIsRetiredAfterItsLifetime) {
  BridgeOptions options = optionsFor(dir_.path());
  options.max_lifetime = 150ms;
  auto bridge = make(std::move(options));
  bridge->execute(kDb, "CREATE TEMP TABLE marker (x)", Json::array());
  // Busy, never idle for long: the lifetime still ends it.
  EXPECT_TRUE(eventually([&] {
    // Each pass uses the connection, so it never idles for more than a few milliseconds. The first
    // error means that the marker is gone, and with it the connection that made it.
    bool gone = messageOf([&] { bridge->select(kDb, "SELECT count(*) FROM temp.marker", {}); }) != "(no error)";
    std::this_thread::sleep_for(5ms);
    return gone;
  }));
  // ...but not inside a transaction.
  bridge->execute(kDb, "BEGIN", Json::array());
  bridge->execute(kDb, "CREATE TEMP TABLE marker (x)", Json::array());
  // Twice the 150 ms lifetime, so the connection is overdue when the next select asks for it.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(bridge->select(kDb, "SELECT count(*) AS n FROM temp.marker", {}).dump(), R"([{"n":0}])");
  bridge->execute(kDb, "ROLLBACK", Json::array());
}

TEST_F(Bridge, CloseWaitsForTheRunningCommandAndFailsWaiters) {
  auto bridge = make();
  auto lease = std::make_unique<Lease>(bridge->acquire(kDb));
  auto waiter = std::async(std::launch::async, [&] { return messageOf([&] { bridge->select(kDb, "SELECT 1", {}); }); });
  ASSERT_TRUE(eventually([&] { return bridge->waiting(kDb) == 1; }));
  std::atomic<bool> closed{false};
  // Closing blocks until the leased connection comes back, so it needs its own thread; this one
  // still has to use and release the lease. Passing nullopt closes every pool.
  std::thread closer([&] {
    bridge->close(std::nullopt);
    closed = true;
  });
  // The queued caller is turned away as soon as the pool closes and does not have to wait for the
  // lease to end.
  EXPECT_EQ(waiter.get(), "attempted to acquire a connection on a closed pool");
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed.load());  // the lease still holds the connection
  EXPECT_EQ(lease->select("SELECT 3 AS three", Json::array()).dump(), R"([{"three":3}])");
  lease.reset();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(messageOf([&] { bridge->acquire(kDb); }), "attempted to acquire a connection on a closed pool");
  // A closed pool keeps its place in the map, which is why acquire above reports a closed pool
  // rather than an unknown database.
  EXPECT_EQ(bridge->loadedUrls(), std::vector<std::string>{kDb});
}

TEST_F(Bridge, LoadReplacesAPoolEvenWhileALeaseHoldsIt) {
  auto bridge = make();
  bridge->execute(kDb, "CREATE TABLE t (x)", Json::array());
  Lease old = bridge->acquire(kDb);
  // load does not wait for the lease (it holds no lock of the map).
  EXPECT_EQ(std::async(std::launch::async, [&] { return bridge->load(kDb); }).get(), kDb);
  EXPECT_EQ(bridge->loadedUrls(), std::vector<std::string>{kDb});
  // The old connection still serves its holder; the new pool serves everyone else.
  EXPECT_EQ(old.execute("INSERT INTO t VALUES (1)", Json::array()).rows_affected, 1);
  // The old lease's insert committed on its own, so the new pool's connection, open on the same
  // file, reads it.
  EXPECT_EQ(bridge->select(kDb, "SELECT count(*) AS n FROM t", {}).dump(), R"([{"n":1}])");
  { Lease done = std::move(old); }
  EXPECT_EQ(bridge->execute(kDb, "INSERT INTO t VALUES (2)", {}).rows_affected, 1);
}

TEST_F(Bridge, DestructorClosesEveryPool) {
  {
    auto bridge = make();
    bridge->load("sqlite:other.db");
    bridge->execute(kDb, "CREATE TABLE t (x)", Json::array());
    bridge->execute("sqlite:other.db", "CREATE TABLE t (x)", Json::array());
    // The log is there while the connections are open, so its absence after the block is the work
    // of closing them.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "tavimor.db-wal"));
  }
  // The last connection to a WAL database checkpoints and removes the log as it closes.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "tavimor.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "other.db-wal"));
}

TEST_F(Bridge, MoreUrlOptions) {
  auto bridge = make();
  bridge->execute(kDb, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", {});
  // An in-memory database creates no file.
  EXPECT_EQ(bridge->load("sqlite:scratch?mode=memory"), "sqlite:scratch?mode=memory");
  // The pool is found by the whole URL, options included, so every later call has to repeat it
  // exactly as it was loaded.
  bridge->execute("sqlite:scratch?mode=memory", "CREATE TABLE m (x)", {});
  EXPECT_EQ(bridge->select("sqlite:scratch?mode=memory", "SELECT count(*) AS n FROM m", {}).dump(), R"([{"n":0}])");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "scratch"));
  // immutable goes through a URI filename; names with URI characters still open.
  bridge->close(kDb);
  EXPECT_EQ(bridge->load("sqlite:tavimor.db?immutable=1&cache=private"), "sqlite:tavimor.db?immutable=1&cache=private");
  // SQLite reads an immutable database without its write-ahead log. The row is found because
  // closing kDb first moved it from the log into the main file.
  EXPECT_EQ(bridge->select("sqlite:tavimor.db?immutable=1&cache=private", "SELECT x FROM t", {}).dump(), R"([{"x":1}])");
  // In the file name %3F becomes "?" and %23 becomes "#", while the URL is returned, and used as
  // the key, in its escaped form.
  EXPECT_EQ(bridge->load("sqlite:odd%3Fname%23.db?immutable=true&mode=rwc"), "sqlite:odd%3Fname%23.db?immutable=true&mode=rwc");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "odd?name#.db"));
  EXPECT_EQ(messageOf([&] { bridge->load("sqlite:tavimor.db?vfs=nosuch"); }),
            "error returned from database: (code: 1) no such vfs: nosuch");
  EXPECT_EQ(messageOf([&] { bridge->load("sqlite:tavimor.db?cache=weird"); }),
            "error with configuration: unknown value \"weird\" for `cache`");
  EXPECT_EQ(messageOf([&] { bridge->load("sqlite:tavimor.db?immutable=maybe"); }),
            "error with configuration: unknown value \"maybe\" for `immutable`");
  // Counts the closed kDb, the in-memory database, the immutable URL and the odd name. The three
  // failed loads left nothing behind.
  EXPECT_EQ(bridge->loadedUrls().size(), 4u);
}

TEST_F(Bridge, PreloadLoadsAtSetUp) {
  BridgeOptions options = optionsFor(dir_.path());
  options.preload = {"sqlite:a.db", "sqlite:b.db"};
  // No load call follows: the constructor has to open the listed databases itself.
  SqlBridge bridge(std::move(options));
  EXPECT_EQ(bridge.loadedUrls(), (std::vector<std::string>{"sqlite:a.db", "sqlite:b.db"}));
  EXPECT_EQ(bridge.select("sqlite:b.db", "SELECT 1 AS one", {}).dump(), R"([{"one":1}])");
}

TEST_F(Bridge, ManyThreadsOnSeveralDatabasesWhileLoading) {
  auto bridge = make();
  bridge->load("sqlite:second.db");
  for (const char* db : {kDb, "sqlite:second.db"}) bridge->execute(db, "CREATE TABLE t (x)", {});
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Four threads work on each database, and each inserts 100 rows that stay, which makes the
      // 400 expected at the end.
      const char* db = i % 2 ? kDb : "sqlite:second.db";
      for (int n = 0; n < 100; ++n) {
        bridge->execute(db, "INSERT INTO t VALUES (?)", {n});
        bridge->select(db, "SELECT count(*) FROM t", {});
        // Runs at n = 0, 25, 50 and 75, always with the thread's own URL. The first load adds a
        // pool and the later ones replace it, so eight threads add eight URLs to the two already
        // loaded, ten in all.
        if (n % 25 == 0) bridge->load("sqlite:third-" + std::to_string(i) + ".db");
        if (n % 10 == 0) {
          // The lease must cover all three statements. If another thread's insert slipped in
          // between BEGIN and ROLLBACK, it would be undone too and the final count would fall
          // below 400.
          Lease lease = bridge->acquire(db);
          lease.execute("BEGIN", {});
          lease.execute("INSERT INTO t VALUES (-1)", {});
          lease.execute("ROLLBACK", {});
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const char* db : {kDb, "sqlite:second.db"})
    EXPECT_EQ(bridge->select(db, "SELECT count(*) AS n FROM t", {}).dump(), R"([{"n":400}])");
  EXPECT_EQ(bridge->loadedUrls().size(), 10u);
}

}  // namespace
}  // namespace sqlbridge::testing
