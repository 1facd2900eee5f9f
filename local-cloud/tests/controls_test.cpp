// Scripted answers, recorded requests, scripted push answers, and what tills post.
#include "cloud_fixture.h"

#include <thread>

namespace localcloud::testing {
namespace {

// Scripts live in the server, which the suite shares, so each test clears them when it ends.
class ControlsTest : public CloudTest {
 protected:
  // Runs even when an ASSERT leaves the test early; a script left over would otherwise answer a
  // request of the next test.
  void TearDown() override { cloud().admin("DELETE", "/scripts"); }
};

// Queues several scripted answers for one path and checks that each GET uses up one of them, in
// the order posted, before real answers return.
TEST_F(ControlsTest, ScriptedAnswersComeInOrderThenServingResumes) {
  Account account = registerAccount("scripts");
  // Empties the record so that the count further down covers this test alone.
  admin("DELETE", "/requests");
  admin("POST", "/scripts", {{"path", "/api/v1/stores"}, {"action", "drop"}});
  admin("POST", "/scripts", {{"path", "/api/v1/stores"}, {"action", "status"}, {"status", 503}, {"body", {{"message", "Down for maintenance."}, {"code", "maintenance"}}}});
  admin("POST", "/scripts", {{"path", "/api/v1/stores"}, {"action", "html"}});
  admin("POST", "/scripts", {{"path", "/api/v1/stores"}, {"action", "unauthorized"}});
  admin("POST", "/scripts", {{"path", "/api/v1/stores"}, {"action", "delay"}, {"delay_ms", 50}});
  // Same path but limited to POST, so no GET below may take it.
  admin("POST", "/scripts", {{"path", "/api/v1/stores"}, {"method", "POST"}, {"action", "status"}, {"status", 500}});

  auto get = [&] { return cloud().api("GET", "/stores", nullptr, auth(account.token)); };
  // Status 0 is how request() reports a connection closed without an answer.
  EXPECT_EQ(get().status, 0) << "dropped without an answer";
  HttpAnswer failed = get();
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.json(), json({{"message", "Down for maintenance."}, {"code", "maintenance"}}));
  HttpAnswer html = get();
  // A success status with a body that is not JSON: a client that looks only at the status would be
  // misled.
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.headers["Content-Type"], "text/html");
  HttpAnswer refused = get();
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json()["message"], "Unauthenticated.");
  // A delay script only holds the request back; the real list of stores still follows.
  HttpAnswer delayed = get();
  EXPECT_EQ(delayed.status, 200);
  EXPECT_TRUE(delayed.json().is_array());
  EXPECT_EQ(get().status, 200) << "the POST-only script is left for a POST";

  json recorded = admin("GET", "/requests?path=/api/v1/stores");
  // Five scripted answers and one real one make six. The dropped request is recorded as well, with
  // status 0.
  ASSERT_EQ(recorded.size(), 6u) << recorded.dump();
  std::vector<int> statuses;
  for (const json& entry : recorded) statuses.push_back(entry["status"]);
  EXPECT_EQ(statuses, (std::vector<int>{0, 503, 200, 401, 200, 200}));
  EXPECT_EQ(recorded[0]["method"], "GET");
  // A SHA-256 digest is 32 bytes, so 64 hex digits; the record can tell tokens apart by it.
  EXPECT_EQ(recorded[0]["token_sha256"].get<std::string>().size(), 64u);

  // Goes through cloud() because the fixture's admin() expects 200. The path lacks its leading
  // slash and the action is unknown.
  HttpAnswer bad = cloud().admin("POST", "/scripts", {{"path", "stores"}, {"action", "explode"}});
  EXPECT_EQ(bad.status, 422);
}

