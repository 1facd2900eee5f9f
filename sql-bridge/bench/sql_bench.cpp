// Statements per second: through SqlBridge::execute, through a Lease, and on raw SQLite over the
// same file with the same options; prints each figure and the ratio to raw SQLite.
//
//   tavimor_sql_bench [statements]     (default 20000)
#include "sql_bridge.h"
#include "sql_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Times one run of `body` over 0 to count - 1 and returns the rate: 20,000 calls in half a second
// give 40,000. The steady clock is not moved by changes to the system time.
double perSecondOnce(int count, const std::function<void(int)>& body) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) body(i);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return count / seconds;
}

// The best of three runs, so the order of the figures matters less.
double perSecond(int count, const std::function<void(int)>& body) {
  double best = 0;
  // Each round passes the same indexes again, so a body must stand being repeated. The inserts do,
  // because SQLite assigns the ids, and the table simply grows by `count` rows a round.
  for (int round = 0; round < 3; ++round) best = std::max(best, perSecondOnce(count, body));
  return best;
}

void check(int rc, sqlite3* db) {
  // Accepts the three codes of a normal course, so it serves prepare and exec (OK) as well as the
  // end of a step loop (DONE). Anything else ends the whole run, as a figure taken over failing
  // statements would mean nothing.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Rates in statements per second for one kind of statement. They are filled one after another, and
// print needs the two raw ones as divisors.
struct Figures {
  double bridge;
  double lease;
  double raw_prepared_each_time;
  double raw_prepared_once;
};

void print(const char* what, const Figures& f) {
  std::printf("%s\n", what);
  std::printf("  raw SQLite, statement prepared once : %12.0f statements/s\n", f.raw_prepared_once);
  std::printf("  raw SQLite, prepared per statement  : %12.0f statements/s\n", f.raw_prepared_each_time);
  std::printf("  SqlBridge (execute / select)        : %12.0f statements/s  (%.2f of raw per-statement, %.2f of prepared-once)\n",
              f.bridge, f.bridge / f.raw_prepared_each_time, f.bridge / f.raw_prepared_once);
  std::printf("  Lease (execute / select)            : %12.0f statements/s  (%.2f of raw per-statement, %.2f of prepared-once)\n",
              f.lease, f.lease / f.raw_prepared_each_time, f.lease / f.raw_prepared_once);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string pattern = (std::filesystem::temp_directory_path() / "tavimor-sql-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so `folder` may only be taken from
  // `pattern` after this call.
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;

  sqlbridge::BridgeOptions options;
  // Captures the folder by value, since the options are moved into the bridge.
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  sqlbridge::SqlBridge bridge(std::move(options));
  const std::string url = "sqlite:bench.db";
  // Creates the database file, so it must run before the raw connection opens: that one is opened
  // without SQLITE_OPEN_CREATE.
  bridge.load(url);
  bridge.execute(url, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL)", sqlbridge::Json::array());

  // Raw SQLite on the same file, with the bridge's connection options.
  sqlite3* raw = nullptr;
  check(sqlite3_open_v2((folder / "bench.db").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), raw);
  sqlite3_busy_timeout(raw, 5000);
  // WAL mode is kept in the file, but synchronous and foreign_keys belong to a connection and have
  // to be set on this one too.
  check(sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;", nullptr,
                     nullptr, nullptr),
        raw);

  const char* insert = "INSERT INTO t (name, price) VALUES (?, ?)";
  const char* lookup = "SELECT id, name, price FROM t WHERE id = ?";
  // Built anew on each call, so the bridge and lease figures include the cost of making the JSON
  // parameters.
  auto values = [](int i) { return sqlbridge::Json::array({"item " + std::to_string(i), i * 0.25}); };

  // Binds row i's values (an insert's name and price, or a lookup's id) and runs to the end.
  auto bindAndStep = [&](sqlite3_stmt* st, int i, bool is_insert) {
    if (is_insert) {
      std::string name = "item " + std::to_string(i);
      // SQLITE_TRANSIENT makes SQLite copy the text, because `name` is gone before the statement
      // is stepped.
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 2, i * 0.25);
    } else {
      // Cycles through ids 1 to 1000, index 2500 giving 501. The id is bound as a double, the form
      // in which the bridge binds JSON numbers.
      sqlite3_bind_double(st, 1, 1 + i % 1000);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    check(rc, raw);
  };
  auto rawEach = [&](const char* sql, bool is_insert) {
    // `sql` and `is_insert` are parameters of the outer lambda and must be copied, because the
    // returned lambda outlives that call.
    return [&, sql, is_insert](int i) {
      sqlite3_stmt* st = nullptr;
      check(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), raw);
      bindAndStep(st, i, is_insert);
      sqlite3_finalize(st);
    };
  };
  auto rawOnce = [&](const char* sql, bool is_insert, sqlite3_stmt*& st) {
    // Prepares outside the timed body. The statement is left in the caller's variable, and the
    // caller finalizes it after the measurement.
    check(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), raw);
    return [&, is_insert](int i) {
      bindAndStep(st, i, is_insert);
      // A statement must be reset before it can take new bindings for the next call.
      sqlite3_reset(st);
    };
  };

  std::printf("tavimor_sql_bench: %d statements per figure, file %s\n\n", count, (folder / "bench.db").c_str());

  // 1. Autocommit INSERTs (each its own transaction; WAL, synchronous NORMAL).
  {
    Figures f{};
    // Each call finds the pool, takes its connection, tests it and hands it back. The lease below
    // does this once for all its statements, so the gap between the two figures is the price of
    // that round.
    f.bridge = perSecond(count, [&](int i) { bridge.execute(url, insert, values(i)); });
    {
      // The block ends the lease before the next call through the bridge. The pool has a single
      // connection, so that call would otherwise wait for it until its timeout.
      sqlbridge::Lease lease = bridge.acquire(url);
      f.lease = perSecond(count, [&](int i) { lease.execute(insert, values(i)); });
    }
    {
      // The raw connection writes while the bridge's connection is idle in its pool.
      f.raw_prepared_each_time = perSecond(count, rawEach(insert, true));
      sqlite3_stmt* st = nullptr;
      f.raw_prepared_once = perSecond(count, rawOnce(insert, true, st));
      sqlite3_finalize(st);
    }
    print("INSERT, autocommit", f);
  }

  // 2. INSERTs inside one transaction (the core's shape: one call, one transaction).
  {
    Figures f{};
    // The transaction spans separate calls because the pool has one connection and does not retire
    // it while a transaction is open on it.
    bridge.execute(url, "BEGIN", sqlbridge::Json::array());
    f.bridge = perSecond(count, [&](int i) { bridge.execute(url, insert, values(i)); });
    bridge.execute(url, "COMMIT", sqlbridge::Json::array());
    {
      sqlbridge::Lease lease = bridge.acquire(url);
      lease.execute("BEGIN", sqlbridge::Json::array());
      f.lease = perSecond(count, [&](int i) { lease.execute(insert, values(i)); });
      lease.execute("COMMIT", sqlbridge::Json::array());
    }
    // Starts only after the bridge's side has committed, since SQLite allows one writer at a time
    // on a file.
    check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
    f.raw_prepared_each_time = perSecond(count, rawEach(insert, true));
    sqlite3_stmt* st = nullptr;
    f.raw_prepared_once = perSecond(count, rawOnce(insert, true, st));
    sqlite3_finalize(st);
    check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
    print("INSERT, inside one transaction", f);
  }

  // 3. Point SELECTs (one row converted to JSON on the bridge's side).
  {
    Figures f{};
    f.bridge = perSecond(count, [&](int i) { bridge.select(url, lookup, sqlbridge::Json::array({1 + i % 1000})); });
    {
      sqlbridge::Lease lease = bridge.acquire(url);
      // The lookups need ids 1 to 1000 to exist. At the default count the two insert sections have
      // left 480,000 rows: 2 sections × 4 figures × 3 rounds × 20,000.
      f.lease = perSecond(count, [&](int i) { lease.select(lookup, sqlbridge::Json::array({1 + i % 1000})); });
    }
    f.raw_prepared_each_time = perSecond(count, rawEach(lookup, false));
    sqlite3_stmt* st = nullptr;
    f.raw_prepared_once = perSecond(count, rawOnce(lookup, false, st));
    sqlite3_finalize(st);
    print("SELECT by primary key", f);
  }

  // The prepared statements are finalized by now, as sqlite3_close refuses to close a connection
  // that still has one.
  sqlite3_close(raw);
  // Closes the bridge's connection before the folder with its files is removed.
  bridge.close(std::nullopt);
  std::error_code ignored;
  // With the error code passed in, a failed removal does not throw and the run still ends with 0.
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
