// What a new business and a re-linked till rely on: registration writing the store and its
// administrator for the account's tills, and single-use re-link codes.
#include "cloud_fixture.h"

#include <regex>

namespace localcloud::testing {
namespace {

// The 7-character prefix plus 53 more makes 60 characters, the full length of a bcrypt string, and
// Q belongs to the alphabet bcrypt writes in. Registration checks this shape, so both the length
// and the characters matter if the value is changed.
const std::string kHash = "$2b$10$" + std::string(53, 'Q');

class SetupTest : public CloudTest {};

TEST_F(SetupTest, RegisterWritesTheStoreAndAdministratorThatTheAccountsTillsPull) {
  std::string email = uniqueEmail("owner");
  HttpAnswer registered = cloud().api("POST", "/register",
                                      {{"email", email}, {"password", "correct horse"}, {"first_name", "Ada"},
                                       {"last_name", "Obi"}, {"username", "ada"}, {"phone", "08012345678"},
                                       {"store_name", "Tavim Health"}, {"store_type", "pharmacy"}, {"pin", kHash}});
  ASSERT_EQ(registered.status, 200) << registered.body;
  json body = registered.json();
  std::string store_id = body["store_id"], user_id = body["user"]["id"], token = body["token"];

  // Pulled with the token and store id that registration itself returned, with no login in
  // between, so the rows must be there as soon as the account exists. They are looked up by table
  // and then by row id.
  auto tables = pullAll(token, store_id);
  json store = tables["stores"][store_id];
  EXPECT_EQ(store["id"], store_id);
  EXPECT_EQ(store["name"], "Tavim Health");
  EXPECT_EQ(store["store_type"], "pharmacy");
  EXPECT_EQ(store["phone"], "08012345678");
  // The flags are compared as numbers: json holds 1 and true to be unequal, so a server that sent
  // booleans would fail here.
  EXPECT_EQ(store["is_initialized"], 1);
  EXPECT_EQ(store["auto_sync_enabled"], 1);
  EXPECT_EQ(store["auto_sync_interval"], 30);

  json user = tables["users"][user_id];
  EXPECT_EQ(user["first_name"], "Ada");
  EXPECT_EQ(user["last_name"], "Obi");
  EXPECT_EQ(user["username"], "ada");
  EXPECT_EQ(user["email"], email);
  EXPECT_EQ(user["pin"], kHash);
  EXPECT_EQ(user["role"], "admin");
  EXPECT_EQ(user["store_id"], store_id);
  EXPECT_EQ(user["is_active"], 1);
}

TEST_F(SetupTest, RegisterRefusesAPinThatIsNotABcryptHashAndMakesNoAccount) {
  // Each value breaks a different rule: bare digits, the right prefix with too little after it, a
  // number, an object, and a string of the right 60 characters whose last one, "!", is outside the
  // bcrypt alphabet. A check of prefix and length alone would let the last one through.
  const json pins[] = {"1234", "$2b$10$short", 1234, json::object(), kHash.substr(0, kHash.size() - 1) + "!"};
  for (const json& pin : pins) {
    // A new address for each pin, so that a 422 cannot come from an e-mail used in an earlier
    // pass.
    std::string email = uniqueEmail("digits");
    HttpAnswer refused = cloud().api("POST", "/register", {{"email", email}, {"password", "correct horse"}, {"pin", pin}});
    EXPECT_EQ(refused.status, 422) << pin.dump() << " " << refused.body;
    // Nothing was kept: the same e-mail can still sign up.
    EXPECT_EQ(cloud().api("POST", "/login", {{"email", email}, {"password", "correct horse"}}).status, 422) << pin.dump();
  }
}

TEST_F(SetupTest, ARelinkCodeIsEightCapitalsOrDigitsForAReachableStoreOnly) {
  Account owner = registerAccount("relink-owner");
  Account stranger = registerAccount("relink-stranger");
  HttpAnswer issued = cloud().api("POST", "/app/relink-code", {{"store_id", owner.store_id}}, auth(owner.token));
  ASSERT_EQ(issued.status, 200) << issued.body;
  std::string code = issued.json()["code"];
  // regex_match has to cover the whole string, so a ninth character fails as well.
  EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{8}"))) << code;
  json clock = admin("GET", "/clock");
  // Both times are compared as text, which follows time order only while the server writes them in
  // the same fixed-width format. The server's clock is used because tests can move it ahead of the
  // machine's.
  EXPECT_GT(issued.json()["expires_at"].get<std::string>(), clock["now"].get<std::string>());

  // A store of another account and one that does not exist get the same 403, so the answer does
  // not reveal which ids are in use.
  EXPECT_EQ(cloud().api("POST", "/app/relink-code", {{"store_id", stranger.store_id}}, auth(owner.token)).status, 403);
  EXPECT_EQ(cloud().api("POST", "/app/relink-code", {{"store_id", "no-such-store"}}, auth(owner.token)).status, 403);
  EXPECT_EQ(cloud().api("POST", "/app/relink-code", json::object(), auth(owner.token)).status, 422);
  EXPECT_EQ(cloud().api("POST", "/app/relink-code", {{"store_id", owner.store_id}}).status, 401);
}

TEST_F(SetupTest, ARelinkCodeGivesATokenOfItsAccountOnce) {
  Account owner = registerAccount("relink-once");
  std::string code = cloud().api("POST", "/app/relink-code", {{"store_id", owner.store_id}}, auth(owner.token)).json()["code"];
  // No token is sent: the code alone earns one.
  HttpAnswer consumed = cloud().api("POST", "/app/relink-code/consume", {{"code", code}}, {{"X-Device-Id", "TVR-RELINKED"}});
  ASSERT_EQ(consumed.status, 200) << consumed.body;
  std::string token = consumed.json()["token"];
  json profile = cloud().api("GET", "/user", nullptr, auth(token)).json();
  EXPECT_EQ(profile["account_id"], owner.account_id);
  // The new token must also reach the store, not just the profile: a pull that was denied the
  // store would name it under this key.
  EXPECT_EQ(pull(token, owner.store_id).count("refused_store_id"), 0u);

  HttpAnswer again = cloud().api("POST", "/app/relink-code/consume", {{"code", code}});
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(again.json()["message"], "Invalid or expired code.");
}

TEST_F(SetupTest, WrongOrExpiredRelinkCodesAreRefusedAlike) {
  Account owner = registerAccount("relink-expiry");
  std::string code = cloud().api("POST", "/app/relink-code", {{"store_id", owner.store_id}}, auth(owner.token)).json()["code"];
  std::string lower = code;
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const json& wrong : {json("ZZZZZZZZ"), json(""), json(12345678), json(lower), json(nullptr)}) {
    // Such a code, say 40718263, would be sent unchanged here, be accepted and be used up before
    // the expiry check below.
    if (wrong == json(lower) && lower == code) continue;  // a code of digits only has no lower case
    HttpAnswer refused = cloud().api("POST", "/app/relink-code/consume", {{"code", wrong}});
    EXPECT_EQ(refused.status, 422) << wrong.dump();
    EXPECT_EQ(refused.json()["message"], "Invalid or expired code.") << wrong.dump();
  }
  // Valid for 15 minutes on the server's clock.
  admin("POST", "/clock", {{"advance_ms", 15 * 60 * 1000}});
  // The code itself has not been sent until now, so it is refused for its age, 900,000 ms, and not
  // for having been used.
  HttpAnswer expired = cloud().api("POST", "/app/relink-code/consume", {{"code", code}});
  EXPECT_EQ(expired.status, 422);
  EXPECT_EQ(expired.json()["message"], "Invalid or expired code.");
}

}  // namespace
}  // namespace localcloud::testing