// Registers once with a password, a PIN hash and device headers, then reads the record to see what
// was masked and what was kept.
TEST_F(ControlsTest, RecordedRequestsMaskSecretsAndKeepDeviceHeaders) {
  std::string email = uniqueEmail("recorded");
  admin("DELETE", "/requests");
  // The PIN has the form of a bcrypt hash: 7 characters of prefix and 53 more make 60.
  cloud().api("POST", "/register", {{"email", email}, {"password", "correct horse"}, {"pin", "$2b$10$" + std::string(53, 'a')}},
              {{"X-Device-Id", "TVR-RECORDED1"}, {"X-Acting-User-Id", "u-1"}});
  json recorded = admin("GET", "/requests?path=/api/v1/register");
  ASSERT_EQ(recorded.size(), 1u);
  // Eight stars for the 13-character password and for the 60-character hash alike, so the mask
  // does not give away the length.
  EXPECT_EQ(recorded[0]["body"]["password"], "********");
  EXPECT_EQ(recorded[0]["body"]["pin"], "********");
  EXPECT_EQ(recorded[0]["body"]["email"], email);
  EXPECT_EQ(recorded[0]["headers"]["X-Device-Id"], "TVR-RECORDED1");
  EXPECT_EQ(recorded[0]["headers"]["X-Acting-User-Id"], "u-1");
  EXPECT_EQ(recorded[0]["status"], 200);
  // "after" is exclusive: asking from the only entry's own number gives nothing. It also shows
  // that reading the record through the admin path adds no entry to it.
  EXPECT_EQ(admin("GET", "/requests?after=" + recorded[0]["seq"].dump()).size(), 0u);
}

// Posts one script holding a refusal, an id map, purged ids and two commands, checks that the next
// push answer carries them, and that the push after it does not. The extra reports sent with the
// push are then looked up on the admin side.
TEST_F(ControlsTest, ScriptedPushAnswersGoOnceAndResultsAreKept) {
  Account account = registerAccount("push-script", "TVR-PUSHSCRIPT");
  admin("POST", "/push", {{"refusals", {{{"table_name", "products"}, {"record_id", "p-refused"}, {"reason", "quantity_received_exceeds_ordered"}}}},
                          {"id_map", {{"categories", {{"local-cat", "server-cat"}}}}},
                          {"purged_ids", {{"products", {"gone-1"}}}},
                          {"sync_commands", {{{"id", "cmd-1"}, {"action", "retry"}, {"table_name", "products"}, {"record_id", "p1"}, {"device_id", "TVR-PUSHSCRIPT"}},
                                             {{"id", "cmd-2"}, {"action", "send_device_report"}, {"device_id", "TVR-SOMEONEELSE"}}}}});
  // The first change matches the scripted refusal and the second does not, so one answer shows
  // both outcomes. The null fingerprint stands beside a filled one to show that only the filled
  // one is stored.
  json body = {{"changes", {change(1, "products", "p-refused", "INSERT", {{"name", "x"}, {"store_id", account.store_id}}),
                            change(2, "products", "p-fine", "INSERT", {{"name", "y"}, {"store_id", account.store_id}})}},
               {"stock_fingerprint", {{"batch_count", 0}, {"quantity_sum", 0}, {"value_sum", 0}}},
               {"table_fingerprint", nullptr},
               {"queue_state", {{"queue_depth", 2}, {"oldest_queued_seconds", 5}, {"delivered_ages", nullptr}, {"stuck", json::array()}}},
               {"sync_command_results", {{{"id", "cmd-0"}, {"status", "applied"}, {"result", "requeued 1 row(s)"}}}}};
  // Called directly because push() sends nothing but the changes.
  json answer = cloud().api("POST", "/app/sync/push", body, auth(account.token, account.store_id)).json();
  EXPECT_EQ(answer["failed"], json::array({{{"id", 1}, {"table_name", "products"}, {"record_id", "p-refused"}, {"reason", "quantity_received_exceeds_ordered"}}}));
  // Only the accepted record has a version; the refused one is absent, not listed with zero.
  EXPECT_EQ(answer["versions"], json({{"products", {{"p-fine", 1}}}}));
  EXPECT_EQ(answer["id_map"], json({{"categories", {{"local-cat", "server-cat"}}}}));
  EXPECT_EQ(answer["purged_ids"], json({{"products", {"gone-1"}}}));
  // Two commands were scripted, but cmd-2 is meant for another device and is held back.
  ASSERT_EQ(answer["sync_commands"].size(), 1u);
  // The comparison is exact, so the device_id used for routing must not appear in what the till
  // receives.
  EXPECT_EQ(answer["sync_commands"][0], json({{"id", "cmd-1"}, {"action", "retry"}, {"table_name", "products"}, {"record_id", "p1"}}));

  // An empty push still gets a full answer, which makes it a plain way to see that nothing is
  // delivered twice.
  json next = push(account.token, account.store_id, json::array());
  EXPECT_TRUE(next["id_map"].empty());
  EXPECT_TRUE(next["purged_ids"].empty());
  EXPECT_TRUE(next["sync_commands"].empty());
  EXPECT_TRUE(next["failed"].empty());
  // The refusal was used up: the same change now goes through.
  EXPECT_EQ(push(account.token, account.store_id, {body["changes"][0]})["versions"]["products"]["p-refused"], 1);

  // The list may hold results from other tests of the suite, so the match is on both the command
  // and the device.
  bool found = false;
  for (const json& result : admin("GET", "/command-results"))
    if (result["id"] == "cmd-0" && result["device_id"] == "TVR-PUSHSCRIPT") found = result["status"] == "applied";
  EXPECT_TRUE(found);
  std::set<std::string> kinds;
  for (const json& report : admin("GET", "/device-reports"))
    if (report["device_id"] == "TVR-PUSHSCRIPT") kinds.insert(report["kind"]);
  // Three reports were sent, one of them null: only the two with content are kept.
  EXPECT_EQ(kinds, (std::set<std::string>{"stock_fingerprint", "queue_state"}));
}

