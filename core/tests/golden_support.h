#pragma once
// What pinned writes share: an id source that draws the same ids on every run, every table's
// rows of a database file, the rows that changed between two such readings, and their
// comparison with a recorded file.
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#ifndef CORE_TESTS_DATA_DIR
#error "CORE_TESTS_DATA_DIR names the folder of the recorded files"
#endif

namespace coretest {

// Ids from a fixed sequence, so every run draws the same ones.
inline core::Environment seededEnvironment(const ManualClock& clock) {
  core::Environment environment = clock.environment();
  auto engine = std::make_shared<std::mt19937_64>(20261217);
  environment.random_bytes = [engine](uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((*engine)() & 0xff);
  };
  return environment;
}

// Every table's rows, in storage order. This device's own bookkeeping tables other than the
// queue are left out: triggers derive them from the rows pinned here, and nothing pushes them.
inline core::Json everyTable(const std::filesystem::path& file) {
  core::Json all = core::Json::object();
  for (const core::Json& table :
       sqlOnFile(file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "AND (substr(name, 1, 1) <> '_' OR name = '_sync_queue') ORDER BY name"))
    all[table["name"].get<std::string>()] =
        sqlOnFile(file, "SELECT * FROM \"" + table["name"].get<std::string>() + "\" ORDER BY rowid");
  return all;
}

// Per table, the rows of `after` that `before` does not hold: a row left as it was is not repeated.
inline core::Json changedRows(const core::Json& before, const core::Json& after) {
  core::Json changed = core::Json::object();
  for (auto table = after.begin(); table != after.end(); ++table) {
    core::Json kept = core::Json::array();
    const core::Json& old = before.contains(table.key()) ? before[table.key()] : core::Json::array();
    for (const core::Json& row : table.value())
      if (std::find(old.begin(), old.end(), row) == old.end()) kept.push_back(row);
    if (!kept.empty()) changed[table.key()] = kept;
  }
  return changed;
}

// Compares {answers, changed} as text with the recorded file `name` in the test data folder:
// a number stored as 2.0 where 2 was stored is a change too. With the environment variable
// `record_variable` naming a file, records into it instead and skips.
inline void expectRecorded(const core::Json& answers, const core::Json& changed, const std::string& name,
                           const char* record_variable) {
  core::Json stored{{"answers", answers}, {"changed", changed}};
  std::ostringstream printed;
  printed << stored.dump(1) << "\n";
  if (const char* out = std::getenv(record_variable)) {
    std::ofstream(out) << printed.str();
    GTEST_SKIP() << "recorded into " << out;
  }
  std::ifstream recorded_file(std::string(CORE_TESTS_DATA_DIR) + "/" + name);
  ASSERT_TRUE(recorded_file) << "the recorded file " << name << " is missing";
  std::stringstream recorded;
  recorded << recorded_file.rdbuf();
  if (recorded.str() == printed.str()) return;
  core::Json expected = core::Json::parse(recorded.str());
  for (auto table = expected["changed"].begin(); table != expected["changed"].end(); ++table)
    EXPECT_EQ(changed.value(table.key(), core::Json()), table.value()) << "table " << table.key();
  EXPECT_EQ(answers, expected["answers"]);
  FAIL() << "what was stored differs from the recorded file " << name;
}

}  // namespace coretest
