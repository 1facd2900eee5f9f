// Accounts, tokens and refused input.
#include "cloud_fixture.h"

namespace localcloud::testing {
namespace {

// Adds nothing to the fixture, but its name makes these tests a suite of their own, with one
// server started before the first test and stopped after the last. Accounts and clock changes
// therefore outlive a single test.
class AuthTest : public CloudTest {};

// Follows one account through registration, a duplicate, a wrong password and a proper login, then
// uses the login's token to read back the profile and the store named at registration.
TEST_F(AuthTest, RegisterThenLoginGivesWorkingTokens) {
  std::string email = uniqueEmail("login");
  HttpAnswer registered = cloud().api("POST", "/register", {{"email", email}, {"password", "correct horse"}, {"store_name", "Main"}});
  ASSERT_EQ(registered.status, 200) << registered.body;
  EXPECT_EQ(registered.json()["token"].get<std::string>().size(), 64u);  // 256 bits in hex

  // The password differs on purpose: the email alone makes this a duplicate.
  HttpAnswer again = cloud().api("POST", "/register", {{"email", email}, {"password", "other password"}});
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(again.json()["message"], "The email has already been taken.");

  // 422 and not 401, so a client can tell a mistyped password from a token it has to drop.
  HttpAnswer wrong = cloud().api("POST", "/login", {{"email", email}, {"password", "wrong password"}});
  EXPECT_EQ(wrong.status, 422) << "wrong credentials are not a refused token";
  EXPECT_TRUE(wrong.json()["message"].is_string());

  HttpAnswer login = cloud().api("POST", "/login", {{"email", email}, {"password", "correct horse"}, {"device_id", "TVR-AAAAAAAAA"}});
  ASSERT_EQ(login.status, 200) << login.body;
  json user = login.json()["user"];
  for (const char* key : {"id", "name", "email", "role"}) EXPECT_TRUE(user.contains(key)) << key;

  HttpAnswer profile = cloud().api("GET", "/user", nullptr, auth(login.json()["token"]));
  ASSERT_EQ(profile.status, 200);
  EXPECT_EQ(profile.json()["email"], email);
  HttpAnswer stores = cloud().api("GET", "/stores", nullptr, auth(login.json()["token"]));
  ASSERT_EQ(stores.status, 200);
  // Asserted first, because the line below indexes the answer as a list.
  ASSERT_TRUE(stores.json().is_array());
  EXPECT_EQ(stores.json()[0]["name"], "Main");
}

// Tries each way of arriving without a valid token against several endpoints, then lets a good
// token expire by moving the server's clock.
TEST_F(AuthTest, RefusedTokensAnswerUnauthenticated) {
  Account account = registerAccount("tokens");
  HttpAnswer refreshed = cloud().api("POST", "/refresh", nullptr, auth(account.token));
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  std::string fresh = refreshed.json()["token"];
  // A refresh rotates: the new token differs and the old one stops working, which makes
  // account.token a refused case below.
  EXPECT_NE(fresh, account.token);

  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
  };
  // The "Basic" case carries a token that is valid, so only the scheme can be at fault; the 64
  // letters have a token's length but were never issued. The last case names a real device and
  // user, which does not stand in for a token.
  const Case refused[] = {
      {"no token", {}},
      {"not a bearer", {{"Authorization", "Basic " + fresh}}},
      {"unknown token", auth(std::string(64, 'a'))},
      {"rotated away by refresh", auth(account.token)},
      {"device header is no identity", {{"X-Device-Id", account.device_id}, {"X-Acting-User-Id", account.user_id}}},
  };
  for (const Case& c : refused) {
    for (const char* path : {"/user", "/stores", "/app/sync/counts", "/alerts"}) {
      HttpAnswer answer = cloud().api("GET", path, nullptr, c.headers);
      EXPECT_EQ(answer.status, 401) << c.name << " " << path;
      // The whole body is compared, so an extra field would fail the test too.
      EXPECT_EQ(answer.json(), json({{"message", "Unauthenticated."}})) << c.name << " " << path;
    }
    HttpAnswer pushed = cloud().api("POST", "/app/sync/push", {{"changes", json::array()}}, c.headers);
    EXPECT_EQ(pushed.status, 401) << c.name;
  }
  // The fresh token works after all the refusals, so those came from what was sent and not from
  // the account.
  EXPECT_EQ(cloud().api("GET", "/user", nullptr, auth(fresh)).status, 200);