// Walks through the smaller endpoints in turn: crash and support posts, error envelopes,
// announcements, alerts, configuration values and the dashboard snapshot. Most steps put something
// in on one side, till or admin, and read it back on the other.
TEST_F(ControlsTest, PostsEnvelopesBroadcastsAlertsAndConfigs) {
  Account account = registerAccount("posts");
  EXPECT_EQ(cloud().api("POST", "/logs/client-error", {{"method", "CRASH"}, {"url", "client-crash/sync"}, {"status", 500}, {"message", "boom"}}).status, 200);
  EXPECT_EQ(cloud().api("POST", "/support", {{"name", "Till (device report)"}, {"subject", "Device report - Main"}, {"message", "..."}}).status, 200);
  // An envelope is lines of JSON: a header for the whole, then a header and a payload for each
  // item.
  std::string envelope =
      "{\"event_id\":\"0123456789abcdef0123456789abcdef\",\"dsn\":\"http://tavimor-local@127.0.0.1/1\"}\n"
      "{\"type\":\"event\"}\n"
      "{\"message\":\"boom\",\"level\":\"error\"}\n";
  // Sent without a bearer token; the key travels in the query, and the project number is part of
  // the path.
  HttpAnswer sent = cloud().request("POST", "/api/1/envelope/?sentry_key=tavimor-local&sentry_version=7", envelope,
                                    {{"Origin", "http://127.0.0.1:4173"}});
  EXPECT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.json()["id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(sent.headers["Access-Control-Allow-Origin"], "http://127.0.0.1:4173");
  EXPECT_EQ(cloud().request("POST", "/api/1/envelope/", "not json\n").status, 400);

  json errors = admin("GET", "/client-errors");
  // back() takes the newest entry, as the server may already hold others from the same suite.
  EXPECT_EQ(errors.back()["body"]["message"], "boom");
  EXPECT_EQ(admin("GET", "/support").back()["body"]["subject"], "Device report - Main");
  json envelopes = admin("GET", "/envelopes");
  // The "1" comes from /api/1/ in the path, and the sentry_key checked below from the query.
  EXPECT_EQ(envelopes.back()["body"]["project"], "1");
  EXPECT_EQ(envelopes.back()["body"]["items"][0]["payload"]["message"], "boom");
  EXPECT_EQ(envelopes.back()["meta"]["sentry_key"], "tavimor-local");

  admin("POST", "/announcements", {{"id", "b-all"}, {"title", "Everyone"}});
  admin("POST", "/announcements", {{"id", "b-store"}, {"title", "One store"}, {"store_id", account.store_id}});
  // The header is spelled X-Store-ID here and X-Store-Id in auth(); HTTP header names ignore case,
  // so both must work.
  json mine = cloud().api("GET", "/announcements", nullptr, {{"Authorization", "Bearer " + account.token}, {"X-Store-ID", account.store_id}}).json();
  EXPECT_EQ(mine["success"], true);
  std::set<std::string> ids;
  for (const json& b : mine["data"]) ids.insert(b["id"]);
  EXPECT_TRUE(ids.count("b-all") && ids.count("b-store"));
  // The same account without a store header: the announcement for one store must stay out of the
  // list.
  json others = cloud().api("GET", "/announcements", nullptr, auth(account.token)).json();
  for (const json& b : others["data"]) EXPECT_NE(b["id"], "b-store");

  admin("POST", "/alerts", {{"id", "a-1"}, {"type", "stock"}, {"title", "Low"}, {"description", "d"}, {"link", "/inventory"}, {"account_id", account.account_id}});
  json alerts = cloud().api("GET", "/alerts", nullptr, auth(account.token)).json();
  // The alert was addressed to this account, so the new account sees exactly one.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["isRead"], false);
  EXPECT_EQ(cloud().api("POST", "/alerts/a-1/read", nullptr, auth(account.token)).status, 200);
  // Read a second time to show that the mark was stored, not merely acknowledged.
  EXPECT_EQ(cloud().api("GET", "/alerts", nullptr, auth(account.token)).json()[0]["isRead"], true);
  EXPECT_EQ(cloud().api("POST", "/alerts/unknown/read", nullptr, auth(account.token)).status, 404);

  // A key the cloud does not hold is absent, which the tills need not treat as a failure.
  HttpAnswer absent = cloud().api("GET", "/system-configs/global_suggestions", nullptr, auth(account.token));
  EXPECT_EQ(absent.status, 200);
  EXPECT_EQ(absent.json(), json({{"data", nullptr}}));
  admin("POST", "/system-configs", {{"key", "global_suggestions"}, {"value", {{"brands", {"A"}}}}});
  EXPECT_EQ(cloud().api("GET", "/system-configs/global_suggestions", nullptr, auth(account.token)).json()["data"],
            json({{"brands", {"A"}}}));

  json snapshot = cloud().api("GET", "/dashboard/widget-snapshot", nullptr, auth(account.token)).json();
  EXPECT_TRUE(snapshot["fleet"].contains("today_sales_formatted"));
  // Registration made one store, and the snapshot lists no store of other accounts.
  ASSERT_EQ(snapshot["stores"].size(), 1u);
  EXPECT_EQ(snapshot["stores"][0]["id"], account.store_id);
}

// Starts from a batch whose quantity its movements do not add up to, and checks that the server
// adds the missing movement.
TEST_F(ControlsTest, ReconcileAddsMovementsThatExplainQuantities) {
  Account account = registerAccount("reconcile");
  std::string store = account.store_id;
  // The batch says 10 while its one movement brought in 8, which leaves 2 unexplained.
  push(account.token, store, {change(1, "stock_batches", "b1", "INSERT", {{"product_id", "p1"}, {"quantity", 10}, {"store_id", store}}),
                              change(2, "stock_movements", "m1", "INSERT", {{"product_id", "p1"}, {"stock_batch_id", "b1"}, {"quantity", 8}, {"movement_type", "purchase"}, {"store_id", store}})});
  json answer = cloud().api("POST", "/app/sync/reconcile-quantities", {{"batches", {{{"id", "b1"}, {"quantity", 10}}, {{"id", "unknown"}, {"quantity", 3}}}}},
                            auth(account.token, store)).json();
  // Only b1 counts as checked; the batch the server does not know is passed over without failing
  // the call.
  EXPECT_EQ(answer["checked"], 1);
  EXPECT_EQ(answer["reconciled"], 1);
  ASSERT_EQ(answer["movements"].size(), 1u);
  // 10 less 8: the added movement carries the difference, not the full quantity.
  EXPECT_EQ(answer["movements"][0]["quantity"], 2);
  EXPECT_EQ(answer["movements"][0]["stock_batch_id"], "b1");
  // A fresh pull finds m1 and the added movement, so the latter was stored and will reach the
  // other tills.
  EXPECT_EQ(pullAll(account.token, store)["stock_movements"].size(), 2u);
}

// Each device's last pull of a store is kept; a device asks which others are an hour or more behind.
TEST_F(ControlsTest, PeerFreshnessListsTheStoresDevicesThatHaveNotPulledForAnHour) {
  Account account = registerAccount("freshness", "TVR-FRESH0001");
  std::string email = cloud().api("GET", "/user", nullptr, auth(account.token)).json()["email"];
  // A second device of the same account; the password is the one registerAccount() sets.
  std::string other = cloud().api("POST", "/login", {{"email", email}, {"password", "correct horse"}, {"device_id", "TVR-FRESH0002"}}).json()["token"];
  auto labelled = [&](const std::string& token, const std::string& label) {
    auto headers = auth(token, account.store_id);
    headers["X-Device-Label"] = label;
    return headers;
  };
  // Asks under a label of its own. The labels expected below are those sent with the pulls, so
  // asking must not replace them.
  auto freshness = [&](const std::string& token) {
    HttpAnswer answer = cloud().api("GET", "/app/sync/peer-freshness", nullptr, labelled(token, "asking"));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  };
  ASSERT_EQ(cloud().api("POST", "/app/sync/pull", json::object(), labelled(account.token, "Front till")).status, 200);
  ASSERT_EQ(cloud().api("POST", "/app/sync/pull", json::object(), labelled(other, "Back office")).status, 200);
  // Both devices have just pulled, so none is stale.
  EXPECT_EQ(freshness(account.token), json({{"success", true}, {"stale_devices", json::array()}, {"threshold_minutes", 60}}));

  admin("POST", "/clock", {{"advance_ms", 61 * 60 * 1000}});
  // The clock stands 61 minutes later, one past the threshold. Only the front till pulls again,
  // which leaves the back office behind.
  ASSERT_EQ(cloud().api("POST", "/app/sync/pull", json::object(), labelled(account.token, "Front till")).status, 200);
  EXPECT_EQ(freshness(account.token)["stale_devices"], json::array({{{"device_label", "Back office"}, {"minutes_behind", 61}}}));
  // The back office is itself the stale one here, but the front till has just pulled, so it has
  // nobody to report.
  EXPECT_EQ(freshness(other)["stale_devices"], json::array()) << "a device is never its own peer";

  // One pull is enough to take the device off the list.
  ASSERT_EQ(cloud().api("POST", "/app/sync/pull", json::object(), labelled(other, "Back office")).status, 200);
  EXPECT_EQ(freshness(account.token)["stale_devices"], json::array());
  EXPECT_EQ(cloud().api("GET", "/app/sync/peer-freshness", nullptr, auth(account.token)).status, 422) << "which store?";
  // Later tests share the server and would otherwise run 61 minutes ahead.
  admin("POST", "/clock", {{"offset_ms", 0}});
}

// Eight threads push ten changes each at the same time; every call must succeed and every row must
// be there afterwards.
TEST_F(ControlsTest, ConcurrentCallsAllGetAnswers) {
  Account account = registerAccount("concurrent");
  std::vector<std::thread> threads;
  // Atomic because all the threads add to it. They only count; the expectations are checked on the
  // test's own thread.
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Thread t uses the numbers from t * 100 to t * 100 + 9, so thread 3 has 300 to 309 and no
        // two threads write the same record.
        json body = {{"changes", {change(t * 100 + i, "customers", "c" + std::to_string(t * 100 + i), "INSERT", {{"store_id", account.store_id}})}}};
        if (cloud().api("POST", "/app/sync/push", body, auth(account.token, account.store_id)).status == 200) ++ok;
      }
    });
  }
  // Joining comes first: the threads hold references to locals of this test, and the count is
  // final only once they are done.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), 80);
  // Counts the stored rows as well, as 80 good answers alone would not show that no write was
  // lost.
  EXPECT_EQ(pullAll(account.token, account.store_id)["customers"].size(), 80u);
}

