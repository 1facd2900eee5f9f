// Sync push and pull: store reach, versions and tombstones, idempotent replays, paging.
#include "cloud_fixture.h"

#include <optional>
#include <random>
#include <set>

namespace localcloud::testing {
namespace {

// Drives a running cloud through its HTTP routes: a test registers accounts, sends changes with
// push, and reads rows back with pull or pullAll, in places also through the admin routes. A
// change carries a queue id, a table, a record id, an operation and a payload, and the answer
// settles it in `versions` or in `failed`. Each test works in accounts it registers itself, so
// record ids such as p1 can be used again from test to test. The restart test also starts a cloud
// process of its own.
class SyncTest : public CloudTest {};

// Collects ids into a set, so a comparison ignores the order of the rows and does not notice a row
// listed twice. A table absent from an answer reads as null, which iterates as nothing and so
// compares equal to the empty set.
std::set<std::string> idsOf(const json& rows) {
  std::set<std::string> ids;
  for (const json& row : rows) ids.insert(row["id"].get<std::string>());
  return ids;
}

TEST_F(SyncTest, StoresSeeOnlyTheirRowsAcrossDevicesAndAccounts) {
  Account owner = registerAccount("visibility", "TVR-OWNER0001");
  // The account id inside the name keeps this store id apart from those of other accounts. Store
  // ids are not private to an account: further down, a stranger who inserts the owner's store id
  // is refused.
  std::string second_store = "store-two-" + owner.account_id;
  json added = push(owner.token, owner.store_id,
                    {change(1, "stores", second_store, "INSERT", {{"name", "Second"}}),
                     change(2, "products", "p-main", "INSERT", {{"name", "Main shelf"}, {"store_id", owner.store_id}}),
                     change(3, "products", "p-second", "INSERT", {{"name", "Second shelf"}, {"store_id", second_store}}),
                     change(4, "payment_accounts", "pa-shared", "INSERT", {{"name", "Bank"}, {"account_type", "bank"}})});
  ASSERT_TRUE(added["failed"].empty()) << added.dump();

  // A second device of the owner, and a clerk whose user belongs to the main store.
  HttpAnswer other_device = cloud().api("POST", "/login", {{"email", cloud().api("GET", "/user", nullptr, auth(owner.token)).json()["email"]},
                                                           {"password", "correct horse"}, {"device_id", "TVR-OWNER0002"}});
  // Stops here on a failed login, since reading a missing token into a std::string would throw and
  // hide the real cause.
  ASSERT_EQ(other_device.status, 200);
  std::string owner_two = other_device.json()["token"];
  std::string clerk_email = uniqueEmail("clerk");
  admin("POST", "/users", {{"email", clerk_email}, {"password", "clerk password"}, {"account_id", owner.account_id},
                           {"store_id", owner.store_id}, {"role", "staff"}});
  std::string clerk = cloud().api("POST", "/login", {{"email", clerk_email}, {"password", "clerk password"}, {"device_id", "TVR-CLERK0001"}}).json()["token"];
  Account stranger = registerAccount("stranger", "TVR-STRANGER1");

  // The rows were pushed with the first device's token and are pulled with the second's, so these
  // checks cover the way from one device to another as well as the choice of store. p-second must
  // be missing because its store_id names the other store.
  json main_page = pull(owner_two, owner.store_id);
  EXPECT_EQ(idsOf(main_page["changes"]["products"]), (std::set<std::string>{"p-main"}));
  EXPECT_EQ(idsOf(main_page["changes"]["payment_accounts"]), (std::set<std::string>{"pa-shared"})) << "store-less rows reach every store";
  // For the owner, the stores table is not narrowed to the store being pulled: both stores come
  // back. The clerk's pull of the same store below must list only the one the clerk belongs to.
  EXPECT_EQ(idsOf(main_page["changes"]["stores"]), (std::set<std::string>{owner.store_id, second_store}));
  EXPECT_EQ(idsOf(pull(owner_two, second_store)["changes"]["products"]), (std::set<std::string>{"p-second"}));

  json clerk_page = pull(clerk, owner.store_id);
  EXPECT_EQ(idsOf(clerk_page["changes"]["products"]), (std::set<std::string>{"p-main"}));
  EXPECT_EQ(idsOf(clerk_page["changes"]["stores"]), (std::set<std::string>{owner.store_id}));
  // Uses contains because operator[] on a mutable json would add the missing key instead of
  // reporting its absence.
  EXPECT_FALSE(clerk_page.contains("refused_store_id"));
  EXPECT_EQ(cloud().api("GET", "/stores", nullptr, auth(clerk)).json().size(), 1u);

  // Out of reach: a refusal with the reachable stores and nothing else.
  struct Refused {
    const char* who;
    std::string token, store;
    // What the refusal must still list: the caller's own store, never the one asked for.
    std::set<std::string> stores;
  };
  const Refused refusals[] = {{"clerk at the other store", clerk, second_store, {owner.store_id}},
                              {"another account", stranger.token, owner.store_id, {stranger.store_id}}};
  for (const Refused& r : refusals) {
    json page = pull(r.token, r.store);
    EXPECT_EQ(page["refused_store_id"], r.store) << r.who;
    // The size has to be read before the next line indexes "stores": operator[] would insert a
    // missing key as null, and the count would then be 1 for the wrong reason.
    EXPECT_EQ(page["changes"].size(), 1u) << r.who << page.dump();
    EXPECT_EQ(idsOf(page["changes"]["stores"]), r.stores) << r.who;
    // The two routes refuse differently: pull answers with a page that names the refused store,
    // while counts answers with status 403.
    EXPECT_EQ(cloud().api("GET", "/app/sync/counts", nullptr, auth(r.token, r.store)).status, 403) << r.who;
  }

  // Writes into a store out of reach are forbidden and write nothing.
  struct Forbidden {
    const char* who;
    std::string token;
    json change;
  };
  // The clerk's queue ids 1 to 3 were already used by the owner's push in the same account, yet
  // they must be judged as new changes. The edit of p-second carries no store_id, so its refusal
  // has to come from the store of the row the cloud holds, not from the payload.
  const Forbidden forbidden[] = {
      {"clerk into the other store", clerk, change(1, "products", "p-sneak", "INSERT", {{"name", "x"}, {"store_id", second_store}})},
      {"clerk edits a row of the other store", clerk, change(2, "products", "p-second", "UPDATE", {{"name", "renamed"}})},
      {"clerk adds a store", clerk, change(3, "stores", "store-new", "INSERT", {{"name", "Mine"}})},
      {"stranger into the owner's store", stranger.token, change(1, "products", "p-sneak", "INSERT", {{"name", "x"}, {"store_id", owner.store_id}})},
      {"stranger claims the owner's store", stranger.token, change(2, "stores", owner.store_id, "INSERT", {{"name", "Taken"}})},
  };
  for (const Forbidden& f : forbidden) {
    // One change per push, so the single entry in `failed` and the empty `versions` can only be
    // about this change.
    json answer = push(f.token, "", json::array({f.change}));
    ASSERT_EQ(answer["failed"].size(), 1u) << f.who;
    EXPECT_EQ(answer["failed"][0]["reason"], "forbidden") << f.who;
    EXPECT_EQ(answer["failed"][0]["id"], f.change["id"]) << f.who;
    EXPECT_TRUE(answer["versions"].empty()) << f.who;
  }
  // Looks at the data after the refused writes. The second store still holds p-second alone under
  // its first name, with no p-sneak beside it, and the owner's store has not become "Taken".
  auto owner_view = pullAll(owner.token, second_store);
  EXPECT_EQ(owner_view["products"].size(), 1u);
  EXPECT_EQ(owner_view["products"]["p-second"]["name"], "Second shelf");
  EXPECT_EQ(owner_view["stores"][owner.store_id]["name"], "visibility store");

  json counts = cloud().api("GET", "/app/sync/counts", nullptr, auth(owner.token, owner.store_id)).json();
  EXPECT_EQ(counts["success"], true);
  // The account holds two products, but only p-main lies in the store asked for. The stranger's
  // p-sneak was aimed at this same store and would have made the count 2.
  EXPECT_EQ(counts["counts"]["products"], 1);
}

// Follows one record through its versions: the INSERT gives 1, an edit based on 1 gives 2, a
// second edit based on 1 is refused, and the DELETE gives 3. Refused changes use up no version
// number, which is why the DELETE lands on 3 and not 4.
TEST_F(SyncTest, VersionsConflictsAndTombstones) {
  Account account = registerAccount("versions");
  std::string store = account.store_id;
  json first = push(account.token, store, {change(1, "products", "p1", "INSERT", {{"name", "A"}, {"store_id", store}})});
  EXPECT_EQ(first["versions"]["products"]["p1"], 1);
  json edit = push(account.token, store, {change(2, "products", "p1", "UPDATE", {{"name", "B"}, {"_version", 1}})});
  EXPECT_EQ(edit["versions"]["products"]["p1"], 2);
  json stale = push(account.token, store, {change(3, "products", "p1", "UPDATE", {{"name", "C"}, {"_version", 1}})});
  ASSERT_EQ(stale["failed"].size(), 1u);
  // Compares the whole object, so a field added to or dropped from a refusal fails here too.
  EXPECT_EQ(stale["failed"][0], json({{"id", 3}, {"table_name", "products"}, {"record_id", "p1"}, {"reason", "version_conflict"}}));
  // The DELETE names no _version and is still accepted, so it is not held to the version check
  // that the stale edit failed.
  json removed = push(account.token, store, {change(4, "products", "p1", "DELETE", {{"store_id", store}})});
  EXPECT_EQ(removed["versions"]["products"]["p1"], 3);
  // The _version sent is exactly the one held, 3, so only the tombstone can be the reason for the
  // refusal.
  json late = push(account.token, store, {change(5, "products", "p1", "UPDATE", {{"name", "D"}, {"_version", 3}})});
  EXPECT_EQ(late["failed"][0]["reason"], "version_conflict") << "a tombstone is not brought back";

  // A deleted record is still delivered, marked _deleted, so that other tills learn of the
  // deletion. Its name is that of the last accepted edit: neither "C" nor "D" left a trace.
  json row = pullAll(account.token, store)["products"]["p1"];
  EXPECT_EQ(row["_deleted"], 1);
  EXPECT_EQ(row["_version"], 3);
  EXPECT_EQ(row["name"], "B");
  EXPECT_EQ(row["store_id"], store);
}

// A held sale recalled before any sync is deleted at the till without its INSERT ever reaching
// the cloud: a tombstone made of that DELETE alone would come back to every till as a row without
// its required columns.
TEST_F(SyncTest, UnknownRecordsAreNeverMadeFromADeleteOrAPartialUpdate) {
  Account account = registerAccount("unknown-records");
  std::string store = account.store_id;
  // Enough columns to make a row of held_transactions. The partial update below sends only the
  // notes and therefore cannot make one.
  const json whole = {{"items_json", "[]"}, {"total_amount", 12.5}, {"notes", "Table 4"}};
  struct Case {
    const char* name;
    json change;
    // Version 0 is an acceptance too: the delete asks for a state that already holds, so it is
    // confirmed although no row exists. nullopt stands for a refusal with unknown_record.
    std::optional<int64_t> version;  // accepted with this version, or refused
    bool row_made;
  };
  const Case cases[] = {
      {"delete of a record never held", change(1, "held_transactions", "h-deleted", "DELETE", {{"store_id", store}}), 0, false},
      {"update with part of the row", change(2, "held_transactions", "h-partial", "UPDATE", {{"notes", "Table 5"}, {"_version", 1}}),
       std::nullopt, false},
      {"update carrying the whole row", change(3, "held_transactions", "h-whole", "UPDATE", whole), 1, true},
  };
  for (const Case& c : cases) {
    json answer = push(account.token, store, c.change);
    std::string record = c.change["record_id"];
    if (c.version) {
      EXPECT_TRUE(answer["failed"].empty()) << c.name << ": " << answer.dump();
      EXPECT_EQ(answer["versions"]["held_transactions"][record], *c.version) << c.name;
    } else {
      ASSERT_EQ(answer["failed"].size(), 1u) << c.name << ": " << answer.dump();
      EXPECT_EQ(answer["failed"][0], json({{"id", c.change["id"]}, {"table_name", "held_transactions"}, {"record_id", record},
                                           {"reason", "unknown_record"}}))
          << c.name;
    }
    // Compares the complete answers, refusals included, so nothing in a push's answer may differ
    // from one call to the next.
    EXPECT_EQ(push(account.token, store, c.change), answer) << c.name << ": the same change again answers the same";
  }

  std::set<std::string> held;
  // Reads the stored rows through the admin route, so a tombstone wrongly made for h-deleted would
  // show up here as well as in a pull.
  for (const json& row : admin("GET", "/rows?account_id=" + account.account_id + "&table=held_transactions"))
    held.insert(row["id"].get<std::string>());
  EXPECT_EQ(held, (std::set<std::string>{"h-whole"}));
  auto pulled = pullAll(account.token, store)["held_transactions"];
  ASSERT_EQ(pulled.size(), 1u);
  // The column stays the text "[]" and is not turned into a JSON array on its way through the
  // cloud.
  EXPECT_EQ(pulled["h-whole"]["items_json"], "[]");

  // Nothing stands in the way of the record once its whole row comes.
  json late = push(account.token, store, {change(4, "held_transactions", "h-deleted", "INSERT", whole),
                                          change(5, "held_transactions", "h-partial", "UPDATE", whole)});
  EXPECT_TRUE(late["failed"].empty()) << late.dump();
  // Both records start at version 1, so neither the confirmed delete nor the refused update
  // counted as a version. For h-partial an UPDATE is enough to make the row, because this time it
  // carries the whole of it.
  EXPECT_EQ(late["versions"]["held_transactions"], json({{"h-deleted", 1}, {"h-partial", 1}}));
}

// Every change a push accepts is listed in `versions` and every other one in `failed`, so a
// till settles exactly what the cloud confirmed.
TEST_F(SyncTest, EveryChangeIsConfirmedInVersionsOrRefusedInFailed) {
  Account account = registerAccount("confirmations");
  std::string store = account.store_id;
  // Prepares the starting versions the big push relies on: after the edit below, p-edit is at 2,
  // while p-gone and b1 are at 1.
  json earlier = {change(1, "products", "p-edit", "INSERT", {{"name", "A"}, {"store_id", store}}),
                  change(2, "products", "p-gone", "INSERT", {{"name", "B"}, {"store_id", store}}),
                  change(3, "stock_batches", "b1", "INSERT", {{"product_id", "p-edit"}, {"quantity", 0}, {"store_id", store}})};
  push(account.token, store, earlier);
  push(account.token, store, change(4, "products", "p-edit", "UPDATE", {{"name", "A2"}, {"_version", 1}}));
  // Orders a refusal the cloud would not give by itself: c-new, a customer of the same shape in
  // the same push, is accepted. The extra braces make `refusals` an array holding one object.
  admin("POST", "/push", {{"refusals", {{{"table_name", "customers"}, {"record_id", "c-refused"}, {"reason", "forbidden"}}}}});

  // One change for each outcome. Change 11 is based on the held version 2 and moves p-edit to 3,
  // so change 12, based on 1, is stale. Records p-never and h-partial were never sent before,
  // which leads to a confirmed delete for one and a refusal for the other.
  const json changes = {
      earlier[0],  // a replay
      change(10, "customers", "c-new", "INSERT", {{"name", "New"}, {"store_id", store}}),
      change(11, "products", "p-edit", "UPDATE", {{"name", "A3"}, {"_version", 2}}),
      change(12, "products", "p-edit", "UPDATE", {{"name", "stale"}, {"_version", 1}}),
      change(13, "products", "p-gone", "DELETE", {{"store_id", store}}),
      change(14, "products", "p-never", "DELETE", {{"store_id", store}}),
      change(15, "stock_batches", "b1", "UPDATE", {{"quantity", 7}, {"_version", 1}}),
      change(16, "held_transactions", "h-partial", "UPDATE", {{"notes", "x"}}),
      change(17, "customers", "c-refused", "INSERT", {{"name", "Refused"}, {"store_id", store}}),
      change(18, "no_such_table", "x", "INSERT", json::object()),
  };
  json answer = push(account.token, store, changes);
  std::map<int64_t, std::string> refused;
  // Keyed by queue id, so the expected outcomes do not depend on the order in which refusals are
  // listed.
  for (const json& failure : answer["failed"]) refused[failure["id"].get<int64_t>()] = failure["reason"];
  EXPECT_EQ(refused, (std::map<int64_t, std::string>{
                         {12, "version_conflict"}, {16, "unknown_record"}, {17, "forbidden"}, {18, "schema_mismatch"}}));
  for (const json& sent : changes) {
    // Refused changes are skipped by id, because `versions` is keyed by table and record: p-edit
    // is listed there thanks to change 11, although change 12 on the same record was refused.
    if (refused.count(sent["id"].get<int64_t>())) continue;
    std::string table = sent["table_name"], record = sent["record_id"];
    // The table is tested before it is indexed, so a missing one fails the check without being
    // inserted into the answer as null.
    EXPECT_TRUE(answer["versions"].contains(table) && answer["versions"][table].contains(record))
        << "change " << sent["id"] << " was accepted but not confirmed: " << answer["versions"].dump();
  }
  EXPECT_EQ(answer["versions"]["products"]["p-edit"], 3);
  EXPECT_EQ(answer["versions"]["products"]["p-gone"], 2);
  EXPECT_EQ(answer["versions"]["products"]["p-never"], 0) << "nothing held, nothing written";
  // The edit of the quantity is confirmed, yet the version stays at 1: an accepted change does not
  // always raise the version, so a till must not expect 2 here.
  EXPECT_EQ(answer["versions"]["stock_batches"]["b1"], 1);
}

// One random batch over a few records: inserts, edits with current or stale versions, deletes.
json randomBatch(std::mt19937& random, const std::string& store) {
  json changes = json::array();
  // Fifty changes fall on ten records, about five each, so versions soon move past the 0 to 4 an
  // edit claims and conflicts arise. Of ten draws of `op`, four mean an insert, five an edit and
  // one a delete.
  std::uniform_int_distribution<int> pick(0, 9), version(0, 4), op(0, 9);
  for (int i = 0; i < 50; ++i) {
    std::string record = "r" + std::to_string(pick(random));
    int kind = op(random);
    // Builds rising creation times from the index, 7 giving 10:00:07.000Z. The index serves as the
    // seconds, so the loop must stay at 60 changes or fewer.
    std::string created = "2024-03-01T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000Z";
    // Drawn before the kind is looked at, even for a delete that drops it. A braced list is
    // evaluated from left to right, so generators in the same state give the same name and
    // quantity.
    json payload = {{"name", "n" + std::to_string(random() % 1000)}, {"quantity", static_cast<int>(random() % 50)}, {"store_id", store}};
    if (kind < 4) {
      changes.push_back(CloudTest::change(100 + i, "customers", record, "INSERT", payload, created));
    } else if (kind < 9) {
      payload["_version"] = version(random);
      changes.push_back(CloudTest::change(100 + i, "customers", record, "UPDATE", payload, created));
    } else {
      changes.push_back(CloudTest::change(100 + i, "customers", record, "DELETE", {{"store_id", store}}, created));
    }
  }
  return changes;
}

// Works on its own copy and removes the two fields that rightly differ between accounts given the
// same batch: the store's id and the time of writing. Erasing a key that is absent does nothing.
json withoutStore(json rows) {
  for (auto& [id, row] : rows.items()) {
    row.erase("store_id");
    row.erase("updated_at");
  }
  return rows;
}

// Sends the same random batch to two accounts, once to the first and several times to the second,
// and requires the same versions, refusals and rows from both.
TEST_F(SyncTest, ReplayedBatchesLeaveRowsAndVersionsIdentical) {
  const unsigned seed = seedFromEnvironment("TAVIMOR_CLOUD_REPLAY_SEED", 7321);
  // Adds the seed to each failure message, so a failing run can be repeated by setting the
  // environment variable.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 3; ++round) {
    Account once = registerAccount("replay-once");
    Account often = registerAccount("replay-often");
    // The copy must be taken before the first batch draws from `random`. Both batches then differ
    // only in their store id, while `random` itself moves on and gives the next round new data.
    std::mt19937 copy = random;
    json batch_once = randomBatch(random, once.store_id);
    json batch_often = randomBatch(copy, often.store_id);
    int replays = 1 + static_cast<int>(random() % 5);

    json answer_once = push(once.token, once.store_id, batch_once);
    json first = push(often.token, often.store_id, batch_often);
    // Taken before the replays and compared unstripped afterwards, so a replay that only renewed
    // updated_at would be caught.
    auto after_first = pullAll(often.token, often.store_id)["customers"];
    for (int i = 0; i < replays; ++i) {
      json again = push(often.token, often.store_id, batch_often);
      EXPECT_EQ(again["versions"], first["versions"]) << "replay " << i;
      EXPECT_EQ(again["failed"], first["failed"]) << "replay " << i;
    }
    EXPECT_EQ(first["versions"], answer_once["versions"]);
    EXPECT_EQ(first["failed"], answer_once["failed"]);
    auto rows_often = pullAll(often.token, often.store_id)["customers"];
    EXPECT_EQ(json(rows_often), json(after_first)) << "a replay writes nothing, not even a stamp";
    EXPECT_EQ(withoutStore(json(rows_often)), withoutStore(json(pullAll(once.token, once.store_id)["customers"])));
  }
}

// A queue id alone does not make a replay: id 8 comes twice, with different payloads, and both
// must be applied.
TEST_F(SyncTest, ChangedPayloadUnderTheSameQueueIdIsApplied) {
  Account account = registerAccount("merged");
  json first = change(7, "products", "p1", "INSERT", {{"name", "A"}, {"store_id", account.store_id}});
  push(account.token, account.store_id, {first});
  json update = change(8, "products", "p1", "UPDATE", {{"name", "B"}, {"_version", 1}});
  EXPECT_EQ(push(account.token, account.store_id, {update})["versions"]["products"]["p1"], 2);
  // The till merged a newer edit into the same queue row before resending it.
  update["payload"]["price"] = 12.5;
  // The resent edit is based on version 2, which its own first sending produced, so it passes the
  // version check and gives 3.
  update["payload"]["_version"] = 2;
  EXPECT_EQ(push(account.token, account.store_id, {update})["versions"]["products"]["p1"], 3);
  EXPECT_EQ(pullAll(account.token, account.store_id)["products"]["p1"]["price"], 12.5);
}

TEST_F(SyncTest, CursorPagingWithWritesBetweenPagesLosesAndRepeatsNothing) {
  Account account = registerAccount("paging");
  std::string store = account.store_id;
  // With at most 500 rows of a table per page, 1234 products need three pages, which leaves two
  // gaps for writes in between.
  const int kRows = 1234;
  for (int start = 0; start < kRows; start += 200) {
    json batch = json::array();
    for (int i = start; i < std::min(kRows, start + 200); ++i)
      batch.push_back(change(i + 1, "products", "p" + std::to_string(10000 + i), "INSERT", {{"name", "Item"}, {"store_id", store}}));
    ASSERT_TRUE(push(account.token, store, batch)["failed"].empty());
  }

  std::set<std::pair<std::string, int>> seen;  // (id, version) pairs delivered in this run
  std::map<std::string, int> latest;
  json cursors = json::object();
  std::string window, previous_stamp;
  int page = 0, queue_id = 5000;
  // Each pass pulls one page and carries the cursors into the next. After the loop, `page` is the
  // number of pulls made.
  for (bool more = true; more; ++page) {
    json answer = pull(account.token, store, {{"page_cursor", cursors}, {"last_synced", json::object()}});
    std::string stamp = answer["server_timestamp"];
    // Stamps are compared as text, here and below, so their text order must be their time order.
    EXPECT_GT(stamp, previous_stamp);
    previous_stamp = stamp;
    // The next run must ask from the first page's stamp. The last page's stamp would skip rows
    // written between the pages but not delivered in this run.
    if (page == 0) window = stamp;
    more = false;
    for (auto& [table, rows] : answer["changes"].items()) {
      EXPECT_LE(rows.size(), 500u);
      for (const json& row : rows) {
        // The pair is the unit of delivery: a row may come again after an edit, but not twice at
        // the same version.
        auto key = std::make_pair(row["id"].get<std::string>(), row["_version"].get<int>());
        EXPECT_TRUE(seen.insert(key).second) << "repeated " << key.first << " v" << key.second;
        EXPECT_LE(row["updated_at"].get<std::string>(), stamp);
        latest[key.first] = std::max(latest[key.first], key.second);
      }
      // The cursor is the last row received. Its id is needed besides the time, since rows may
      // share a stamp and a page can end in the middle of them. A table with an empty page keeps
      // its earlier cursor.
      if (!rows.empty()) cursors[table] = {{"updated_at", rows.back()["updated_at"]}, {"id", rows.back()["id"]}};
      more = more || answer["has_more"][table].get<bool>();
    }
    // Between pages another till edits rows already sent, rows still to come, and adds rows.
    if (page < 2) {
      json writes = json::array();
      for (int k = 0; k < 3; ++k) {
        // After page 0 this edits p10000 to p10002, already delivered, and p11233 to p11231, still
        // to come. After page 1 it edits p10500 to p10502 and p11223 to p11221, so no row is
        // edited twice.
        std::string sent = "p" + std::to_string(10000 + page * 500 + k);
        std::string ahead = "p" + std::to_string(10000 + kRows - 1 - page * 10 - k);
        // Queue ids start at 5001, clear of the 1 to 1234 used by the inserts.
        writes.push_back(change(++queue_id, "products", sent, "UPDATE", {{"name", "Edited"}}));
        writes.push_back(change(++queue_id, "products", ahead, "UPDATE", {{"name", "Edited"}}));
        writes.push_back(change(++queue_id, "products", "new-" + std::to_string(page) + "-" + std::to_string(k), "INSERT",
                                {{"name", "New"}, {"store_id", store}}));
      }
      ASSERT_TRUE(push(account.token, store, writes)["failed"].empty());
    }
  }
  EXPECT_GE(page, 3);

  json server_rows = admin("GET", "/rows?account_id=" + account.account_id + "&table=products");
  std::map<std::string, int> expected;
  // The versions the cloud holds at the end: 2 for an edited row and 1 for the others.
  for (const json& row : server_rows) expected[row["id"]] = row["_version"];
  std::map<std::string, int> received;
  // `latest` mixes the tables of the pages, stores among them, so the products are picked out by
  // the prefixes this test gave them.
  for (const auto& [id, version] : latest)
    if (id.rfind("p", 0) == 0 || id.rfind("new-", 0) == 0) received[id] = version;
  EXPECT_EQ(received, expected) << "every row reached its newest version";

  // The next run asks after the window's time: only what changed after the first page.
  json next = pull(account.token, store, {{"last_synced", {{"products", window}}}});
  for (const json& row : next["changes"]["products"]) EXPECT_GT(row["updated_at"].get<std::string>(), window);
  // Two gaps with three edits of sent rows, three edits of rows ahead and three new rows each: 2 ×
  // 9 = 18 changed rows.
  EXPECT_EQ(next["changes"]["products"].size(), 18u);
}

TEST_F(SyncTest, RestartKeepsAccountsTokensRowsAndCodes) {
  // A process of its own, because the test stops and restarts it.
  LocalCloudProcess own;
  HttpAnswer registered = own.api("POST", "/register", {{"email", "restart@example.test"}, {"password", "correct horse"}});
  ASSERT_EQ(registered.status, 200);
  std::string token = registered.json()["token"];
  std::string store = registered.json()["store_id"];
  own.api("POST", "/app/sync/push", {{"changes", {change(1, "products", "p1", "INSERT", {{"name", "Kept"}, {"store_id", store}})}}},
          auth(token, store));
  // Issued before the stop and redeemed only after the restart, so the code has to be kept on
  // disk.
  std::string code = own.admin("POST", "/access-codes", {{"email", "restart@example.test"}}).json()["code"];
  json before = own.api("POST", "/app/sync/pull", json::object(), auth(token, store)).json();
  int old_port = own.port();

  EXPECT_EQ(own.stop(), 0) << "SIGTERM ends it cleanly";
  own.restart();
  EXPECT_NE(own.port(), 0);
  (void)old_port;
  json after = own.api("POST", "/app/sync/pull", json::object(), auth(token, store)).json();
  // Only the changes are compared, since the stamps of two pulls must differ, as the next check
  // demands.
  EXPECT_EQ(after["changes"], before["changes"]);
  // Stamps must keep rising over a restart, or a till that asks from its last stamp could miss new
  // rows.
  EXPECT_GT(after["server_timestamp"].get<std::string>(), before["server_timestamp"].get<std::string>());
  EXPECT_EQ(own.api("POST", "/login", {{"email", "restart@example.test"}, {"password", "correct horse"}}).status, 200);
  EXPECT_EQ(own.api("POST", "/app/admin-till-session", {{"email", "restart@example.test"}, {"code", code}}).status, 200);
  json replay = own.api("POST", "/app/sync/push", {{"changes", {change(1, "products", "p1", "INSERT", {{"name", "Kept"}, {"store_id", store}})}}},
                        auth(token, store)).json();
  EXPECT_EQ(replay["versions"]["products"]["p1"], 1) << "kept outcomes survive too";
}

}  // namespace
}  // namespace localcloud::testing
