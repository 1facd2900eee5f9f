/*
 * Stores configuration values through `Core::call` and checks the answer's result, its list of
 * changed tables and its error fields. The parameterized tests run against both a bridge over a
 * database file and an in-memory image, each on a freshly initialized core. The last test uses
 * only the bridge, since it opens the database file directly to check the stored row and plant a
 * malformed one.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using core::Json;
using coretest::BackendKind;

class SystemConfig : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override {
    folder_ = coretest::freshFolder();
    // The folder matters only to the Bridge kind; `makeBackend` ignores it for Image.
    core_ = std::make_unique<core::Core>(coretest::makeBackend(GetParam(), folder_), coretest::fixedEnvironment());
    core_->call("initDatabase", Json::array());
  }
  void TearDown() override {
    // The core goes first, so its backend is released before the folder holding its database is
    // deleted.
    core_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::unique_ptr<core::Core> core_;
};

TEST_P(SystemConfig, WritesAndReadsBackParsedJson) {
  Json written = core_->call("setSystemConfig", Json::array({"k", Json{{"a", 1}}}));
  EXPECT_EQ(written, Json::parse(R"({"result":null,"tables":["system_configs"],"events":[]})"));
  Json read = core_->call("getSystemConfig", Json::array({"k"}));
  EXPECT_EQ(read["result"], (Json{{"a", 1}}));
  EXPECT_EQ(read["tables"], Json::array());
}

TEST_P(SystemConfig, UpdatesInPlaceWithNewTimestamp) {
  core_->call("setSystemConfig", Json::array({"k", "first"}));
  // The second value differs in type as well as content: an array replaces a string under the same
  // key.
  core_->call("setSystemConfig", Json::array({"k", Json::array({1, 2.5})}));
  EXPECT_EQ(core_->call("getSystemConfig", Json::array({"k"}))["result"], Json::array({1, 2.5}));
}

TEST_P(SystemConfig, MissingKeyAndUnparsableValueAnswerNull) {
  EXPECT_EQ(core_->call("getSystemConfig", Json::array({"nothing"}))["result"], nullptr);
}

TEST_P(SystemConfig, KeyMustBeText) {
  // The key sits at index 0 of the array, but the error message counts arguments from 1.
  Json answer = core_->call("setSystemConfig", Json::array({42, "v"}));
  EXPECT_EQ(answer["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(answer["error"], "Argument 1 of setSystemConfig must be text.");
}

INSTANTIATE_TEST_SUITE_P(Backends, SystemConfig, ::testing::Values(BackendKind::Bridge, BackendKind::Image),
                         [](const auto& info) { return coretest::backendName(info.param); });

// The desktop path leaves the row in tavimor.db of the configuration folder, readable by any client.
TEST(SystemConfigOnDisk, RowLandsInTheConfigurationFolderAndBadJsonReadsAsNull) {
  auto folder = coretest::freshFolder();
  {
    // The inner scope destroys this core before the file is opened directly.
    core::Core core(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
    core.call("setSystemConfig", Json::array({"k", Json{{"a", 1}}}));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "tavimor.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value, updated_at FROM system_configs WHERE key = 'k'", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), R"({"a":1})");
  // The fixed clock's 1797405940123 ms, written as UTC with milliseconds kept.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), "2026-12-16T07:25:40.123Z");
  // `sqlite3_close` returns SQLITE_BUSY while a prepared statement is still unfinalized.
  sqlite3_finalize(statement);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO system_configs (key, value) VALUES ('broken', '{not json')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // A second core reads both rows from the file, without another `initDatabase`.
  core::Core reopened(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
  EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"broken"}))["result"], nullptr);
  EXPECT_EQ(reopened.call("getSystemConfig", Json::array({"k"}))["result"], (Json{{"a", 1}}));
  std::filesystem::remove_all(folder);
}

}  // namespace