// A browser asks for brotli; compressing a pull page at the library's quality took seconds.
TEST_F(ControlsTest, JsonAnswersGoOutUncompressedWhateverTheCallerAccepts) {
  Account account = registerAccount("uncompressed");
  // Brotli alone, the older encodings, and a list like a browser's.
  for (const char* accepted : {"br", "gzip, deflate", "gzip, deflate, br, zstd"}) {
    std::map<std::string, std::string> headers = auth(account.token, account.store_id);
    headers["Accept-Encoding"] = accepted;
    // An error answer is tried beside a normal one, since the rule has to hold for both.
    for (const auto& [path, status] : std::vector<std::pair<std::string, int>>{{"/stores", 200}, {"/no-such-path", 404}}) {
      HttpAnswer answer = cloud().api("GET", path, nullptr, headers);
      EXPECT_EQ(answer.status, status) << path << " " << accepted;
      EXPECT_EQ(answer.headers.count("Content-Encoding"), 0u) << path << " " << accepted;
      EXPECT_EQ(answer.headers["Content-Type"], "application/json; charset=utf-8") << path << " " << accepted;
      // The body must parse as it arrived, which compressed bytes would not.
      EXPECT_FALSE(answer.json().is_discarded()) << answer.body;
    }
  }
}

}  // namespace
}  // namespace localcloud::testing
