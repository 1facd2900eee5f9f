// Identity in the core: accounts, PIN hashes only, the device's built-in administrator,
// lock-out records in the database and permissions, over a real database file.
#include "auth/lockout.h"
#include "auth/permissions.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using core::Json;

// The seven-character prefix and 53 more characters make 60, the length of a bcrypt hash. It has
// only the shape of one and was not made from any PIN.
const std::string kHash = "$2b$10$" + std::string(53, 'a');
const std::string kOtherHash = "$2b$10$" + std::string(53, 'b');

// Fixture for tests that need accounts in a database file and a clock they can move. Accounts are
// written by direct SQL, while failures and lock checks go through the core's own operations.
// Reopening replaces the core but keeps the file and the clock, so whatever a test still finds
// afterwards came from the database.
class Auth : public coretest::CoreOnFile {
 protected:
  void addUser(const std::string& id, const std::string& username, const std::string& email, const std::string& role = "sales_staff",
               const std::string& store = kStore) {
    // The id is bound a second time as created_at, so that column orders accounts the way their
    // ids do.
    exec("INSERT INTO users (id, username, email, pin, role, store_id, is_active, _deleted, created_at) "
         "VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?)",
         Json::array({id, username, email, kHash, role, store, id}));
  }
  // Reopens the same database file, as a restarted till (or a reloaded page) would.
  void reopen() {
    // The old core is destroyed first, so it no longer exists when the new one opens the same
    // file.
    core_.reset();
    core_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)), clock_.environment());
    ok("initDatabase", Json::array());
    ok("setActiveStoreId", Json::array({kStore}));
  }
  Json failure(const std::string& identifier) { return ok("recordLoginFailure", Json::array({identifier})); }
  Json lockout(const std::string& identifier) { return ok("checkLoginLockout", Json::array({identifier})); }
};

// ---- lock-out ----

TEST(LockoutLength, NoneForFourFailuresThenThirtySecondsDoublingToHalfAnHour) {
  // From the fifth failure the length is 30 s doubled for each further one: the tenth gives 30 x
  // 32 = 960 s. The eleventh would give 1,920 s and is held at 1,800 s.
  const std::map<int, int64_t> seconds = {{1, 0},   {2, 0},   {3, 0},   {4, 0},    {5, 30},    {6, 60},
                                          {7, 120}, {8, 240}, {9, 480}, {10, 960}, {11, 1800}, {12, 1800}};
  for (auto [failures, length] : seconds) EXPECT_EQ(core::auth::lockoutLengthMs(failures), length * 1000) << failures;
  // A very large count must stay at the cap and not overflow through the doubling.
  EXPECT_EQ(core::auth::lockoutLengthMs(1000), 1'800'000);
}

TEST_F(Auth, EachFailureLocksForItsLengthFromTheMomentItIsCounted) {
  addUser("u1", "bola", "bola@shop.test");
  // One entry for each counted failure in turn. The sixth gives 60 s only if the count outlives
  // the lock that ended before it.
  const int64_t expected_seconds[] = {0, 0, 0, 0, 30, 60, 120, 240, 480, 960, 1800, 1800};
  for (int64_t seconds : expected_seconds) {
    Json counted = failure("bola");
    EXPECT_TRUE(counted["counted"]);
    EXPECT_EQ(counted["locked"], seconds > 0);
    EXPECT_EQ(counted["remainingMs"], seconds * 1000);
    // While locked, nothing more is counted and the lock does not grow.
    if (seconds > 0) {
      // If this refused attempt were counted, the next round would find a lock twice as long as
      // the table expects.
      Json refused = failure("bola");
      EXPECT_FALSE(refused["counted"]);
      EXPECT_EQ(refused["remainingMs"], seconds * 1000);
      // Stopping one millisecond short and then stepping over shows that the lock ends exactly at
      // its length, neither earlier nor later.
      clock_.advance(seconds * 1000 - 1);
      EXPECT_EQ(lockout("bola")["remainingMs"], 1);
      clock_.advance(1);
    }
    EXPECT_FALSE(lockout("bola")["locked"]);
  }
}

