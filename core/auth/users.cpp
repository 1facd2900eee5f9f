/*
 * Looks up, creates and updates rows of the users table for sign-in, and decides which roles count
 * as administrators. Reads go straight through context.db() and come back as JSON rows, while
 * changes go through db::insert and db::update. The system_configs row under
 * db::kDeviceHeldUserKey ties lookup and creation together: once it exists, the built-in
 * administrator is dropped from default searches and can no longer be created.
 */
#include "users.h"

#include "../db/database.h"
#include "../db/migrations.h"
#include "../db/writes.h"
#include "../util/errors.h"
#include "../util/js_json.h"
#include "permissions.h"

#include <cmath>

namespace core::auth {

namespace {

// The list includes pin, so each candidate row carries its stored hash back to the caller.
constexpr const char* kCandidateColumns =
    "id, first_name, last_name, username, email, pin, role, store_id, permission_group_id, is_active, auto_lock_duration";

}  // namespace

std::string normaliseIdentifier(const std::string& identifier) { return db::normaliseName(identifier); }

// The row's presence is the whole answer; its value is not read.
bool deviceHeldAnotherUser(CallContext& context) {
  return !context.db().query("SELECT 1 FROM system_configs WHERE key = ?", Json::array({db::kDeviceHeldUserKey})).empty();
}

Json findUsersByIdentifier(CallContext& context, const std::string& identifier, bool include_default_admin) {
  std::string column = identifier.find('@') != std::string::npos ? "email" : "username";
  std::string sql = std::string("SELECT ") + kCandidateColumns + " FROM users WHERE is_active = 1 AND "
                    "(_deleted = 0 OR _deleted IS NULL) AND lower(" + column + ") = lower(?)";
  // The marker is looked up only when the caller has not asked for the built-in administrator.
  if (!include_default_admin && deviceHeldAnotherUser(context)) sql += " AND id != 'default-admin'";
  // Several users may match, and the id breaks ties in created_at so that their order stays the
  // same between calls.
  return context.db().query(sql + " ORDER BY created_at, id", Json::array({identifier}));
}

void createDefaultAdmin(CallContext& context, const Json& user) {
  // The second test ignores is_active and id, so a deactivated user, or the built-in administrator
  // itself while live, also blocks creation.
  if (deviceHeldAnotherUser(context) ||
      !context.db().query("SELECT 1 FROM users WHERE _deleted = 0 LIMIT 1").empty())
    throw DomainError("DEFAULT_ADMIN_BLOCKED",
                      "The built-in administrator can only sign in on a device that has never held another user.");
  // The built-in identity is fixed; only its PIN hash comes from the caller.
  Json pin = user.is_object() && user.contains("pin") ? user["pin"] : Json(nullptr);
  // A missing pin, or a user that is not an object, has become null by now and stops here before
  // anything is written.
  if (!pin.is_string()) throw DomainError("PIN_NOT_HASHED", "The PIN was not saved because it was not hashed. Nothing was changed.");
  Json row{{"first_name", "Default"}, {"last_name", "Admin"}, {"username", "admin"}, {"pin", pin},
           {"role", "admin"},         {"store_id", nullptr},  {"is_active", 1}};
  db::WriteOptions options;
  options.action = "CREATE_DEFAULT_ADMIN";
  // A built-in administrator deleted earlier comes back under its own id.
  if (!context.db().query("SELECT 1 FROM users WHERE id = ?", Json::array({kDefaultAdminId})).empty()) {
    // Without this reset the revived row would stay deleted and findUsersByIdentifier would keep
    // skipping it.
    row["_deleted"] = 0;
    db::update(context, "users", kDefaultAdminId, row, options);
    return;
  }
  row["id"] = kDefaultAdminId;
  db::insert(context, "users", row, options);
}

Json getUserPin(CallContext& context, const std::string& id) {
  Json rows = context.db().query("SELECT pin FROM users WHERE id = ?", Json::array({id}));
  // Null means either an unknown id or a user with no PIN stored.
  return rows.empty() ? Json(nullptr) : rows[0]["pin"];
}

void updateUserPin(CallContext& context, const std::string& id, const Json& pin) {
  db::update(context, "users", id, Json{{"pin", pin}});
}

bool migrateLegacyPinToHash(CallContext& context, const std::string& id, const Json& pin) {
  try {
    // Thrown inside the try, so a null hash ends like a refused write: logged, answered with
    // false, and the stored PIN untouched.
    if (pin.is_null()) throw DomainError("PIN_NOT_HASHED", "No PIN hash was given.");
    updateUserPin(context, id, pin);
    return true;
  } catch (const DomainError& error) {
    // Other exception types are not caught and reach the caller.
    context.log("error", std::string("Failed to upgrade stored PIN to a hash: ") + error.what());
    return false;
  }
}

Json getUserAutoLockDuration(CallContext& context, const std::string& id) {
  Json rows = context.db().query("SELECT auto_lock_duration FROM users WHERE id = ?", Json::array({id}));
  return rows.empty() ? Json(nullptr) : rows[0]["auto_lock_duration"];
}

// Validation comes before the write: 0 and 15 are stored, while -1, 2.5, NaN and infinity throw.
void updateUserAutoLockDuration(CallContext& context, const std::string& id, double minutes) {
  // Whole minutes, 0 meaning never.
  if (!std::isfinite(minutes) || minutes < 0 || std::floor(minutes) != minutes ||
      minutes > static_cast<double>(db::kLargestExactWholeNumber))
    throw DomainError("INVALID_ARGUMENT", "The auto-lock time must be a whole number of minutes, 0 (off) or more; " +
                                              jsNumber(minutes) + " cannot be saved.");
  db::update(context, "users", id, Json{{"auto_lock_duration", minutes}});
}

int64_t getStaffCount(CallContext& context) {
  // count(*) without grouping yields one row even for no matches, so [0] exists. NULL roles need
  // their own test because NULL != 'store_owner' is not true in SQL and would drop those users.
  return context.db()
      .query("SELECT count(*) AS n FROM users WHERE _deleted = 0 AND is_active = 1 AND id != 'default-admin' "
             "AND (role IS NULL OR role != 'store_owner')")[0]["n"]
      .get<int64_t>();
}

bool checkIsAdmin(const std::string& role) {
  std::string normalised = normaliseRole(role);
  return normalised == "admin" || normalised == "manager" || normalised == "store_owner" || normalised == "super_admin";
}

// Stricter than checkIsAdmin: a manager passes there but not here.
bool checkCanFactoryReset(const std::string& role) {
  std::string normalised = normaliseRole(role);
  return normalised == "admin" || normalised == "store_owner" || normalised == "super_admin";
}

}  // namespace core::auth
