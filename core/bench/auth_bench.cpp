// Prints the core's share of one sign-in attempt on a till holding 10,000 users and 10,000
// lock-out records: the lock-out check, the candidate query and the failure record, each one
// core call on a database file in WAL mode.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The seeding SQL spells out 10000 itself, so a change here must be made there too, or the typed
// accounts and the printed totals stop matching the data.
constexpr int kUsers = 10'000;
// Staying at or below kUsers keeps the typed accounts distinct: rounds 0 to 1999 use user1 to
// user2000.
constexpr int kRounds = 2'000;

// Writes through plain SQLite rather than the core, so the tables must already exist: main calls
// initDatabase first.
void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // Each recursive query counts from 1 to 10000 to generate its rows. The lock-out subjects are
  // guess1, guess2 and so on, which no round types, so they add bulk to the table without locking
  // an account under test.
  sqlite3_exec(db,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
               "INSERT INTO users (id, username, email, pin, role, store_id, is_active, _deleted) "
               "SELECT 'user-' || i, 'user' || i, 'user' || i || '@shop.test', "
               "'$2b$10$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'sales_staff', 'store-1', 1, 0 FROM n; "
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
               "INSERT INTO _login_lockouts (subject, failed_attempts, locked_until, updated_at) "
               "SELECT 'identifier:guess' || i, 3, NULL, 0 FROM n;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

int main() {
  auto folder = std::filesystem::temp_directory_path() / ("tavimor-auth-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  {
    // Both cores live inside this block, so they are destroyed before the folder holding their
    // database is removed.
    sqlbridge::BridgeOptions options;
    options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
    core::Core core(core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options)), core::nativeEnvironment());
    core.call("initDatabase", core::Json::array());
    seed(folder / "tavimor.db");
    // Reopened so the core's statistics and caches see the seeded rows.
    core::Core reopened(core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options)), core::nativeEnvironment());
    reopened.call("initDatabase", core::Json::array());

    std::vector<double> attempts;
    for (int round = 0; round < kRounds; ++round) {
      // A different account each round, so no account reaches a lock and every step does its work.
      std::string typed = round % 2 ? "User" + std::to_string(round % kUsers + 1)
                                    : "user" + std::to_string(round % kUsers + 1) + "@shop.test";
      // One sample spans all three calls; building the typed name before and checking the answers
      // after stay outside it.
      auto start = std::chrono::steady_clock::now();
      core::Json check = reopened.call("checkLoginLockout", core::Json::array({typed}));
      core::Json counted = reopened.call("recordLoginFailure", core::Json::array({typed}));
      core::Json candidates = reopened.call("getUsersByUsernameOrEmail", core::Json::array({typed}));
      attempts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      // Exactly one seeded user should match. An answer without a result counts as zero
      // candidates, so a failed query is reported here as well, and the run carries on.
      if (check.contains("error") || counted.contains("error") || candidates.value("result", core::Json::array()).size() != 1)
        std::fprintf(stderr, "round %d failed: %s %s\n", round, counted.dump().c_str(), candidates.dump().c_str());
    }
    // The median and p95 below are read by position, which needs ascending order.
    std::sort(attempts.begin(), attempts.end());
    double total = 0;
    for (double ms : attempts) total += ms;
    std::printf("sign-in attempt in the core (lock-out check + failure record + candidate query), %d users, %d records:\n",
                kUsers, kUsers);
    // With 2000 samples the median is element 1000 and p95 is element 1900, counted from zero.
    std::printf("  mean %.3f ms, median %.3f ms, p95 %.3f ms (budget 2 ms)\n", total / attempts.size(),
                attempts[attempts.size() / 2], attempts[attempts.size() * 95 / 100]);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