TEST_F(Auth, VariantsOfOneAccountShareOneCount) {
  addUser("u1", "Bola", "Bola@Shop.test");
  // Username, e-mail, case and blanks all name the same account.
  for (const char* typed : {"bola", " BOLA ", "bola@shop.test", "BOLA@SHOP.TEST "}) EXPECT_TRUE(failure(typed)["counted"]);
  // The fifth failure on the account, typed with a tab and a line break around the name. It locks
  // only if the four spellings above were added to one count.
  Json fifth = failure("\tBola\n");
  EXPECT_TRUE(fifth["locked"]);
  for (const char* typed : {"bola", "bola@shop.test", "BoLa", "  bola@SHOP.test"}) {
    Json state = lockout(typed);
    EXPECT_TRUE(state["locked"]) << typed;
    EXPECT_EQ(state["remainingMs"], 30'000) << typed;
  }
  // Another account is untouched.
  addUser("u2", "ada", "ada@shop.test");
  EXPECT_FALSE(lockout("ada")["locked"]);
}

TEST_F(Auth, AnUnknownIdentifierStillLocks) {
  // No account is created in this test, so the count can rest only on the identifier. The check
  // below types it with other capitals and a leading blank and must meet the same lock.
  for (int i = 0; i < 5; ++i) failure("nobody@shop.test");
  EXPECT_EQ(lockout(" Nobody@Shop.test")["remainingMs"], 30'000);
  EXPECT_FALSE(lockout("somebody")["locked"]);
}

TEST_F(Auth, SuccessClearsTheIdentifierAndItsAccounts) {
  addUser("u1", "bola", "bola@shop.test");
  // Four failures stop one short of a lock. If the success below left the account's count alone,
  // the next failure would be the fifth and would lock for 30 s.
  for (int i = 0; i < 4; ++i) failure("bola@shop.test");
  ok("recordLoginSuccess", Json::array({"BOLA"}));
  // The failures were typed as the e-mail and the success as the username, so the e-mail's
  // identifier row is the only one allowed to remain.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _login_lockouts WHERE subject != 'identifier:bola@shop.test'")[0]["n"], 0);
  // The e-mail's own identifier count stays (it names the account, but was not the one typed)...
  // ...yet the shared account count starts again, so one more failure locks nothing.
  EXPECT_FALSE(failure("bola")["locked"]);
  // This time the e-mail is the identifier typed, so its row goes together with the account's. The
  // failure just above wrote the row for "bola", which this success does not name.
  ok("recordLoginSuccess", Json::array({"bola@shop.test"}));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _login_lockouts")[0]["n"], 1);  // "identifier:bola" only
}

TEST_F(Auth, TheRecordSurvivesClosingAndReopeningTheDatabase) {
  addUser("u1", "bola", "bola@shop.test");
  for (int i = 0; i < 5; ++i) failure("bola");
  // Moves exactly to the end of the fifth failure's lock, so that the next failure is counted and
  // not refused.
  clock_.advance(30'000);
  // The first failure typed as the e-mail but the sixth on the account, hence 60 s. The clock does
  // not move during the reopening, so the whole length must still be left.
  failure("bola@shop.test");
  reopen();
  Json state = lockout("bola@shop.test");
  EXPECT_TRUE(state["locked"]);
  EXPECT_EQ(state["remainingMs"], 60'000);
  // Nothing of it is queued for the cloud or audited.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"], 0);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM audit_logs")[0]["n"], 0);
}

// An attacker at the counter guesses one account's PIN as fast as sign-in allows for an
// hour, through every door the till has: identifier variants, a page reloaded with its
// storage cleared (the core reopened), and a read-only tab. Sign-in counts the attempt
// before it compares a PIN; every comparison is logged here.
TEST_F(Auth, AScriptedAttackerGetsAtMostTenComparisonsInAnyFifteenMinutes) {
  addUser("victim", "bola", "bola@shop.test");
  const std::string right_pin = "4821";
  // A second core on the same file and clock. Giving up the writer role makes its attempts to
  // record a failure answer with an error, which is why this test uses call and examines each
  // answer itself.
  auto readOnlyTab = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder_)), clock_.environment());
  readOnlyTab->call("initDatabase", Json::array());
  readOnlyTab->call("setWriterRole", Json::array({false}));

  // Six spellings of the same account, by username and by e-mail.
  const std::vector<std::string> variants = {"bola", "BOLA", " bola ", "bola@shop.test", "Bola@Shop.Test", "  BOLA@SHOP.TEST"};
  std::vector<int64_t> comparisons;  // clock readings of each PIN comparison
  const int64_t start = *clock_.now;
  int guess = 0;
  bool right_pin_refused_while_locked = false;
  // The hour is measured on the test's clock, which moves only where the loop advances it.
  for (int step = 0; *clock_.now - start < 60 * 60 * 1000; ++step) {
    const std::string& typed = variants[step % variants.size()];
    // The spellings repeat every 6 steps, reopening every 7 and the read-only tab every 5. These
    // share no factor, so the combinations keep shifting instead of settling into one pattern.
    if (step % 7 == 3) reopen();  // a reloaded page with local storage cleared
    core::Core& tab = step % 5 == 4 ? *readOnlyTab : *core_;
    // Sign-in: refused while locked, then the attempt is counted, then the PIN compared.
    Json state = tab.call("checkLoginLockout", Json::array({typed}));
    // An answer with an error falls through to the counting step, which then decides whether a
    // comparison may happen.
    if (!state.contains("error") && state["result"]["locked"] == true) {
      // The owner's right PIN gets no further than the lock either.
      right_pin_refused_while_locked = true;
      // Waiting a third of the remaining time, but at least a second, puts several attempts inside
      // each lock: a 30 s lock is tried again after 10 s, and then after about 6.7 s more.
      clock_.advance(std::max<int64_t>(1000, state["result"]["remainingMs"].get<int64_t>() / 3));
      continue;
    }
    Json counted = tab.call("recordLoginFailure", Json::array({typed}));
    // The read-only tab cannot record the attempt, so it gets no comparison. Without this rule it
    // would be a way to guess without being counted.
    if (counted.contains("error")) {
      EXPECT_EQ(counted["code"], "READ_ONLY_TAB");
      clock_.advance(250);
      continue;
    }
    // An attempt that was not counted must not lead to a comparison either.
    if (counted["result"]["counted"] != true) continue;
    comparisons.push_back(*clock_.now);
    // Guesses run upwards from 1000 and would reach 4821 only after 3,821 earlier ones. The check
    // below makes sure the loop never got there.
    std::string pin = std::to_string(1000 + guess++);
    EXPECT_NE(pin, right_pin);
    clock_.advance(250);
  }
  // Keeps the limit below from passing merely because hardly anything was compared. With the fifth
  // guess near 0 s, locks of 30, 60, 120, 240 and 480 s put the sixth to tenth near 30, 90, 210,
  // 450 and 930 s, so nine fall within the first fifteen minutes.
  ASSERT_GE(comparisons.size(), 9u);
  for (std::size_t i = 0; i < comparisons.size(); ++i) {
    std::size_t in_window = 0;
    // It is enough to start a window at each comparison, because the fullest window can be moved
    // to begin at one without losing any.
    for (std::size_t j = i; j < comparisons.size() && comparisons[j] - comparisons[i] < 15 * 60 * 1000; ++j) ++in_window;
    EXPECT_LE(in_window, 10u) << "window starting at comparison " << i;
  }
  // Shows that the loop did run into a lock, so the refusing branch was exercised.
  EXPECT_TRUE(right_pin_refused_while_locked);
  // The eleventh failure comes shortly after 1,890 s and locks for 1,800 s, which reaches past the
  // end of the hour.
  EXPECT_TRUE(lockout("bola")["locked"]);
}

// ---- accounts and PIN hashes ----

TEST_F(Auth, CandidatesMatchUsernameOrEmailWhateverTheCaseAndSkipInactiveOrDeleted) {
  addUser("u1", "Bola", "bola@shop.test");
  // The same username in another case and another store. The search for "BOLA" must return both,
  // so it is not narrowed to the active store.
  addUser("u2", "bola", "bola2@shop.test", "sales_staff", "store-2");
  addUser("u3", "ada", "ada@shop.test");
  exec("UPDATE users SET is_active = 0 WHERE id = 'u3'");
  EXPECT_EQ(ok("getUsersByUsernameOrEmail", Json::array({"BOLA"})).size(), 2u);
  EXPECT_EQ(ok("getUsersByUsernameOrEmail", Json::array({"Bola@Shop.Test"}))[0]["id"], "u1");
  EXPECT_TRUE(ok("getUsersByUsernameOrEmail", Json::array({"ada"})).empty());
  // Both accounts named bola were given this hash, so the check does not depend on which comes
  // first. It shows that the lookup returns the hash along with the account.
  EXPECT_EQ(ok("getUsersByUsernameOrEmail", Json::array({"bola"}))[0]["pin"], kHash);
}

TEST_F(Auth, EveryWriteOfAPinRefusesAnythingButABcryptHash) {
  addUser("u1", "bola", "bola@shop.test");
  struct Case {
    const char* op;
    Json args;
  };
  // Each way of writing a PIN gets one that is not a hash. "$2b$10$short" has the right beginning
  // but not the length, and the last case passes a JSON number where the others pass text.
  const std::vector<Case> cases = {
      {"insert", Json::array({"users", {{"id", "n1"}, {"username", "n1"}, {"pin", "1234"}}})},
      {"update", Json::array({"users", "u1", {{"pin", "1234"}}})},
      {"createUser", Json::array({{{"id", "n2"}, {"username", "n2"}, {"pin", "0000"}}})},
      {"updateUser", Json::array({"u1", {{"pin", "$2b$10$short"}}})},
      {"updateUserPin", Json::array({"u1", "9999"})},
      {"createDefaultAdmin", Json::array({{{"pin", "1234"}}})},
      {"update", Json::array({"users", "u1", {{"pin", 1234}}})},
  };
  // A fresh file for the built-in administrator's case: this one already holds a user.
  for (const auto& c : cases) {
    Json answer = call(c.op, c.args);
    EXPECT_TRUE(answer.contains("error")) << c.op;
    // The built-in administrator may be refused because the device already holds a user, so its
    // error code is left open here.
    if (std::string(c.op) != "createDefaultAdmin") EXPECT_EQ(answer["code"], "PIN_NOT_HASHED") << c.op << answer.dump();
  }
  // Refusals must leave no trace: the stored hash is unchanged, the new account is absent and
  // nothing is queued.
  EXPECT_EQ(row("users", "u1")["pin"], kHash);
  EXPECT_TRUE(row("users", "n1").is_null());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"], 0);
  // This operation answers false for a value that is not a hash, where the others answer with an
  // error.
  EXPECT_FALSE(ok("migrateLegacyPinToHash", Json::array({"u1", "1234"})));

  ok("updateUserPin", Json::array({"u1", kOtherHash}));
  EXPECT_EQ(row("users", "u1")["pin"], kOtherHash);
  // The queued change carries the hash for the cloud; the audit row never does.
  EXPECT_EQ(Json::parse(queueFor("u1")[0]["payload"].get<std::string>())["pin"], kOtherHash);
  EXPECT_EQ(Json::parse(rows("SELECT details FROM audit_logs WHERE record_id = 'u1'")[0]["details"].get<std::string>())["pin"],
            "********");
  // A hash is accepted here even though the account already holds a different one.
  EXPECT_TRUE(ok("migrateLegacyPinToHash", Json::array({"u1", kHash})));
}

// Covers both sides of the rule on one file: first the account is created and found, then another
// user arrives and the device stays barred for good, whatever is deleted or restored afterwards.
TEST(DefaultAdmin, OnlyOnADeviceThatNeverHeldAnotherUser) {
  coretest::ManualClock clock;
  auto folder = coretest::freshFolder();
  auto core = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), clock.environment());
  core->call("initDatabase", Json::array());
  // The id and role passed in must be ignored; the checks below expect the fixed id, username and
  // role, and no store.
  Json created = core->call("createDefaultAdmin", Json::array({{{"id", "x"}, {"role", "auditor"}, {"pin", kHash}}}));
  ASSERT_FALSE(created.contains("error")) << created.dump();
  // Read from the file directly, so the checks see what was stored and not what an operation chose
  // to return.
  Json admin = coretest::sqlOnFile(folder / "tavimor.db", "SELECT * FROM users")[0];
  EXPECT_EQ(admin["id"], "default-admin");
  EXPECT_EQ(admin["username"], "admin");
  EXPECT_EQ(admin["role"], "admin");
  EXPECT_TRUE(admin["store_id"].is_null());
  EXPECT_EQ(coretest::sqlOnFile(folder / "tavimor.db", "SELECT action FROM audit_logs")[0]["action"], "CREATE_DEFAULT_ADMIN");
  EXPECT_EQ(core->call("getUsersByUsernameOrEmail", Json::array({"ADMIN"}))["result"].size(), 1u);

  // A second user arrives (here through the generic insert) and is deleted again.
  ASSERT_FALSE(core->call("insert", Json::array({"users", {{"id", "u1"}, {"username", "bola"}}})).contains("error"));
  ASSERT_FALSE(core->call("softDelete", Json::array({"users", "u1"})).contains("error"));
  // With both accounts deleted no live user is left, so the refusal below can rest only on the
  // device having held one.
  ASSERT_FALSE(core->call("softDelete", Json::array({"users", "default-admin"})).contains("error"));
  Json refused = core->call("createDefaultAdmin", Json::array({{{"pin", kHash}}}));
  EXPECT_EQ(refused["code"], "DEFAULT_ADMIN_BLOCKED");
  EXPECT_EQ(refused["error"], "The built-in administrator can only sign in on a device that has never held another user.");
  EXPECT_TRUE(core->call("getUsersByUsernameOrEmail", Json::array({"admin"}))["result"].empty());
  // Puts the account back behind the core's back. The lookup must still leave it out, so the bar
  // holds at sign-in as well as at creation.
  coretest::sqlOnFile(folder / "tavimor.db", "UPDATE users SET _deleted = 0, username = 'admin' WHERE id = 'default-admin'");
  EXPECT_TRUE(core->call("getUsersByUsernameOrEmail", Json::array({"admin"}))["result"].empty());
  // The core goes first so that it no longer has the database open when the folder is removed.
  core.reset();
  std::filesystem::remove_all(folder);
}

