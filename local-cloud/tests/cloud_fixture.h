/*
 * Gives test suites a running server and the calls they share. The server is started once per
 * suite and held in a static pointer that the helpers reach through cloud(), so whatever one test
 * leaves behind is seen by the next. A test usually begins with registerAccount(), passes the
 * token and store id it returns to push(), pull() or pullAll(), and steers the server through
 * admin(). The helpers expect status 200; a test that wants a refusal calls cloud() directly.
 */
#pragma once
// Shared helpers of the local cloud's tests: one server per test suite, accounts made
// through the API, push and pull calls that follow pages like a till.
#include "local_cloud_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace localcloud::testing {

using nlohmann::json;

// What registration returned, plus the device id that was sent with it.
struct Account {
  std::string token;
  std::string user_id;
  std::string account_id;
  std::string store_id;
  std::string device_id;
};

class CloudTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { cloud_ = std::make_unique<LocalCloudProcess>(); }
  // Destroying the process object stops the server and removes its temporary folder.
  static void TearDownTestSuite() { cloud_.reset(); }
  static LocalCloudProcess& cloud() { return *cloud_; }

  // Accounts last as long as the suite's server, so a fixed address would be taken on second use.
  // The counter is shared by all names: "a" then "b" give a-1 and b-2.
  static std::string uniqueEmail(const std::string& name) {
    static std::atomic<int> counter{0};
    return name + "-" + std::to_string(++counter) + "@example.test";
  }

  static Account registerAccount(const std::string& name, const std::string& device_id = "TVR-DEVICE0001") {
    HttpAnswer answer = cloud().api("POST", "/register",
                                    {{"email", uniqueEmail(name)}, {"password", "correct horse"},
                                     {"store_name", name + " store"}, {"first_name", "Ada"}, {"last_name", "Owner"},
                                     {"device_id", device_id}});
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. After
    // a failed registration the missing fields make the conversions below throw.
    EXPECT_EQ(answer.status, 200) << answer.body;
    json body = answer.json();
    return {body["token"], body["user"]["id"], body["user"]["account_id"], body["store_id"], device_id};
  }

  static std::map<std::string, std::string> auth(const std::string& token, const std::string& store_id = "") {
    std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + token}};
    if (!store_id.empty()) headers["X-Store-Id"] = store_id;
    return headers;
  }

  static json change(int64_t queue_id, const std::string& table, const std::string& record, const std::string& operation,
                     json payload, const std::string& created_at = "2024-03-01T10:00:00.000Z") {
    // The payload is a copy, and its id is overwritten so that it cannot disagree with record_id.
    payload["id"] = record;
    return {{"id", queue_id},       {"table_name", table}, {"record_id", record}, {"operation", operation},
            {"payload", payload},   {"created_at", created_at}, {"retry_count", 0}, {"last_error", nullptr},
            {"next_retry_at", nullptr}};
  }

  // `changes` is a list of changes, or one change.
  static json push(const std::string& token, const std::string& store_id, const json& changes) {
    json list = changes.is_array() ? changes : json::array({changes});
    HttpAnswer answer = cloud().api("POST", "/app/sync/push", {{"changes", list}}, auth(token, store_id));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  static json pull(const std::string& token, const std::string& store_id, const json& body = json::object()) {
    HttpAnswer answer = cloud().api("POST", "/app/sync/pull", body, auth(token, store_id));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  // Every page of a full pull, merged: table -> id -> row.
  static std::map<std::string, std::map<std::string, json>> pullAll(const std::string& token, const std::string& store_id) {
    // Rows are keyed by id, so one that comes on two pages is kept once, in its later form.
    std::map<std::string, std::map<std::string, json>> tables;
    json cursors = json::object();
    // The bound ends the loop even if the server keeps announcing more pages.
    for (int page = 0; page < 1000; ++page) {
      json answer = pull(token, store_id, {{"page_cursor", cursors}});
      bool more = false;
      for (auto& [table, rows] : answer["changes"].items()) {
        for (const json& row : rows) tables[table][row["id"]] = row;
        // The cursor is the last row's updated_at and id, the id telling apart rows with the same
        // time. A table with no rows on this page keeps its earlier cursor.
        if (!rows.empty()) cursors[table] = {{"updated_at", rows.back()["updated_at"]}, {"id", rows.back()["id"]}};
      }
      // One table with more rows is enough for another round.
      for (auto& [table, flag] : answer["has_more"].items()) more = more || flag.get<bool>();
      if (!more) break;
    }
    return tables;
  }

  // A randomised test's seed, printed: the variable's value when set, else the fixed default.
  static unsigned seedFromEnvironment(const char* variable, unsigned fallback) {
    const char* text = std::getenv(variable);
    unsigned seed = text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
    std::printf("seed %u (%s=%u replays it)\n", seed, variable, seed);
    return seed;
  }

  static json admin(const std::string& method, const std::string& path, const json& body = nullptr) {
    HttpAnswer answer = cloud().admin(method, path, body);
    EXPECT_EQ(answer.status, 200) << method << " " << path << ": " << answer.body;
    return answer.json();
  }

  // Null outside a running suite, so cloud() may only be used between set-up and tear-down.
  static inline std::unique_ptr<LocalCloudProcess> cloud_;
};

}  // namespace localcloud::testing
