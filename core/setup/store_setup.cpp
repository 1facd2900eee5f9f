/*
 * Writes the first store and its administrator, either from a cloud account or locally on the
 * device. Both paths run every check before the first write, so a refusal leaves the tables as
 * they were. Cloud rows arrive with their ids and are stored as synced; local rows are stored as
 * unsynced and also appended to the sync queue. The payload builders supply the row and the queue
 * entry alike, which keeps the two equal.
 */
#include "store_setup.h"

#include "../db/sync_queue.h"
#include "../util/errors.h"
#include "../util/pin_hash.h"

namespace core::setup {

namespace {

void requireName(const std::string& name, const char* what) {
  if (name.empty()) throw DomainError("INVALID_ARGUMENT", std::string("The ") + what + " needs a name. Nothing was saved.");
}

// The PIN must already be a bcrypt hash when it gets here; nothing in this flow hashes it, so a
// plain one is refused rather than stored.
void checkAdmin(const AdminFields& admin) {
  if (admin.username.empty()) throw DomainError("INVALID_ARGUMENT", "The administrator needs a username. Nothing was saved.");
  if (!isBcryptHash(admin.pin))
    throw DomainError("PIN_NOT_HASHED", "The administrator's PIN was not saved because it was not hashed. Nothing was saved.");
}

// Counts soft-deleted rows too, since `_deleted` isn't tested. `table` is joined into the SQL
// unquoted, so pass only fixed names.
bool rowExists(CallContext& context, const char* table, const std::string& id) {
  return !context.db().query(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", Json::array({id})).empty();
}

// `_synced` is left out because it is the device's own bookkeeping: `insertStore` takes it
// separately and the queued payload goes without it.
Json storeInsertPayload(const std::string& id, const std::string& name, const std::string& now) {
  return Json{{"id", id},          {"name", name},           {"is_initialized", 1},   {"created_at", now},
              {"updated_at", now}, {"auto_sync_enabled", 1}, {"auto_sync_interval", 30}};
}

// The role is fixed to admin and the user starts active, whatever the caller sent. `pin` holds the
// hash, and it travels in the queued payload too.
Json userInsertPayload(const std::string& id, const AdminFields& admin, const std::string& store_id, const std::string& now) {
  return Json{{"id", id},
              {"first_name", admin.first_name},
              {"last_name", admin.last_name},
              {"username", admin.username},
              {"email", admin.email},
              {"pin", admin.pin},
              {"role", "admin"},
              {"store_id", store_id},
              {"is_active", 1},
              {"created_at", now},
              {"updated_at", now}};
}

// The values follow the column list by position, so a new column needs its place in the list, the
// placeholders and the array, as well as in the payload.
void insertStore(CallContext& context, const Json& payload, int synced) {
  context.db().execute(
      "INSERT INTO stores (id, name, is_initialized, created_at, updated_at, auto_sync_enabled, auto_sync_interval, _synced) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      Json::array({payload["id"], payload["name"], payload["is_initialized"], payload["created_at"], payload["updated_at"],
                   payload["auto_sync_enabled"], payload["auto_sync_interval"], synced}));
}

void insertUser(CallContext& context, const Json& payload, int synced) {
  context.db().execute(
      "INSERT INTO users (id, first_name, last_name, username, email, pin, role, store_id, is_active, created_at, "
      "updated_at, _synced) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      Json::array({payload["id"], payload["first_name"], payload["last_name"], payload["username"], payload["email"],
                   payload["pin"], payload["role"], payload["store_id"], payload["is_active"], payload["created_at"],
                   payload["updated_at"], synced}));
}

}  // namespace

SetupRows writeNewBusinessSetup(CallContext& context, const StoreFields& store, const AdminFields& admin) {
  // Here the ids come from the cloud and are required; none is generated, so the local rows keep
  // the same identity.
  if (!store.id || store.id->empty()) throw DomainError("INVALID_ARGUMENT", "The cloud store has no id. Nothing was saved.");
  if (!admin.id || admin.id->empty()) throw DomainError("INVALID_ARGUMENT", "The cloud account has no id. Nothing was saved.");
  requireName(store.name, "store");
  checkAdmin(admin);
  if (rowExists(context, "stores", *store.id))
    throw DomainError("ALREADY_EXISTS", "This device already holds a store with that id. Nothing was saved.");
  if (rowExists(context, "users", *admin.id))
    throw DomainError("ALREADY_EXISTS", "This device already holds a user with that id. Nothing was saved.");

  const std::string now = context.nowIso();
  // Marked synced and not queued, so this path leaves the sync queue alone.
  insertStore(context, storeInsertPayload(*store.id, store.name, now), 1);
  insertUser(context, userInsertPayload(*admin.id, admin, *store.id, now), 1);
  context.touch("stores");
  context.touch("users");
  return {*store.id, *admin.id};
}

SetupRows writeLocalMasterSetup(CallContext& context, const StoreFields& store, const AdminFields& admin) {
  requireName(store.name, "shop");
  checkAdmin(admin);
  // Unlike `rowExists`, this ignores a soft-deleted shop, so one removed since it was chosen is
  // refused instead of updated.
  if (store.id && context.db()
                      .query("SELECT 1 FROM stores WHERE id = ? AND (_deleted = 0 OR _deleted IS NULL)", Json::array({*store.id}))
                      .empty())
    throw DomainError("NOT_FOUND", "The chosen shop is no longer on this device. Nothing was saved.");

  // One timestamp serves the rows and the queue entries, so they agree exactly.
  const std::string now = context.nowIso();
  const std::string store_id = store.id ? *store.id : generateId(context.random());
  // The administrator always gets a new id; an id in `admin` is not used on this path.
  const std::string user_id = generateId(context.random());

  if (store.id) {
    context.db().execute("UPDATE stores SET name = ?, is_initialized = 1, updated_at = ?, _synced = 0 WHERE id = ?",
                         Json::array({store.name, now, store_id}));
    // Queues only the columns the update changed, so the shop's other settings are not part of the
    // entry.
    db::appendToSyncQueue(context, "stores", store_id, "UPDATE",
                          Json{{"id", store_id}, {"name", store.name}, {"is_initialized", 1}, {"updated_at", now}}, now);
  } else {
    Json payload = storeInsertPayload(store_id, store.name, now);
    insertStore(context, payload, 0);
    db::appendToSyncQueue(context, "stores", store_id, "INSERT", payload, now);
  }
  // The user comes after the shop, in the table and in the queue, because its `store_id` refers to
  // that shop.
  Json user = userInsertPayload(user_id, admin, store_id, now);
  insertUser(context, user, 0);
  db::appendToSyncQueue(context, "users", user_id, "INSERT", user, now);

  context.touch("stores");
  context.touch("users");
  context.touch("_sync_queue");
  return {store_id, user_id};
}

}  // namespace core::setup