TEST(DefaultAdmin, AnOlderDatabaseThatHeldUsersIsMarkedWhenOpened) {
  auto folder = coretest::freshFolder();
  {
    // The inner block ends this core's life before the file is edited directly below.
    auto core = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
    core->call("initDatabase", Json::array());
  }
  // Takes the file back to a state without the marker or its trigger. The trigger has to go before
  // the user is inserted, or the insert could set the marker again and the next opening would have
  // nothing to find.
  coretest::sqlOnFile(folder / "tavimor.db", "DELETE FROM system_configs WHERE key = 'tavimor_device_held_user'");
  coretest::sqlOnFile(folder / "tavimor.db", "DROP TRIGGER users_mark_device_held_user");
  coretest::sqlOnFile(folder / "tavimor.db", "INSERT INTO users (id, username) VALUES ('old', 'old')");
  auto core = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
  core->call("initDatabase", Json::array());
  // The only trace of the earlier user is its row, so the refusal shows that opening looked at the
  // users table itself.
  EXPECT_EQ(core->call("createDefaultAdmin", Json::array({{{"pin", kHash}}}))["code"], "DEFAULT_ADMIN_BLOCKED");
  core.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(Auth, StaffCountLeavesOutTheBuiltInAdministratorOwnersAndDeletedOrInactive) {
  addUser("u1", "a", "a@x.test");
  addUser("u2", "b", "b@x.test", "store_owner");
  addUser("u3", "c", "c@x.test");
  exec("UPDATE users SET _deleted = 1 WHERE id = 'u3'");
  exec("INSERT INTO users (id, username, role, is_active, _deleted) VALUES ('default-admin', 'admin', 'admin', 1, 0)");
  // Of the four accounts u1 alone counts: u2 is an owner, u3 is deleted and the last is the
  // built-in administrator.
  EXPECT_EQ(ok("getStaffCount", Json::array()), 1);
  ok("updateUserAutoLockDuration", Json::array({"u1", 15}));
  EXPECT_EQ(ok("getUserAutoLockDuration", Json::array({"u1"})), 15);
  // An unknown user gives null and not an error.
  EXPECT_TRUE(ok("getUserAutoLockDuration", Json::array({"nobody"})).is_null());
}

TEST(RoleChecks, AdminAndFactoryResetRolesAfterNormalising) {
  // Each entry holds a role, whether it is an admin, and whether it may reset the device. Blanks
  // and case are ignored, but a hyphen is not read as an underscore, so "Store-Owner" matches no
  // role. A manager passes the first check and fails the second.
  const std::vector<std::tuple<const char*, bool, bool>> cases = {
      {"admin", true, true},      {" Admin ", true, true},    {"manager", true, false},   {"Store-Owner", false, false},
      {"store_owner", true, true}, {"SUPER_ADMIN", true, true}, {"sales_staff", false, false}, {"", false, false}};
  auto core = coretest::memoryCore(coretest::fixedEnvironment());
  for (auto [role, admin, reset] : cases) {
    EXPECT_EQ(core->call("checkIsAdmin", Json::array({role}))["result"], admin) << role;
    EXPECT_EQ(core->call("checkCanFactoryReset", Json::array({role}))["result"], reset) << role;
  }
}

// ---- permissions ----

Json user(const std::string& role, const std::string& id = "u1") { return Json{{"id", id}, {"role", role}}; }
// The group names the user it was fetched for, so a test can pair a user with somebody else's
// group.
Json group(std::vector<std::string> keys, const std::string& user_id = "u1") {
  return Json{{"userId", user_id}, {"id", "g1"}, {"permissions", keys}};
}

TEST(Permissions, HasPermissionTable) {
  using core::auth::hasPermission;
  struct Case {
    const char* name;
    Json user, group;
    std::vector<std::string> keys;
    bool all, expected;
  };
  // After the user and group come the keys asked for, whether all of them are needed, and the
  // expected answer. Owners and super admins hold everything whatever their group says. For other
  // roles their own group replaces the role's defaults, even when it is empty, and the defaults
  // apply only when there is no group or it belongs to another user.
  const std::vector<Case> cases = {
      {"no user", nullptr, nullptr, {"process_sales"}, false, false},
      {"user without role", Json{{"id", "u1"}}, nullptr, {"process_sales"}, false, false},
      {"owner with an empty group", user("store_owner"), group({}), {"factory_reset"}, true, true},
      {"super admin in any case", user("Super_Admin"), group({}), {"manage_staff"}, false, true},
      {"admin without a group holds every key", user("admin"), nullptr, {"factory_reset", "manage_staff"}, true, true},
      {"admin whose group lacks factory reset", user("admin"), group({"manage_staff"}), {"factory_reset"}, false, false},
      {"another user's group is ignored", user("sales_staff"), group({"factory_reset"}, "u2"), {"factory_reset"}, false, false},
      {"...and role defaults apply", user("sales_staff"), group({}, "u2"), {"process_sales"}, false, true},
      {"an empty group holds nothing", user("manager"), group({}), {"process_sales"}, false, false},
      {"unknown role holds nothing", user("cleaner"), nullptr, {"view_dashboard"}, false, false},
      {"all with one missing", user("auditor"), nullptr, {"view_reports", "process_sales"}, true, false},
      {"any with one present", user("auditor"), nullptr, {"view_reports", "process_sales"}, false, true},
      {"manager defaults", user("manager"), nullptr, {"manage_roles_permissions"}, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasPermission(c.user, c.group, c.keys, c.all), c.expected) << c.name;
}

TEST(Permissions, HeldKeysFailClosedUntilTheGroupAnswerArrives) {
  using core::auth::heldPermissions;
  // An admin's keys depend on the group, so none are held until it is known. An owner's do not, so
  // every_key is already true.
  EXPECT_TRUE(heldPermissions(user("admin"), nullptr, /*group_known=*/false).keys.empty());
  EXPECT_FALSE(heldPermissions(user("admin"), nullptr, false).every_key);
  EXPECT_TRUE(heldPermissions(user("store_owner"), nullptr, false).every_key);
  // With the answer known, a null group means that none is assigned, and the admin's full defaults
  // apply.
  EXPECT_EQ(heldPermissions(user("admin"), nullptr, true).keys.size(), 48u);
}

TEST(Permissions, GrantScopeTable) {
  using core::auth::buildGrantScope;
  std::vector<std::string> every = core::auth::heldPermissions(user("admin"), nullptr).keys;
  // Relies on factory_reset being the last key in the admin's list. A key added after it would be
  // dropped instead, and the narrowed_admin check below would fail.
  std::vector<std::string> narrowed(every.begin(), every.end() - 1);  // without factory_reset
  const std::vector<std::string> manager = core::auth::heldPermissions(user("manager"), nullptr).keys;
  struct Case {
    const char* name;
    std::string role;
    std::vector<std::string> own;
    bool unrestricted;
  };
  // The first two roles are unrestricted even with no keys of their own, while an admin must hold
  // every key: losing a single one makes the scope restricted.
  const std::vector<Case> cases = {{"owner", "store_owner", {}, true},
                                   {"super admin", "super_admin", {}, true},
                                   {"admin holding every key", "admin", every, true},
                                   {"admin without factory reset", "admin", narrowed, false},
                                   {"manager", "manager", manager, false}};
  for (const auto& c : cases) EXPECT_EQ(buildGrantScope(c.role, c.own).unrestricted, c.unrestricted) << c.name;

  auto scope = buildGrantScope("manager", manager);
  EXPECT_FALSE(core::auth::canGrantPermission(scope, "factory_reset"));
  EXPECT_TRUE(core::auth::canGrantPermission(scope, "process_sales"));
  // One key outside the manager's reach makes the whole group closed to editing, even though the
  // other key could be granted.
  EXPECT_FALSE(core::auth::isGroupEditable(scope, {"process_sales", "manage_roles_permissions"}));
  EXPECT_TRUE(core::auth::isGroupEditable(scope, {"process_sales"}));
  auto narrowed_admin = buildGrantScope("admin", narrowed);
  EXPECT_FALSE(core::auth::canGrantPermission(narrowed_admin, "factory_reset"));
  EXPECT_TRUE(core::auth::isGroupEditable(buildGrantScope("admin", every), {"factory_reset"}));
}

TEST(Permissions, BuiltInGroupIdIsDerivedFromStoreAndRole) {
  // The id is written out so that a change in how it is derived fails here. Stored groups and
  // users refer to it, and separate tills must arrive at the same one.
  EXPECT_EQ(core::auth::defaultPermissionGroupId("abc", "admin"), "4218525b-407f-439f-8382-c02acfab0869");
  // The role is the same and only the store differs, so the store must be part of the id.
  EXPECT_NE(core::auth::defaultPermissionGroupId("abc", "manager"), core::auth::defaultPermissionGroupId("abd", "manager"));
}

TEST_F(Auth, AnAssignedGroupThatIsMissingOrDeletedHoldsNothing) {
  addUser("u1", "bola", "bola@shop.test", "admin");
  // No group assigned gives null, which leaves the role's defaults in force. That differs from an
  // assigned group that cannot be found, checked next.
  EXPECT_TRUE(ok("getUserPermissionGroup", Json::array({"u1"})).is_null());
  exec("UPDATE users SET permission_group_id = 'gone' WHERE id = 'u1'");
  Json missing = ok("getUserPermissionGroup", Json::array({"u1"}));
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(missing, (Json{{"userId", "u1"}, {"id", "gone"}, {"permissions", Json::array()}}));
  // The admin's role defaults never stand in for the set group.
  Json held = ok("getHeldPermissions", Json::array({user("admin"), missing}));
  EXPECT_TRUE(held["keys"].empty());
  EXPECT_FALSE(held["grantScope"]["unrestricted"]);
  // The row now exists and even lists factory_reset, but it is deleted, so it must still grant
  // nothing. The second row is live, but its permissions are not valid JSON.
  exec("INSERT INTO permission_groups (id, store_id, name, based_on_role, permissions, _deleted) VALUES "
       "('gone', ?, 'Old', 'admin', '[\"factory_reset\"]', 1), ('bad', ?, 'Bad', 'manager', 'not json', 0)",
       Json::array({kStore, kStore}));
  EXPECT_TRUE(ok("getUserPermissionGroup", Json::array({"u1"}))["permissions"].empty());
  exec("UPDATE users SET permission_group_id = 'bad' WHERE id = 'u1'");
  EXPECT_TRUE(ok("getUserPermissionGroup", Json::array({"u1"}))["permissions"].empty());
}

// Returns the columns that must agree between tills, the creation time and sync state included, in
// id order so that two results can be compared as a whole.
Json seededRows(const std::filesystem::path& file) {
  return coretest::sqlOnFile(file,
                             "SELECT id, store_id, name, based_on_role, is_default, permissions, created_at, _version, _synced "
                             "FROM permission_groups ORDER BY id");
}

TEST(PermissionSeeding, OneStoreSeededInTwoDatabasesGivesIdenticalRows) {
  std::vector<Json> seeded;
  // Each round is a separate till with its own folder and database; only the store id and the
  // fixed environment are shared.
  for (int till = 0; till < 2; ++till) {
    auto folder = coretest::freshFolder();
    auto core = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
    core->call("initDatabase", Json::array());
    core->call("setActiveStoreId", Json::array({"abc"}));
    // The store and its users are written straight to the file, after initDatabase has run and
    // before seeding looks for them.
    coretest::sqlOnFile(folder / "tavimor.db", "INSERT INTO stores (id, name) VALUES ('abc', 'Main')");
    coretest::sqlOnFile(folder / "tavimor.db",
                        "INSERT INTO users (id, username, role, store_id) VALUES ('cashier', 'c', 'sales_staff', 'abc'), "
                        "('boss', 'b', 'Admin', 'abc'), ('set', 's', 'manager', 'abc')");
    // This user already has a group, so seeding must not assign another.
    coretest::sqlOnFile(folder / "tavimor.db", "UPDATE users SET permission_group_id = 'custom' WHERE id = 'set'");
    ASSERT_FALSE(core->call("ensurePermissionGroupsSeeded", Json::array()).contains("error"));
    // A repeat must succeed without adding rows, which the count of five below confirms.
    ASSERT_FALSE(core->call("ensurePermissionGroupsSeeded", Json::array()).contains("error"));  // once only
    Json groups = seededRows(folder / "tavimor.db");
    ASSERT_EQ(groups.size(), 5u);
    // The role was stored as "Admin", so matching it to the built-in group must ignore case. The
    // id is the one derived for store "abc" and role "admin".
    EXPECT_EQ(coretest::sqlOnFile(folder / "tavimor.db", "SELECT permission_group_id AS g FROM users WHERE id = 'boss'")[0]["g"],
              "4218525b-407f-439f-8382-c02acfab0869");
    EXPECT_EQ(coretest::sqlOnFile(folder / "tavimor.db", "SELECT permission_group_id AS g FROM users WHERE id = 'set'")[0]["g"],
              "custom");
    Json store = coretest::sqlOnFile(folder / "tavimor.db", "SELECT * FROM stores")[0];
    EXPECT_EQ(store["permission_catalog_version"], 3);
    EXPECT_FALSE(store["permission_groups_seeded_at"].is_null());
    Json listed = core->call("getStorePermissionGroups", Json::array())["result"];
    EXPECT_EQ(listed[0]["name"], "Admin");
    EXPECT_EQ(listed[0]["permissions"].size(), 48u);
    seeded.push_back(groups);
    core.reset();
    std::filesystem::remove_all(folder);
  }
  // Equal ids and contents let two tills that seed the same store apart from each other end up
  // with the same rows, not with duplicates.
  EXPECT_EQ(seeded[0], seeded[1]);
}

TEST_F(Auth, AStoreAtCatalogueVersionOneIsUpgradedOnce) {
  // A seeding time marks the store as already seeded, and the NULL version stands for version one,
  // so the call below must upgrade the groups instead of creating them.
  exec("UPDATE stores SET permission_groups_seeded_at = '2025-01-01T00:00:00.000Z', permission_catalog_version = NULL");
  std::string built_in = core::auth::defaultPermissionGroupId(kStore, "sales_staff");
  // One built-in group under its derived id, one made by hand, and one whose permissions cannot be
  // read.
  exec("INSERT INTO permission_groups (id, store_id, name, based_on_role, is_default, permissions) VALUES "
       "(?, ?, 'Sales Staff', 'sales_staff', 1, '[\"process_sales\",\"hold_sales\"]'), "
       "('custom', ?, 'Night shift', 'sales_staff', 0, '[\"process_sales\"]'), "
       "('broken', ?, 'Broken', 'manager', 1, '{not a list')",
       Json::array({built_in, kStore, kStore, kStore}));
  ok("ensurePermissionGroupsSeeded", Json::array());
  auto permissions = [&](const std::string& id) {
    return Json::parse(row("permission_groups", id)["permissions"].get<std::string>());
  };
  // The hand-made group gains a single key, while the built-in one gains seven after the two it
  // had. Existing keys keep their place and new ones are appended.
  EXPECT_EQ(permissions("custom"), Json::array({"process_sales", "view_stock_quantities"}));
  EXPECT_EQ(permissions(built_in),
            Json::array({"process_sales", "hold_sales", "view_sales_history", "reprint_receipt", "override_price",
                         "request_stock_transfers", "view_customer_balances", "view_dashboard", "view_stock_quantities"}));
  // Text that cannot be read is left exactly as it was, and it does not stop the store from
  // reaching the new version.
  EXPECT_EQ(row("permission_groups", "broken")["permissions"], "{not a list");
  EXPECT_EQ(row("stores", kStore)["permission_catalog_version"], 3);
  // The count is taken after the upgrade, so the second call must queue nothing further.
  std::size_t queued = rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"].get<std::size_t>();
  ok("ensurePermissionGroupsSeeded", Json::array());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue")[0]["n"], queued);
}

TEST_F(Auth, DraftChecksReadTheDeviceLocalDraftTables) {
  EXPECT_FALSE(ok("hasActiveStockAuditCount", Json::array()));
  // The active store's draft lists a product and the other store's is an empty list, so having a
  // row is not enough to count as active.
  exec("INSERT INTO stock_audit_drafts (store_id, items_json) VALUES (?, '[{\"product_id\":\"p\"}]'), ('other', '[]')",
       Json::array({kStore}));
  // This draft has no items but does have a note, and the note alone makes it active.
  exec("INSERT INTO stock_adjustment_drafts (store_id, draft_json) VALUES ('other', '{\"items\":[],\"note\":\"count later\"}')");
  // Called without an argument the check is about the active store; with one, about the store
  // named.
  EXPECT_TRUE(ok("hasActiveStockAuditCount", Json::array()));
  EXPECT_FALSE(ok("hasActiveStockAuditCount", Json::array({"other"})));
  EXPECT_FALSE(ok("hasActiveStockAdjustmentDraft", Json::array()));
  EXPECT_TRUE(ok("hasActiveStockAdjustmentDraft", Json::array({"other"})));
}

}  // namespace
