/*
 * Keeps the local cloud's state in one SQLite file and serves its account side: registration,
 * sign-in, bearer tokens, one-time codes, till sessions, notices and the widget's figures.
 * authenticate turns a bearer token into a Caller, which the account-bound methods take; refusals
 * leave as ApiError with an HTTP status. The request methods lock mutex_ themselves, while
 * reachOf, writeRecord, issueToken, userJson and saveClock do not and are called with it held.
 * Tokens and codes are stored as SHA-256 digests, and their expiries are compared with the movable
 * clock_.
 */
#include "cloud_internal.h"

#include "db/schema.h"
#include "util/pin_hash.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace localcloud {

namespace {

// Run at each start, which IF NOT EXISTS makes repeatable; a table that already exists stays as it
// is, so a column added here does not reach an older data file. Synced rows of all business tables
// share records, with the row itself as JSON in data and '' as store_key when there is no store.
// SQLite can use movements_by_batch just for queries that repeat its json_extract expression and
// its table_name condition.
const char* const kCloudSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, name TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cloud_users (
  id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id),
  email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL,
  first_name TEXT, last_name TEXT, username TEXT, phone TEXT, role TEXT NOT NULL,
  store_id TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, account_id TEXT NOT NULL,
  device_id TEXT NOT NULL, device_name TEXT, created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS records (
  account_id TEXT NOT NULL, table_name TEXT NOT NULL, id TEXT NOT NULL,
  store_key TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, version INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL,
  PRIMARY KEY (account_id, table_name, id));
CREATE INDEX IF NOT EXISTS records_by_stamp ON records (account_id, table_name, updated_at, id);
CREATE INDEX IF NOT EXISTS records_by_id ON records (table_name, id);
CREATE INDEX IF NOT EXISTS movements_by_batch ON records (account_id, json_extract(data, '$.stock_batch_id'))
  WHERE table_name = 'stock_movements';
CREATE TABLE IF NOT EXISTS account_tables (account_id TEXT NOT NULL, table_name TEXT NOT NULL,
  PRIMARY KEY (account_id, table_name));
CREATE TABLE IF NOT EXISTS push_outcomes (
  account_id TEXT NOT NULL, device_id TEXT NOT NULL, queue_id INTEGER NOT NULL,
  table_name TEXT NOT NULL, record_id TEXT NOT NULL, created_at TEXT NOT NULL,
  payload_hash TEXT NOT NULL, accepted INTEGER NOT NULL, version INTEGER, reason TEXT,
  PRIMARY KEY (account_id, device_id, queue_id, table_name, record_id, created_at));
CREATE TABLE IF NOT EXISTS device_reports (
  seq INTEGER PRIMARY KEY, account_id TEXT NOT NULL, device_id TEXT NOT NULL, kind TEXT NOT NULL,
  body TEXT NOT NULL, received_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS device_pulls (
  account_id TEXT NOT NULL, store_id TEXT NOT NULL, device_id TEXT NOT NULL, device_label TEXT NOT NULL,
  pulled_at INTEGER NOT NULL, PRIMARY KEY (account_id, store_id, device_id));
CREATE TABLE IF NOT EXISTS command_results (
  account_id TEXT NOT NULL, device_id TEXT NOT NULL, command_id TEXT NOT NULL,
  status TEXT, result TEXT, received_at TEXT NOT NULL,
  PRIMARY KEY (account_id, device_id, command_id));
CREATE TABLE IF NOT EXISTS posts (
  seq INTEGER PRIMARY KEY, kind TEXT NOT NULL, body TEXT NOT NULL, meta TEXT NOT NULL,
  received_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS codes (
  code_hash TEXT PRIMARY KEY, kind TEXT NOT NULL, email TEXT, user_id TEXT,
  session_seconds INTEGER, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS till_sessions (
  id TEXT PRIMARY KEY, admin TEXT NOT NULL, store_id TEXT, device_id TEXT,
  hard_expires_at INTEGER NOT NULL, ended_reason TEXT, ended_at TEXT);
CREATE TABLE IF NOT EXISTS broadcasts (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, store_id TEXT,
  body TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS alerts (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, account_id TEXT,
  body TEXT NOT NULL, is_read INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS system_configs (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

// The business tables of the till's own schema, read once from its CREATE statements, each with
// the columns a row cannot be stored without there: NOT NULL, no default, not the key.
std::map<std::string, std::vector<std::string>> loadSyncedTables() {
  // The statements run in a throwaway in-memory database, so SQLite parses them and can be asked
  // for tables and columns. The cloud's own file is not touched.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  for (const std::string& statement : core::db::schemaStatements())
    sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
  std::map<std::string, std::vector<std::string>> tables;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // Leaves out internal tables and drafts. The bare tables[name] creates an empty entry, so a
    // table without required columns still counts as synced.
    if (name.rfind("_", 0) != 0 && name.rfind("sqlite_", 0) != 0 && name.find("_drafts") == std::string::npos)
      tables[name];
  }
  sqlite3_finalize(stmt);
  // "notnull" is quoted because NOTNULL is also an SQL operator. The table name is bound, so one
  // prepared statement serves the whole loop after a reset.
  sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?) WHERE \"notnull\" = 1 AND dflt_value IS NULL AND pk = 0",
                     -1, &stmt, nullptr);
  for (auto& [table, required] : tables) {
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string column = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // Columns that start with "_" are not demanded of a pushed row.
      if (column.rfind("_", 0) != 0) required.push_back(column);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return tables;
}

// The static is filled on first use, and C++ guarantees that this happens once even when several
// threads arrive together.
const std::map<std::string, std::vector<std::string>>& syncedTables() {
  static const std::map<std::string, std::vector<std::string>> tables = loadSyncedTables();
  return tables;
}

bool looksLikeEmail(const std::string& email) {
  auto at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
         email.find(' ') == std::string::npos && email.back() != '.';
}

// Answers a field's text or refuses with 422. An empty or non-string value is refused like a
// missing one, because textField treats them alike.
std::string requiredText(const Json& body, const char* key, const char* label) {
  auto value = textField(body, key);
  if (!value) throw ApiError(422, std::string("The ") + label + " field is required.");
  return *value;
}

// Answers the fallback for text that is not valid JSON or is nested too deeply, where parseJson
// gives a discarded value.
Json parseOr(const std::string& text, Json fallback) {
  Json parsed = parseJson(text);
  return parsed.is_discarded() ? fallback : parsed;
}

}  // namespace

// The resulting string holds the salt and cost settings along with the hash, so one column is
// enough to verify a password later. It takes noticeable time and memory by design, so callers run
// it before they lock mutex_.
std::string hashPassword(const std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw ApiError(500, "The server ran out of memory while hashing the password.");
  return hash;
}

std::string lowerCase(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of non-ASCII text can have as char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Parses without throwing: bad text gives a discarded value, which callers have to test for. The
// nesting is counted first, so text that is too deep is refused before a value is built, which
// also bounds recursive work such as dump() later on.
Json parseJson(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    // Brackets inside strings do not nest, so "[[" in quotes adds nothing. Tracking the backslash
    // keeps an escaped quote from ending the string early.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Exactly kMaxJsonDepth open levels still pass; one more is refused.
      if (++depth > kMaxJsonDepth) return Json(Json::value_t::discarded);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return Json::parse(text, nullptr, false);
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Gives two characters for each random byte, so randomHex(16) has 32. The buffer has one more for
// the NUL that sodium_bin2hex writes, which is then removed.
std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), bytes);
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), bytes);
  hex.pop_back();
  return hex;
}

std::string randomDigits(size_t count) {
  std::string digits;
  // randombytes_uniform gives the ten digits equal chances, which a plain remainder of a random
  // byte would not. The result stays text, so leading zeros survive.
  for (size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + randombytes_uniform(10));
  return digits;
}

static std::string randomCapitalsAndDigits(size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string code;
  // sizeof counts the literal's closing NUL, hence the - 1: 36 characters to draw from.
  for (size_t i = 0; i < count; ++i) code += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return code;
}

// Reads a non-empty string field. A missing key, another JSON type, an empty string and a body
// that is not an object all give nullopt, so a caller's value_or default covers these cases too.
// Text is not trimmed: a single space counts as a value.
std::optional<std::string> textField(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string value = found->get<std::string>();
  if (value.empty()) return std::nullopt;
  return value;
}

bool isSyncedTable(const std::string& table) { return syncedTables().count(table) > 0; }

// Tells whether a payload could be stored as a new row on a till, meaning that it has a non-null
// value for each required column. Unknown tables and non-objects give false; a table without
// required columns accepts any object.
bool carriesWholeRow(const std::string& table, const Json& payload) {
  auto found = syncedTables().find(table);
  if (found == syncedTables().end() || !payload.is_object()) return false;
  return std::all_of(found->second.begin(), found->second.end(), [&](const std::string& column) {
    auto value = payload.find(column);
    return value != payload.end() && !value->is_null();
  });
}

// Opens or creates the data file and picks up the clock where the last run left it. The schema has
// to come before the read of meta, and a new file starts with both values at 0.
Cloud::Cloud(const std::filesystem::path& data_dir) : db_(data_dir / "local-cloud.sqlite") {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  db_.exec(kCloudSchema);
  auto& read = db_.prepare("SELECT key, value FROM meta WHERE key IN ('last_stamp', 'clock_offset')");
  int64_t last = 0, offset = 0;
  while (read.step()) {
    // Restoring the last stamp lets tick() go on above the stamps of earlier runs, even if the
    // clock now stands lower.
    if (read.text(0) == "last_stamp") last = std::stoll(read.text(1));
    else offset = std::stoll(read.text(1));
  }
  clock_ = ServerClock(last, offset);
}

// Stores the last stamp and the offset together. Code that takes a tick should call this in the
// same transaction as the rows that carry the stamp, as registerAccount does, so a restart cannot
// find rows newer than the saved stamp.
void Cloud::saveClock() {
  auto& write = db_.prepare(
      "INSERT INTO meta (key, value) VALUES ('last_stamp', ?), ('clock_offset', ?) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  write.bind(1, std::to_string(clock_.last())).bind(2, std::to_string(clock_.offset())).run();
}

std::string Cloud::newId() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // Sets the version and variant bits of a random UUID: byte 6 gets a high nibble of 4 (0xab
  // becomes 0x4b) and byte 8 the top bits 10 (0xff becomes 0xbf).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Collects the stores that a caller may work with. A user without a store of their own reaches the
// account's live stores; one with a store reaches just that, and nothing once it is deleted. A
// store counts as deleted by the column or by a deleted_at inside its data.
Cloud::Reach Cloud::reachOf(const Caller& caller) {
  Reach reach;
  reach.account_wide = !caller.user_store_id;
  auto& stores = db_.prepare(
      "SELECT id FROM records WHERE account_id = ? AND table_name = 'stores' AND deleted = 0 "
      "AND json_extract(data, '$.deleted_at') IS NULL");
  stores.bind(1, caller.account_id);
  while (stores.step()) {
    std::string id = stores.text(0);
    // The order of the test matters: user_store_id is dereferenced only when it holds a value.
    if (reach.account_wide || id == *caller.user_store_id) reach.stores.insert(id);
  }
  return reach;
}

// Inserts a record or overwrites the one with the same account, table and id. Version and stamp
// are stored as given, without comparison with the old row, so the caller has to work them out
// first.
void Cloud::writeRecord(const std::string& account_id, const std::string& table, const std::string& id,
                        const std::optional<std::string>& store_id, const std::string& data, int64_t version,
                        bool deleted, const std::string& stamp) {
  auto& write = db_.prepare(
      "INSERT INTO records (account_id, table_name, id, store_key, data, version, deleted, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, table_name, id) DO UPDATE SET "
      "store_key = excluded.store_key, data = excluded.data, version = excluded.version, "
      "deleted = excluded.deleted, updated_at = excluded.updated_at");
  write.bind(1, account_id).bind(2, table).bind(3, id).bind(4, store_id.value_or("")).bind(5, data);
  write.bind(6, version).bind(7, static_cast<int64_t>(deleted ? 1 : 0)).bind(8, stamp).run();
  // Remembers that the account has rows in this table; repeated writes leave the existing entry
  // alone.
  auto& known = db_.prepare("INSERT OR IGNORE INTO account_tables (account_id, table_name) VALUES (?, ?)");
  known.bind(1, account_id).bind(2, table).run();
}

// Creates a token for a user and device. The return value is the one chance to read it, since
// authenticate looks tokens up by digest.
std::string Cloud::issueToken(const std::string& user_id, const std::string& account_id, const std::string& device_id,
                              const std::string& device_name) {
  std::string token = randomHex(32);  // 256 random bits; only its digest is kept
  auto& insert = db_.prepare(
      "INSERT INTO tokens (token_hash, user_id, account_id, device_id, device_name, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, sha256Hex(token)).bind(2, user_id).bind(3, account_id).bind(4, device_id).bind(5, device_name);
  insert.bind(6, formatIso(clock_.now())).bind(7, clock_.now() + kTokenLifetimeMs).run();
  return token;
}

// Builds the user object that sign-in answers share, without the password hash. A user id that no
// longer exists is answered as 401, like an unusable token.
Json Cloud::userJson(const std::string& user_id) {
  auto& read = db_.prepare(
      "SELECT id, account_id, email, first_name, last_name, username, phone, role, store_id FROM cloud_users WHERE id = ?");
  read.bind(1, user_id);
  if (!read.step()) throw ApiError(401, kUnauthenticated);
  std::string first = read.text(3), last = read.text(4);
  // The space goes in when both parts are present: "Ann" and "" give "Ann". With both empty, the
  // email stands in as the name.
  std::string name = first + (first.empty() || last.empty() ? "" : " ") + last;
  Json user = {{"id", read.text(0)},          {"account_id", read.text(1)}, {"email", read.text(2)},
               {"name", name.empty() ? read.text(2) : name},
               {"first_name", read.text(3)},  {"last_name", read.text(4)},  {"username", read.text(5)},
               {"phone", read.text(6)},       {"role", read.text(7)}};
  user["store_id"] = read.isNull(8) ? Json(nullptr) : Json(read.text(8));
  return user;
}

// Creates an account with its administrator, first store and staff row, and signs the
// administrator in. Input checks and hashing come before the lock; the email is looked up under
// it, so two registrations cannot both find the same address free.
Json Cloud::registerAccount(const Json& body, const DeviceHeaders& device) {
  std::string email = lowerCase(requiredText(body, "email", "email"));
  if (!looksLikeEmail(email)) throw ApiError(422, "The email must be a valid email address.");
  std::string password = requiredText(body, "password", "password");
  std::string store_name = textField(body, "store_name").value_or("My Store");
  // The till sends its administrator's PIN hash so a restored till can check it; never the digits.
  Json pin = body.is_object() && body.contains("pin") ? body["pin"] : Json(nullptr);
  if (!pin.is_null() && !(pin.is_string() && core::isBcryptHash(pin.get<std::string>())))
    throw ApiError(422, "The pin must be a bcrypt hash.");
  std::string hash = hashPassword(password);

  std::lock_guard lock(mutex_);
  auto& taken = db_.prepare("SELECT 1 FROM cloud_users WHERE email = ?");
  taken.bind(1, email);
  if (taken.step()) throw ApiError(422, "The email has already been taken.");

  std::string account_id = newId(), user_id = newId(), store_id = newId();
  std::string device_id = textField(body, "device_id").value_or(device.device_id.value_or(""));
  std::string token;
  db_.transaction([&] {
    // One tick serves the whole registration, so the account, user, store and staff row carry the
    // same stamp.
    int64_t stamp_ms = clock_.tick();
    std::string stamp = formatIso(stamp_ms);
    db_.prepare("INSERT INTO accounts (id, name, created_at) VALUES (?, ?, ?)")
        .bind(1, account_id).bind(2, store_name).bind(3, stamp).run();
    // store_id is NULL, which reachOf reads as access to the whole account, including stores added
    // later.
    auto& user = db_.prepare(
        "INSERT INTO cloud_users (id, account_id, email, password_hash, first_name, last_name, username, phone, role, "
        "store_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'admin', NULL, ?)");
    user.bind(1, user_id).bind(2, account_id).bind(3, email).bind(4, hash);
    user.bind(5, textField(body, "first_name").value_or("")).bind(6, textField(body, "last_name").value_or(""));
    user.bind(7, textField(body, "username").value_or(email.substr(0, email.find('@'))));
    user.bind(8, textField(body, "phone").value_or("")).bind(9, stamp).run();
    // The business in the cloud: its first store and its administrator's staff row, which the
    // account's tills pull (the PIN only as the hash the till sent).
    Json store = {{"name", store_name}, {"store_type", textField(body, "store_type").value_or("retail")},
                  {"phone", textField(body, "phone").value_or("")}, {"email", email},
                  {"is_initialized", 1}, {"auto_sync_enabled", 1}, {"auto_sync_interval", 30}, {"created_at", stamp}};
    // A store's own id is also its store_key, so the row is filed under the store it describes.
    writeRecord(account_id, "stores", store_id, store_id, store.dump(), 1, false, stamp);
    Json staff = {{"first_name", textField(body, "first_name").value_or("")},
                  {"last_name", textField(body, "last_name").value_or("")},
                  {"username", textField(body, "username").value_or(email.substr(0, email.find('@')))},
                  {"email", email}, {"role", "admin"}, {"store_id", store_id}, {"is_active", 1}, {"created_at", stamp}};
    if (!pin.is_null()) staff["pin"] = pin;
    // The staff row reuses the cloud user's id, so the same person has one id in the cloud and on
    // the tills.
    writeRecord(account_id, "users", user_id, store_id, staff.dump(), 1, false, stamp);
    token = issueToken(user_id, account_id, device_id, "Client App");
    saveClock();
  });
  Json user = userJson(user_id);
  return {{"message", "Registration successful."}, {"token", token}, {"user", user}, {"store_id", store_id}};
}

// Checks the password between two separate locks: the first copies the hash out, the second issues
// the token. The slow verification in between does not block other requests.
Json Cloud::login(const Json& body, const DeviceHeaders& device) {
  auto email = textField(body, "email");
  auto password = textField(body, "password");
  if (!email || !password) throw ApiError(422, "The email and password fields are required.");
  std::string user_id, account_id, hash;
  {
    std::lock_guard lock(mutex_);
    auto& read = db_.prepare("SELECT id, account_id, password_hash FROM cloud_users WHERE email = ?");
    read.bind(1, lowerCase(*email));
    if (read.step()) {
      user_id = read.text(0);
      account_id = read.text(1);
      hash = read.text(2);
    }
  }
  // An unknown email leaves hash empty and gets the same message as a wrong password.
  if (hash.empty() || crypto_pwhash_str_verify(hash.c_str(), password->c_str(), password->size()) != 0)
    throw ApiError(422, "These credentials do not match our records.");
  std::lock_guard lock(mutex_);
  std::string device_id = textField(body, "device_id").value_or(device.device_id.value_or(""));
  std::string token = issueToken(user_id, account_id, device_id, textField(body, "device_name").value_or("Client App"));
  return {{"token", token}, {"user", userJson(user_id)}};
}

// Finds the caller by the token's digest. The store comes from the user's present row rather than
// from the token, so a changed store applies to tokens already issued. Moving the test clock past
// the expiry makes a token fail.
Caller Cloud::authenticate(const std::string& bearer) {
  if (bearer.empty()) throw ApiError(401, kUnauthenticated);
  std::lock_guard lock(mutex_);
  auto& read = db_.prepare(
      "SELECT t.user_id, t.account_id, t.device_id, u.store_id FROM tokens t JOIN cloud_users u ON u.id = t.user_id "
      "WHERE t.token_hash = ? AND t.revoked = 0 AND t.expires_at > ?");
  read.bind(1, sha256Hex(bearer)).bind(2, clock_.now());
  if (!read.step()) throw ApiError(401, kUnauthenticated);
  return {read.text(0), read.text(1), read.text(2), read.optionalText(3)};
}

Json Cloud::refresh(const std::string& bearer) {
  // authenticate locks mutex_ itself, so it has to run before the lock below is taken.
  Caller caller = authenticate(bearer);
  std::lock_guard lock(mutex_);
  std::string token;
  db_.transaction([&] {
    // Rotation: the old token stops working once its successor exists.
    db_.prepare("UPDATE tokens SET revoked = 1 WHERE token_hash = ?").bind(1, sha256Hex(bearer)).run();
    token = issueToken(caller.user_id, caller.account_id, caller.device_id, "Client App");
  });
  return {{"token", token}, {"expires_at", formatIso(clock_.now() + kTokenLifetimeMs)}};
}

Json Cloud::profile(const Caller& caller) {
  std::lock_guard lock(mutex_);
  return userJson(caller.user_id);
}

// Lists the caller's stores, oldest first. The query covers the account, and the filter by reach
// then drops stores outside the user's own and those with a deleted_at in their data.
Json Cloud::stores(const Caller& caller) {
  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  Json list = Json::array();
  auto& read = db_.prepare(
      std::string("SELECT ") + kRowJson + " FROM records WHERE account_id = ? AND table_name = 'stores' AND deleted = 0 "
      "ORDER BY json_extract(data, '$.created_at'), id");
  read.bind(1, caller.account_id);
  while (read.step()) {
    Json store = Json::parse(read.text(0));
    if (reach.contains(store.value("id", ""))) list.push_back(std::move(store));
  }
  return list;
}

// Trades a hand-off code for a token. Unknown, used and expired codes get the same refusal, and
// the code is marked used in the transaction that issues the token, so it works once.
Json Cloud::consumeHandoff(const Json& body) {
  std::string code = requiredText(body, "code", "code");
  std::lock_guard lock(mutex_);
  auto& read = db_.prepare(
      "SELECT user_id FROM codes WHERE code_hash = ? AND kind = 'handoff' AND used = 0 AND expires_at > ?");
  read.bind(1, sha256Hex(code)).bind(2, clock_.now());
  if (!read.step()) throw ApiError(422, "The sign-in link is invalid or has expired.");
  std::string user_id = read.text(0);
  std::string token;
  db_.transaction([&] {
    db_.prepare("UPDATE codes SET used = 1 WHERE code_hash = ?").bind(1, sha256Hex(code)).run();
    Json user = userJson(user_id);
    token = issueToken(user_id, user["account_id"], "", "Handoff");
  });
  return {{"token", token}, {"user", userJson(user_id)}};
}

// Draws a code that lets a till sign in again as this caller. The store is checked against the
// caller's reach but not saved with the code, which belongs to the user.
Json Cloud::issueRelinkCode(const Caller& caller, const Json& body) {
  auto store_id = textField(body, "store_id");
  if (!store_id) throw ApiError(422, "The store_id field is required.");
  std::lock_guard lock(mutex_);
  if (!reachOf(caller).contains(*store_id)) throw ApiError(403, "This account cannot reach that store.");
  int64_t expires_at = clock_.now() + kRelinkCodeLifetimeMs;
  std::string code;
  // 36^8 codes: a clash with a kept one is rare, and simply drawn again.
  for (int attempt = 0; attempt < 8 && code.empty(); ++attempt) {
    std::string drawn = randomCapitalsAndDigits(8);
    // Used and expired codes count as taken too, because their digests stay in the table and
    // code_hash is its primary key.
    auto& taken = db_.prepare("SELECT 1 FROM codes WHERE code_hash = ?");
    taken.bind(1, sha256Hex(drawn));
    if (!taken.step()) code = drawn;
  }
  if (code.empty()) throw ApiError(500, "No free re-link code could be drawn. Try again.");
  auto& insert = db_.prepare("INSERT INTO codes (code_hash, kind, user_id, expires_at) VALUES (?, 'relink', ?, ?)");
  insert.bind(1, sha256Hex(code)).bind(2, caller.user_id).bind(3, expires_at).run();
  return {{"code", code}, {"expires_at", formatIso(expires_at)}};
}

// Works like consumeHandoff, but ties the new token to the device id from the request headers, or
// to '' when there is none.
Json Cloud::consumeRelinkCode(const Json& body, const DeviceHeaders& device) {
  const char* refusal = "Invalid or expired code.";
  auto code = textField(body, "code");
  if (!code) throw ApiError(422, refusal);
  std::lock_guard lock(mutex_);
  auto& read = db_.prepare("SELECT user_id FROM codes WHERE code_hash = ? AND kind = 'relink' AND used = 0 AND expires_at > ?");
  read.bind(1, sha256Hex(*code)).bind(2, clock_.now());
  if (!read.step()) throw ApiError(422, refusal);
  std::string user_id = read.text(0);
  std::string token;
  db_.transaction([&] {
    db_.prepare("UPDATE codes SET used = 1 WHERE code_hash = ?").bind(1, sha256Hex(*code)).run();
    Json user = userJson(user_id);
    token = issueToken(user_id, user["account_id"], device.device_id.value_or(""), "Re-linked till");
  });
  return {{"token", token}, {"user", userJson(user_id)}};
}

// Opens a support session on a till. The code has to be used with the email it was issued for, in
// either letter case, and all refusals read alike.
Json Cloud::startTillSession(const Json& body) {
  auto email = textField(body, "email");
  auto code = textField(body, "code");
  const char* refusal = "The access code is not valid.";
  if (!email || !code) throw ApiError(422, refusal);
  std::lock_guard lock(mutex_);
  auto& read = db_.prepare(
      "SELECT session_seconds, user_id FROM codes WHERE code_hash = ? AND kind = 'access' AND used = 0 "
      "AND expires_at > ? AND email = ?");
  read.bind(1, sha256Hex(*code)).bind(2, clock_.now()).bind(3, lowerCase(*email));
  if (!read.step()) throw ApiError(422, refusal);
  int64_t seconds = read.integer(0);
  std::optional<std::string> user_id = read.optionalText(1);
  // Without a cloud user the id comes from the email's digest, so the same address gets the same
  // id in each session.
  Json admin = {{"id", user_id.value_or("support-" + sha256Hex(lowerCase(*email)).substr(0, 12))},
                {"email", lowerCase(*email)}, {"name", "Support"}};
  std::string session_id = newId();
  db_.transaction([&] {
    db_.prepare("UPDATE codes SET used = 1 WHERE code_hash = ?").bind(1, sha256Hex(*code)).run();
    auto& insert = db_.prepare(
        "INSERT INTO till_sessions (id, admin, store_id, device_id, hard_expires_at) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, session_id).bind(2, admin.dump()).bindOptional(3, textField(body, "store_id"));
    // The end is fixed here from the code's session length: 3600 seconds become 3,600,000 ms after
    // now. Later time checks do not extend it.
    insert.bindOptional(4, textField(body, "device_id")).bind(5, clock_.now() + seconds * 1000).run();
  });
  return {{"admin", admin}, {"session_id", session_id}, {"expires_in", seconds}};
}

// Confirms that a session is still running and gives the till the server's time. Ended, expired
// and unknown sessions all answer 404.
Json Cloud::tillSessionTime(const Json& body) {
  std::string id = requiredText(body, "session_id", "session id");
  std::lock_guard lock(mutex_);
  auto& read = db_.prepare("SELECT 1 FROM till_sessions WHERE id = ? AND ended_at IS NULL AND hard_expires_at > ?");
  read.bind(1, id).bind(2, clock_.now());
  if (!read.step()) throw ApiError(404, "The session is no longer active.");
  return {{"timestamp", formatIso(clock_.now())}};
}

Json Cloud::endTillSession(const Json& body) {
  std::string id = requiredText(body, "session_id", "session id");
  std::lock_guard lock(mutex_);
  // The ended_at condition keeps the first reason and time: ending a session again changes nothing
  // and still answers success.
  auto& end = db_.prepare("UPDATE till_sessions SET ended_reason = ?, ended_at = ? WHERE id = ? AND ended_at IS NULL");
  end.bind(1, textField(body, "reason").value_or("signed_out")).bind(2, formatIso(clock_.now())).bind(3, id).run();
  return {{"success", true}};
}

Json Cloud::systemConfig(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& read = db_.prepare("SELECT value FROM system_configs WHERE key = ?");
  read.bind(1, key);
  // A key the cloud does not hold is absent, not a failure: the tills ask for optional ones.
  if (!read.step()) return {{"data", nullptr}};
  // Stored text that does not parse is answered as null, the same as an absent key.
  return {{"data", parseOr(read.text(0), nullptr)}};
}

Json Cloud::announcements(const Caller&, const std::optional<std::string>& store_id) {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  auto& read = db_.prepare("SELECT body FROM broadcasts WHERE store_id IS NULL OR store_id = ? ORDER BY seq");
  // Without a store the bound '' matches no stored store id, since adminAddBroadcast saves an
  // empty one as NULL; just the general broadcasts are left.
  read.bind(1, store_id.value_or(""));
  while (read.step()) list.push_back(Json::parse(read.text(0)));
  return {{"success", true}, {"data", list}};
}

// Lists the account's own alerts and the general ones, newest first, and adds isRead from its
// column, as the stored body does not carry it.
Json Cloud::alerts(const Caller& caller) {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  auto& read = db_.prepare("SELECT body, is_read FROM alerts WHERE account_id IS NULL OR account_id = ? ORDER BY seq DESC");
  read.bind(1, caller.account_id);
  while (read.step()) {
    Json alert = Json::parse(read.text(0));
    alert["isRead"] = read.integer(1) != 0;
    list.push_back(std::move(alert));
  }
  return list;
}

Json Cloud::markAlertRead(const Caller& caller, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto& mark = db_.prepare("UPDATE alerts SET is_read = 1 WHERE id = ? AND (account_id IS NULL OR account_id = ?)");
  mark.bind(1, id).bind(2, caller.account_id).run();
  // An alert of another account fails the WHERE clause and answers 404 like an unknown id. Marking
  // a read alert again still counts as a change and succeeds.
  if (db_.changes() == 0) throw ApiError(404, "No such alert.");
  return {{"success", true}};
}

// Keeps a posted body and its meta as JSON text under a kind, for adminPosts to read back.
Json Cloud::recordPost(const std::string& kind, const Json& body, const Json& meta) {
  std::lock_guard lock(mutex_);
  auto& insert = db_.prepare("INSERT INTO posts (kind, body, meta, received_at) VALUES (?, ?, ?, ?)");
  insert.bind(1, kind).bind(2, body.dump()).bind(3, meta.dump()).bind(4, formatIso(clock_.now())).run();
  return {{"success", true}};
}

// Works out today's sales, low stock and soon-expiring batches for each store within the caller's
// reach, and sums them for the fleet. Days are UTC days of the movable clock.
Json Cloud::widgetSnapshot(const Caller& caller) {
  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  std::string today = formatIso(clock_.now()).substr(0, 10);
  // 30 days on: 2024-05-01 gives 2024-05-31, and BETWEEN includes both ends. The LL matters,
  // because 2,592,000,000 ms does not fit a 32-bit int.
  std::string horizon = formatIso(clock_.now() + 30LL * 24 * 3600 * 1000).substr(0, 10);
  auto formatted = [](double amount) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", amount);
    std::string text = buffer;
    auto dot = text.find('.');
    // Inserts commas from the right, starting three digits before the point: "1234567.50" becomes
    // "1234,567.50" and then "1,234,567.50". The bound of 1 for negative amounts keeps "-123.00"
    // from becoming "-,123.00".
    for (int i = static_cast<int>(dot) - 3; i > (text[0] == '-' ? 1 : 0); i -= 3) text.insert(i, ",");
    return text;
  };
  Json stores = Json::array();
  double fleet_sales = 0;
  int64_t fleet_low = 0, fleet_expiring = 0;
  for (const std::string& store_id : reach.stores) {
    auto& name = db_.prepare("SELECT json_extract(data, '$.name') FROM records WHERE account_id = ? AND table_name = 'stores' AND id = ?");
    name.bind(1, caller.account_id).bind(2, store_id);
    std::string store_name = name.step() ? name.text(0) : "";
    // The first ten characters hold the date in both "2024-03-01 10:00:00" and
    // "2024-03-01T10:00:00.000Z", so both forms compare with today.
    auto& sales = db_.prepare(
        "SELECT COALESCE(SUM(json_extract(data, '$.total_amount')), 0) FROM records WHERE account_id = ? "
        "AND table_name = 'sales' AND store_key = ? AND deleted = 0 AND substr(json_extract(data, '$.created_at'), 1, 10) = ?");
    sales.bind(1, caller.account_id).bind(2, store_id).bind(3, today);
    double sold = sales.step() ? sales.real(0) : 0;
    // A product is low when the quantities of its live batches add up to its reorder level or
    // less. No batches count as 0 and a missing level as 10, so a product with neither is low. The
    // account is needed twice, hence the numbered parameters.
    auto& low = db_.prepare(
        "SELECT COUNT(*) FROM records p WHERE p.account_id = ?1 AND p.table_name = 'products' AND p.store_key = ?2 "
        "AND p.deleted = 0 AND COALESCE((SELECT SUM(json_extract(b.data, '$.quantity')) FROM records b "
        "WHERE b.account_id = ?1 AND b.table_name = 'stock_batches' AND b.deleted = 0 "
        "AND json_extract(b.data, '$.product_id') = p.id), 0) <= COALESCE(json_extract(p.data, '$.reorder_level'), 10)");
    low.bind(1, caller.account_id).bind(2, store_id);
    int64_t low_count = low.step() ? low.integer(0) : 0;
    // Batches that are sold out, already past their date or without an expiry date are not
    // counted.
    auto& expiring = db_.prepare(
        "SELECT COUNT(*) FROM records WHERE account_id = ? AND table_name = 'stock_batches' AND store_key = ? "
        "AND deleted = 0 AND json_extract(data, '$.quantity') > 0 AND substr(json_extract(data, '$.expiry_date'), 1, 10) "
        "BETWEEN ? AND ?");
    expiring.bind(1, caller.account_id).bind(2, store_id).bind(3, today).bind(4, horizon);
    int64_t expiring_count = expiring.step() ? expiring.integer(0) : 0;
    // Adds the unrounded amount, so the fleet total does not collect the rounding of the formatted
    // store figures.
    fleet_sales += sold;
    fleet_low += low_count;
    fleet_expiring += expiring_count;
    stores.push_back({{"id", store_id}, {"name", store_name}, {"today_sales_formatted", formatted(sold)},
                      {"low_stock_alerts", low_count}, {"expiring_items", expiring_count}});
  }
  return {{"fleet",
           {{"today_sales_formatted", formatted(fleet_sales)}, {"low_stock_alerts", fleet_low},
            {"expiring_items", fleet_expiring}}},
          {"stores", stores}};
}

}  // namespace localcloud
