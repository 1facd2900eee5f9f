// Test controls behind /__admin/: accounts and codes, scripted push answers, broadcasts,
// alerts, the clock, and reads of what tills posted.
#include "cloud_internal.h"


namespace localcloud {

// Adds a cloud user to the account named by account_id, or to a new account named after the email
// when none is given. Without a store_id the user reaches the whole account, because reachOf
// treats a null store that way.
Json Cloud::adminCreateUser(const Json& body) {
  auto email = textField(body, "email");
  auto password = textField(body, "password");
  if (!email || !password) throw ApiError(422, "The email and password fields are required.");
  // Hashed before the lock is taken: password hashing is slow by design and would hold up the
  // other calls that wait for mutex_.
  std::string hash = hashPassword(*password);
  std::lock_guard lock(mutex_);
  auto& taken = db_.prepare("SELECT 1 FROM cloud_users WHERE email = ?");
  taken.bind(1, lowerCase(*email));
  if (taken.step()) throw ApiError(422, "The email has already been taken.");
  std::string account_id = textField(body, "account_id").value_or("");
  std::string user_id = newId();
  db_.transaction([&] {
    std::string stamp = formatIso(clock_.now());
    if (account_id.empty()) {
      account_id = newId();
      db_.prepare("INSERT INTO accounts (id, name, created_at) VALUES (?, ?, ?)")
          .bind(1, account_id).bind(2, *email).bind(3, stamp).run();
    } else {
      // An unknown account_id is refused before this transaction has written a row.
      auto& known = db_.prepare("SELECT 1 FROM accounts WHERE id = ?");
      known.bind(1, account_id);
      if (!known.step()) throw ApiError(422, "No account has that id.");
    }
    auto& user = db_.prepare(
        "INSERT INTO cloud_users (id, account_id, email, password_hash, first_name, last_name, username, phone, role, "
        "store_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?)");
    user.bind(1, user_id).bind(2, account_id).bind(3, lowerCase(*email)).bind(4, hash);
    user.bind(5, textField(body, "first_name").value_or("")).bind(6, textField(body, "last_name").value_or(""));
    user.bind(7, textField(body, "username").value_or(email->substr(0, email->find('@'))));
    user.bind(8, textField(body, "role").value_or("admin")).bindOptional(9, textField(body, "store_id"));
    user.bind(10, stamp).run();
  });
  return {{"user", userJson(user_id)}, {"account_id", account_id}};
}

// Issues a one-time code. An "access" code is tied to an email and carries a session length; other
// kinds have to name a cloud user. The plain code appears only in this answer, since the table
// keeps just its SHA-256 digest.
Json Cloud::adminIssueCode(const std::string& kind, const Json& body) {
  std::lock_guard lock(mutex_);
  // Zero or a negative number gives a code that is already expired when issued, because the
  // consuming methods ask for expires_at later than now.
  int64_t ttl_seconds = body.is_object() && body.contains("ttl_seconds") && body["ttl_seconds"].is_number_integer()
                            ? body["ttl_seconds"].get<int64_t>()
                            : 900;
  std::string code;
  std::optional<std::string> email, user_id;
  int64_t session_seconds = 0;
  if (kind == "access") {
    email = textField(body, "email");
    if (!email) throw ApiError(422, "The email field is required.");
    email = lowerCase(*email);
    code = randomDigits(12);
    // body is known to be an object here: textField found an email in it, and it finds nothing in
    // other JSON values.
    session_seconds = body.contains("expires_in") && body["expires_in"].is_number_integer()
                          ? body["expires_in"].get<int64_t>()
                          : 3600;
    auto& user = db_.prepare("SELECT id FROM cloud_users WHERE email = ?");
    user.bind(1, *email);
    // A missing user is accepted for this kind; startTillSession then derives a support id from
    // the email.
    if (user.step()) user_id = user.text(0);
  } else {
    auto by_email = textField(body, "email");
    user_id = textField(body, "user_id");
    if (by_email) {
      auto& user = db_.prepare("SELECT id FROM cloud_users WHERE email = ?");
      user.bind(1, lowerCase(*by_email));
      // A matching email takes precedence over the body's user_id, which is otherwise used as
      // given.
      if (user.step()) user_id = user.text(0);
    }
    if (!user_id) throw ApiError(422, "No cloud user matches that email or user_id.");
    code = randomHex(16);
  }
  int64_t expires_at = clock_.now() + ttl_seconds * 1000;
  auto& insert = db_.prepare(
      "INSERT INTO codes (code_hash, kind, email, user_id, session_seconds, expires_at) VALUES (?, ?, ?, ?, ?, ?)");
  insert.bind(1, sha256Hex(code)).bind(2, kind).bindOptional(3, email).bindOptional(4, user_id);
  insert.bind(5, session_seconds).bind(6, expires_at).run();
  return {{"code", code}, {"expires_at", formatIso(expires_at)}};
}

// Adds to push_script_ instead of replacing it, so the effects of several calls accumulate.
Json Cloud::adminScriptPush(const Json& body) {
  if (!body.is_object()) throw ApiError(422, "The push script must be a JSON object.");
  std::lock_guard lock(mutex_);
  if (body.contains("refusals")) {
    if (!body["refusals"].is_array()) throw ApiError(422, "The refusals field must be a list.");
    for (const Json& refusal : body["refusals"]) {
      auto table = textField(refusal, "table_name");
      auto record = textField(refusal, "record_id");
      auto reason = textField(refusal, "reason");
      if (!table || !record || !reason) throw ApiError(422, "Each refusal needs table_name, record_id and reason.");
      int times = refusal.contains("times") && refusal["times"].is_number_integer() ? refusal["times"].get<int>() : 1;
      push_script_.refusals.push_back({*table, *record, *reason, times});
    }
  }
  for (const char* key : {"id_map", "purged_ids"}) {
    if (!body.contains(key)) continue;
    if (!body[key].is_object()) throw ApiError(422, std::string("The ") + key + " field must be an object of tables.");
    Json& target = std::string(key) == "id_map" ? push_script_.id_map : push_script_.purged_ids;
    // Merges table by table: {"products":{"a":"b"}} followed by {"products":{"c":"d"}} keeps both
    // pairs. A repeated key takes the new value, and a null removes the key.
    target.merge_patch(body[key]);
  }
  if (body.contains("sync_commands")) {
    if (!body["sync_commands"].is_array()) throw ApiError(422, "The sync_commands field must be a list.");
    for (const Json& command : body["sync_commands"]) {
      if (!command.is_object() || !command.contains("id") || !command.contains("action"))
        throw ApiError(422, "Each sync command needs an id and an action.");
      push_script_.sync_commands.push_back(command);
    }
  }
  return {{"success", true}};
}

// Stores a broadcast as JSON text. Posting an existing id replaces that row and gives it a new
// seq, which moves it to the end of what announcements lists.
Json Cloud::adminAddBroadcast(const Json& body) {
  if (!body.is_object()) throw ApiError(422, "The broadcast must be a JSON object.");
  std::lock_guard lock(mutex_);
  Json broadcast = body;
  // An empty or non-string id counts as missing and is overwritten, so the get<std::string>()
  // below finds a string.
  if (!textField(broadcast, "id")) broadcast["id"] = newId();
  if (!broadcast.contains("created_at")) broadcast["created_at"] = formatIso(clock_.now());
  auto& insert = db_.prepare("INSERT OR REPLACE INTO broadcasts (id, store_id, body) VALUES (?, ?, ?)");
  insert.bind(1, broadcast["id"].get<std::string>()).bindOptional(2, textField(body, "store_id"));
  insert.bind(3, broadcast.dump()).run();
  return broadcast;
}

// Stores an alert with its account in a column of its own; no account means that it shows for
// every account. Reusing an id replaces the row, which makes it unread again and puts it first in
// the list.
Json Cloud::adminAddAlert(const Json& body) {
  if (!body.is_object()) throw ApiError(422, "The alert must be a JSON object.");
  std::lock_guard lock(mutex_);
  Json alert = body;
  if (!textField(alert, "id")) alert["id"] = newId();
  if (!alert.contains("time")) alert["time"] = formatIso(clock_.now());
  auto account = textField(alert, "account_id");
  alert.erase("account_id");
  // The read state lives in the is_read column, and alerts() puts isRead back from there.
  alert.erase("isRead");
  auto& insert = db_.prepare("INSERT OR REPLACE INTO alerts (id, account_id, body) VALUES (?, ?, ?)");
  insert.bind(1, alert["id"].get<std::string>()).bindOptional(2, account).bind(3, alert.dump()).run();
  return alert;
}

Json Cloud::adminSetSystemConfig(const Json& body) {
  auto key = textField(body, "key");
  if (!key || !body.contains("value")) throw ApiError(422, "The key and value fields are required.");
  std::lock_guard lock(mutex_);
  auto& write = db_.prepare("INSERT OR REPLACE INTO system_configs (key, value) VALUES (?, ?)");
  // Kept as JSON text, so numbers, lists and objects come back from systemConfig with their type.
  // A string is stored with its quotes.
  write.bind(1, *key).bind(2, body["value"].dump()).run();
  return {{"success", true}};
}

// Without a change this just reads the clock. advance_ms adds to the present offset and wins when
// both fields are whole numbers; offset_ms replaces it. With an offset of 5000, advance_ms 1000
// gives 6000, while offset_ms 1000 gives 1000.
Json Cloud::adminClock(const std::optional<Json>& change) {
  std::lock_guard lock(mutex_);
  if (change) {
    if (change->contains("advance_ms") && (*change)["advance_ms"].is_number_integer())
      clock_.setOffset(clock_.offset() + (*change)["advance_ms"].get<int64_t>());
    else if (change->contains("offset_ms") && (*change)["offset_ms"].is_number_integer())
      clock_.setOffset((*change)["offset_ms"].get<int64_t>());
    else
      throw ApiError(422, "Give advance_ms or offset_ms as a whole number.");
    // Written to the meta table so that a restarted server carries on with the same offset.
    saveClock();
  }
  return {{"now", formatIso(clock_.now())}, {"offset_ms", clock_.offset()}, {"last_stamp", formatIso(clock_.last())}};
}

Json Cloud::adminPosts(const std::string& kind) {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  // Ordered by seq, not received_at, because the test clock can be moved back between two posts.
  auto& read = db_.prepare("SELECT body, meta, received_at FROM posts WHERE kind = ? ORDER BY seq");
  read.bind(1, kind);
  while (read.step())
    list.push_back({{"body", Json::parse(read.text(0))}, {"meta", Json::parse(read.text(1))}, {"received_at", read.text(2)}});
  return list;
}

Json Cloud::adminCommandResults() {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  auto& read = db_.prepare(
      "SELECT account_id, device_id, command_id, status, result, received_at FROM command_results ORDER BY received_at");
  // The result column is passed on as text, unlike the bodies in adminPosts and
  // adminDeviceReports, which are parsed back into JSON.
  while (read.step())
    list.push_back({{"account_id", read.text(0)}, {"device_id", read.text(1)}, {"id", read.text(2)},
                    {"status", read.text(3)}, {"result", read.text(4)}, {"received_at", read.text(5)}});
  return list;
}

Json Cloud::adminDeviceReports() {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  auto& read = db_.prepare("SELECT account_id, device_id, kind, body, received_at FROM device_reports ORDER BY seq");
  while (read.step())
    list.push_back({{"account_id", read.text(0)}, {"device_id", read.text(1)}, {"kind", read.text(2)},
                    {"body", Json::parse(read.text(3))}, {"received_at", read.text(4)}});
  return list;
}

Json Cloud::adminRows(const std::string& account_id, const std::string& table) {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  // The id settles the order of rows that share a stamp, so repeated reads list them alike.
  auto& read = db_.prepare(
      std::string("SELECT ") + kRowJson + " FROM records WHERE account_id = ? AND table_name = ? ORDER BY updated_at, id");
  read.bind(1, account_id).bind(2, table);
  while (read.step()) list.push_back(Json::parse(read.text(0)));
  return list;
}

// Digests an account's records so that two states can be compared without listing them. Versions,
// deletion marks and stamps count too, so equal data written at another time gives another hash.
// Sorting by table and id makes the order of writing irrelevant.
Json Cloud::adminDataHash(const std::string& account_id) {
  std::lock_guard lock(mutex_);
  std::string all;
  auto& read = db_.prepare(
      "SELECT table_name, id, store_key, data, version, deleted, updated_at FROM records WHERE account_id = ? "
      "ORDER BY table_name, id");
  read.bind(1, account_id);
  int64_t count = 0;
  while (read.step()) {
    // The separator after a column keeps field borders in the digest: "ab","c" and "a","bc" would
    // otherwise give the same text.
    for (int column = 0; column < 7; ++column) all += read.text(column) + '\x1f';
    all += '\n';
    ++count;
  }
  return {{"hash", sha256Hex(all)}, {"rows", count}};
}

}  // namespace localcloud