  // Thirty days on the server's clock end a token.
  admin("POST", "/clock", {{"advance_ms", 31LL * 24 * 3600 * 1000}});
  // The clock now stands 31 days ahead, one past the limit. Refreshing fails as well, so an
  // expired token cannot be used to get a new one.
  EXPECT_EQ(cloud().api("GET", "/user", nullptr, auth(fresh)).status, 401);
  EXPECT_EQ(cloud().api("POST", "/refresh", nullptr, auth(fresh)).status, 401);
  // The suite shares this server, so the clock has to go back for the tests that follow. The same
  // token then works again: expiry is judged against the clock at each request.
  admin("POST", "/clock", {{"offset_ms", 0}});
  EXPECT_EQ(cloud().api("GET", "/user", nullptr, auth(fresh)).status, 200);
}

// Sends bad requests one after another and checks the status and the shape of each refusal, then
// that the server still answers, and last that a bad change does not sink the batch it came in.
TEST_F(AuthTest, MalformedInputIsRefusedAndServingGoesOn) {
  Account account = registerAccount("malformed");
  struct Case {
    const char* name;
    std::string method, path, body;
    std::map<std::string, std::string> headers;
    int status;
  };
  // Text that does not parse gives 400, JSON of the wrong shape 422 and an unknown path 404. The
  // last body is 33,554,433 spaces, one byte over the limit; it is not JSON either, yet the answer
  // is 413, so size is what decides.
  const Case cases[] = {
      {"broken JSON", "POST", "/api/v1/login", "{\"email\": ", {}, 400},
      {"broken JSON with a token", "POST", "/api/v1/app/sync/push", "[1, 2", auth(account.token), 400},
      {"unknown path", "GET", "/api/v1/no-such-thing", "", {}, 404},
      {"unknown root", "POST", "/elsewhere", "{}", {}, 404},
      {"changes not a list", "POST", "/api/v1/app/sync/push", "{\"changes\": {}}", auth(account.token), 422},
      {"cursor not an object", "POST", "/api/v1/app/sync/pull", "{\"page_cursor\": []}", auth(account.token), 422},
      {"login without password", "POST", "/api/v1/login", "{\"email\": \"x@y.z\"}", {}, 422},
      {"register without email", "POST", "/api/v1/register", "{\"password\": \"long enough\"}", {}, 422},
      {"body over 32 MB", "POST", "/api/v1/logs/client-error", std::string(32u * 1024 * 1024 + 1, ' '), {}, 413},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = cloud().request(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body.substr(0, 200);
    json body = answer.json();
    // is_object() has to come first, since indexing a discarded value by name would throw.
    EXPECT_TRUE(body.is_object() && body["message"].is_string()) << c.name << ": " << answer.body.substr(0, 200);
  }
  EXPECT_EQ(cloud().api("GET", "/user", nullptr, auth(account.token)).status, 200);

  // A malformed change fails alone; the rest of its batch is applied.
  json answer = push(account.token, account.store_id,
                     {{{"id", 1}, {"table_name", "products"}, {"operation", "INSERT"}},
                      change(2, "no_such_table", "x", "INSERT", json::object()),
                      change(3, "products", "p-ok", "UPSERT", json::object()),
                      change(4, "products", "p-ok", "INSERT", {{"name", "Fine"}, {"store_id", account.store_id}})});
  // Keyed by queue id, so the order of the failures does not matter. Change 1 has no record id or
  // payload, 2 names an unknown table and 3 an unknown operation.
  std::map<int, std::string> reasons;
  for (const json& failure : answer["failed"]) reasons[failure["id"].get<int>()] = failure["reason"];
  EXPECT_EQ(reasons, (std::map<int, std::string>{{1, "schema_mismatch"}, {2, "schema_mismatch"}, {3, "unsupported_operation"}}));
  // Changes 3 and 4 name the same record; version 1 shows that the refused one did not count as a
  // write.
  EXPECT_EQ(answer["versions"]["products"]["p-ok"], 1);
}

// For each origin, checks both the preflight and a plain request, since a browser needs the allow
// header on both.
TEST_F(AuthTest, CorsAdmitsLoopbackAndHostOriginsOnly) {
  struct Case {
    std::string origin;
    bool admitted;
  };
  const Case cases[] = {{"http://127.0.0.1:5173", true},  {"http://localhost:4173", true}, {"tavimor://localhost", true},
                        {"http://localhost", true},       {"https://evil.example", false}, {"http://127.0.0.1.evil.example", false},
                        {"http://localhost:80x", false}};
  for (const Case& c : cases) {
    HttpAnswer preflight = cloud().request("OPTIONS", "/api/v1/app/sync/push", "",
                                           {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"},
                                            {"Access-Control-Request-Headers", "authorization,x-device-id,x-store-id"}});
    // The status is the same for a refused origin; only the missing allow header tells the browser
    // no.
    EXPECT_EQ(preflight.status, 204) << c.origin;
    auto allowed = preflight.headers.find("Access-Control-Allow-Origin");
    if (c.admitted) {
      ASSERT_NE(allowed, preflight.headers.end()) << c.origin;
      EXPECT_EQ(allowed->second, c.origin);
      EXPECT_NE(preflight.headers["Access-Control-Allow-Headers"].find("X-Device-Id"), std::string::npos);
    } else {
      EXPECT_EQ(allowed, preflight.headers.end()) << c.origin;
    }
    // Sent without a token, so this is a 401. An admitted origin gets the header on errors too, or
    // the page could not read the refusal.
    HttpAnswer refused = cloud().request("GET", "/api/v1/user", "", {{"Origin", c.origin}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.headers.count("Access-Control-Allow-Origin"), c.admitted ? 1u : 0u) << c.origin;
  }
  // Even an admitted origin with the right admin token gets no allow header here, so a page's
  // script cannot read the answers of the control endpoints.
  HttpAnswer controls = cloud().request("GET", "/__admin/health", "",
                                        {{"Origin", "http://127.0.0.1:5173"}, {"X-Admin-Token", cloud().adminToken()}});
  EXPECT_EQ(controls.status, 200);
  EXPECT_EQ(controls.headers.count("Access-Control-Allow-Origin"), 0u);
}

TEST_F(AuthTest, AdminControlsNeedTheToken) {
  // The empty string means that no header is sent at all. The real token plus one letter shows
  // that a matching beginning is not enough.
  for (const std::string& token : {std::string(), std::string("wrong"), cloud().adminToken() + "x"}) {
    std::map<std::string, std::string> headers;
    if (!token.empty()) headers["X-Admin-Token"] = token;
    HttpAnswer answer = cloud().request("GET", "/__admin/requests", "", headers);
    EXPECT_EQ(answer.status, 401) << token;
  }
  auto mode = std::filesystem::status(cloud().dataDir() / "admin-token").permissions();
  // Masked to the permission bits, the mode must be exactly 0600: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Spends an access code on a till session and a handoff code on a login, and tries each a second
// time.
TEST_F(AuthTest, AccessAndHandoffCodesWorkOnce) {
  Account account = registerAccount("codes");
  json profile = cloud().api("GET", "/user", nullptr, auth(account.token)).json();
  std::string code = admin("POST", "/access-codes", {{"email", profile["email"]}, {"expires_in", 600}})["code"];
  EXPECT_EQ(code.size(), 12u);
  // Kept in a variable so that the identical request can be sent again after the code is spent.
  json start = {{"email", profile["email"]}, {"code", code}, {"store_id", account.store_id}, {"device_id", "TVR-1"}};
  HttpAnswer opened = cloud().api("POST", "/app/admin-till-session", start);
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.json()["expires_in"], 600);
  EXPECT_EQ(opened.json()["admin"]["email"], profile["email"]);
  std::string session = opened.json()["session_id"];
  EXPECT_EQ(cloud().api("POST", "/app/admin-till-session", start).status, 422) << "single use";
  json wrong_email = start;
  wrong_email["email"] = "someone@else.test";
  EXPECT_EQ(cloud().api("POST", "/app/admin-till-session", wrong_email).status, 422);
  EXPECT_EQ(cloud().api("POST", "/app/admin-till-session/server-time", {{"session_id", session}}).status, 200);
  EXPECT_EQ(cloud().api("POST", "/app/admin-till-session/end", {{"session_id", session}, {"reason", "idle"}}).status, 200);
  // The session answered 200 before it was ended; now its id is unknown.
  EXPECT_EQ(cloud().api("POST", "/app/admin-till-session/server-time", {{"session_id", session}}).status, 404);

  std::string handoff = admin("POST", "/handoff-codes", {{"user_id", account.user_id}})["code"];
  HttpAnswer consumed = cloud().api("POST", "/auth/handoff/consume", {{"code", handoff}});
  ASSERT_EQ(consumed.status, 200) << consumed.body;
  EXPECT_EQ(consumed.json()["user"]["id"], account.user_id);
  EXPECT_EQ(cloud().api("GET", "/user", nullptr, auth(consumed.json()["token"])).status, 200);
  // The code bought one token above, and a second try is refused.
  EXPECT_EQ(cloud().api("POST", "/auth/handoff/consume", {{"code", handoff}}).status, 422);
}

}  // namespace
}  // namespace localcloud::testing
