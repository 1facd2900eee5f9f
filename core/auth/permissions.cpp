/*
 * Works out which permission keys a user holds, what they may grant, and keeps each store's groups
 * in line with the catalogue. The checks are pure functions over JSON and key lists:
 * heldPermissions() decides the keys, and hasPermission() builds on it. The database half seeds
 * the built-in groups, merges in later additions and reads groups back. Its
 * getUserPermissionGroup() returns the shape that heldPermissions() expects as its group. Seeding
 * must come before upgrading, because it stamps the version that the upgrade compares.
 */
#include "permissions.h"

#include "../db/writes.h"
#include "../util/js_json.h"
#include "../util/utf16.h"
#include "catalog.h"

#include <algorithm>
#include <set>

namespace core::auth {

namespace {

std::string textField(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool contains(const std::vector<std::string>& list, const std::string& key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

const std::vector<std::string>& roleDefaults(const std::string& role) {
  // A static empty list lets the function return a reference that stays valid for an unknown role.
  static const std::vector<std::string> none;
  const auto& defaults = permissionCatalog().role_defaults;
  auto it = defaults.find(role);
  return it == defaults.end() ? none : it->second;
}

std::vector<std::string> permissionsOfGroup(const Json& group) {
  if (!group.is_object() || !group.contains("permissions") || !group["permissions"].is_array()) return {};
  std::vector<std::string> keys;
  for (const Json& key : group["permissions"])
    if (key.is_string()) keys.push_back(key.get<std::string>());
  return keys;
}

}  // namespace

// "Store_Owner " becomes "store_owner", but "Store Owner" becomes "storeowner", which is a
// different role to the checks below. Working on plain ASCII ranges keeps the result independent
// of the locale.
std::string normaliseRole(const std::string& role) {
  std::string out;
  for (char c : role) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || lower == '_') out.push_back(lower);
  }
  return out;
}

bool isAllPowerfulRole(const std::string& role) {
  std::string normalised = normaliseRole(role);
  return normalised == "store_owner" || normalised == "super_admin";
}

HeldPermissions heldPermissions(const Json& user, const Json& group, bool group_known) {
  HeldPermissions held;
  std::string role = normaliseRole(textField(user, "role"));
  if (!user.is_object() || role.empty()) return held;
  if (isAllPowerfulRole(role)) {
    held.every_key = true;
    // The list is filled as well as the flag, so code that only reads keys still sees the whole
    // catalogue.
    held.keys = permissionCatalog().keys;
    return held;
  }
  if (!group_known) return held;
  // A group counts only when it was loaded for this user.
  std::string group_user = textField(group, "userId");
  std::string user_id = textField(user, "id");
  // Only two non-empty ids that differ rule a group out. A group for "u2" given with user "u1" is
  // ignored and the role defaults apply, while a group without a userId counts.
  bool group_counts = group.is_object() && (group_user.empty() || user_id.empty() || group_user == user_id);
  // A group that counts replaces the role defaults completely, even when its list is empty.
  held.keys = group_counts ? permissionsOfGroup(group) : roleDefaults(role);
  return held;
}

bool hasPermission(const Json& user, const Json& group, const std::vector<std::string>& keys, bool all) {
  HeldPermissions held = heldPermissions(user, group);
  // Comes before the list is searched, so these roles pass even for a key the catalogue does not
  // contain.
  if (held.every_key) return true;
  auto holds = [&](const std::string& key) { return contains(held.keys, key); };
  // For an empty key list, "all" is true and "any" is false.
  return all ? std::all_of(keys.begin(), keys.end(), holds) : std::any_of(keys.begin(), keys.end(), holds);
}

GrantScope buildGrantScope(const std::string& role, const std::vector<std::string>& own_permissions) {
  GrantScope scope{false, own_permissions};
  std::string normalised = normaliseRole(role);
  if (isAllPowerfulRole(normalised)) scope.unrestricted = true;
  // An administrator whose group was narrowed grants only what the group still holds.
  if (normalised == "admin") {
    const auto& keys = permissionCatalog().keys;
    // Compares against the whole catalogue, so a key added in a newer version also makes an admin
    // restricted until their own list includes it.
    scope.unrestricted = std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return contains(own_permissions, key); });
  }
  return scope;
}

bool canGrantPermission(const GrantScope& scope, const std::string& key) {
  return scope.unrestricted || contains(scope.own_permissions, key);
}

bool isGroupEditable(const GrantScope& scope, const std::vector<std::string>& group_permissions) {
  if (scope.unrestricted) return true;
  // One key outside the scope blocks the whole group, so nobody edits a group that holds more than
  // they do. An empty group passes.
  return std::all_of(group_permissions.begin(), group_permissions.end(),
                     [&](const std::string& key) { return contains(scope.own_permissions, key); });
}

std::string defaultPermissionGroupId(const std::string& store_id, const std::string& role) {
  std::vector<uint16_t> units = utf16Units("permission-group-default:" + store_id + ":" + role);
  std::string h[4];
  const uint32_t offsets[4] = {0x811c9dc5u, 0x9e3779b9u, 0x85ebca6bu, 0xc2b2ae35u};
  // Hashes the same text four times from different starting values, with uint32_t arithmetic
  // wrapping by design. The id depends on nothing but store and role, so changing the text, a
  // constant or the UTF-16 units would stop new ids from matching the groups already stored.
  for (int k = 0; k < 4; ++k) {
    uint32_t hash = offsets[k];
    for (uint16_t unit : units) {
      hash ^= unit;
      hash *= 16777619u;
    }
    h[k] = hex8(hash);
  }
  // Lays the digits out as a version 4 UUID, 8-4-4-4-12. The first digit of h[2] is squeezed into
  // 8 to b: an "e" is 14, 14 & 3 is 2, and 2 | 8 is 10, giving "a". The fifth digit of h[1] is
  // skipped in favour of the fixed 4.
  int variant = std::stoi(h[2].substr(0, 1), nullptr, 16);
  const char* digits = "0123456789abcdef";
  return h[0] + "-" + h[1].substr(0, 4) + "-4" + h[1].substr(5, 3) + "-" + digits[(variant & 3) | 8] + h[2].substr(1, 3) +
         "-" + h[3] + h[2].substr(4, 4);
}

std::optional<std::vector<std::string>> parsePermissionList(const Json& column) {
  Json parsed = column.is_string() ? Json::parse(column.get<std::string>(), nullptr, /*allow_exceptions=*/false) : column;
  // An empty optional means unreadable, which is not the same as an empty list: upgradeGroups()
  // leaves such a group alone, while the read functions show it with no keys.
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::string> keys;
  for (const Json& key : parsed)
    if (key.is_string()) keys.push_back(key.get<std::string>());
  return keys;
}

namespace {

Json keysJson(const std::vector<std::string>& keys) {
  Json list = Json::array();
  for (const auto& key : keys) list.push_back(key);
  return list;
}

void seedBuiltInGroups(CallContext& context, const std::string& store_id) {
  auto& database = context.db();
  const auto& catalog = permissionCatalog();
  // Each role ends in one of three ways: its group is created, its default group already exists,
  // or the role is skipped. Only the first two go on to assign users.
  for (const std::string& role : catalog.staff_roles) {
    std::string id = defaultPermissionGroupId(store_id, role);
    bool has_live_group = !database.query(
        "SELECT 1 FROM permission_groups WHERE store_id = ? AND based_on_role = ? AND _deleted = 0 LIMIT 1",
        Json::array({store_id, role})).empty();
    if (!has_live_group) {
      // A deleted built-in group keeps its id; its role is left for an admin to set up again.
      if (!database.query("SELECT 1 FROM permission_groups WHERE id = ?", Json::array({id})).empty()) continue;
      // The at() lookups throw for a staff role without a name or default keys, so the catalogue
      // must define both for each staff role.
      db::insert(context, "permission_groups",
                 Json{{"id", id},
                      {"store_id", store_id},
                      {"name", catalog.built_in_group_names.at(role)},
                      {"based_on_role", role},
                      {"is_default", 1},
                      {"permissions", toJsJson(keysJson(catalog.role_defaults.at(role)))}},
                 db::WriteOptions{store_id, std::nullopt, std::nullopt, Json::object()});
    } else if (database.query("SELECT 1 FROM permission_groups WHERE id = ? AND _deleted = 0", Json::array({id})).empty()) {
      continue;  // another live group stands for this role: nobody is pointed at a group that is not there
    }
    // Only users without a group are assigned, so a choice already made is kept.
    Json users = database.query(
        "SELECT id FROM users WHERE store_id = ? AND _deleted = 0 AND lower(role) = ? "
        "AND (permission_group_id IS NULL OR permission_group_id = '') ORDER BY id",
        Json::array({store_id, role}));
    for (const Json& user : users)
      db::update(context, "users", user["id"].get<std::string>(), Json{{"permission_group_id", id}});
  }
  // Stamped last, so a run that fails earlier is repeated and finds the groups it already made by
  // their ids. Writing the current version too spares a freshly seeded store the upgrade.
  db::update(context, "stores", store_id,
             Json{{"permission_groups_seeded_at", context.nowIso()}, {"permission_catalog_version", catalog.version}});
}

void upgradeGroups(CallContext& context, const std::string& store_id, int stored_version) {
  auto& database = context.db();
  const auto& catalog = permissionCatalog();
  Json groups = database.query(
      "SELECT id, based_on_role, is_default, permissions FROM permission_groups WHERE store_id = ? AND _deleted = 0 ORDER BY id",
      Json::array({store_id}));
  for (const Json& group : groups) {
    auto current = parsePermissionList(group["permissions"]);
    if (!current) continue;  // a list nobody can read is left for an admin to repair
    bool built_in = group["is_default"].is_number() && group["is_default"].get<double>() == 1;
    std::string role = group["based_on_role"].is_string() ? group["based_on_role"].get<std::string>() : "";
    std::vector<std::string> merged = *current;
    auto add = [&](const std::vector<std::string>& keys) {
      for (const auto& key : keys)
        if (!contains(merged, key)) merged.push_back(key);
    };
    // A store at version 2 with a catalogue at 4 gets the additions of 3 and 4 only. Older
    // additions are not applied again, so a key an admin has since removed stays removed.
    for (int version = stored_version + 1; version <= catalog.version; ++version) {
      if (built_in) {
        auto by_version = catalog.default_group_additions.find(version);
        if (by_version != catalog.default_group_additions.end()) {
          auto by_role = by_version->second.find(role);
          if (by_role != by_version->second.end()) add(by_role->second);
        }
      }
      auto for_all = catalog.all_group_additions.find(version);
      if (for_all != catalog.all_group_additions.end()) add(for_all->second);
    }
    // Keys are only ever appended to the merged list, so an equal size means nothing changed and
    // the row needs no write.
    if (merged.size() != current->size())
      db::update(context, "permission_groups", group["id"].get<std::string>(), Json{{"permissions", toJsJson(keysJson(merged))}});
  }
  // Written after the groups, so an interrupted upgrade runs again; keys already merged are then
  // skipped as duplicates.
  db::update(context, "stores", store_id, Json{{"permission_catalog_version", catalog.version}});
}

}  // namespace

void ensurePermissionGroupsSeeded(CallContext& context) {
  const auto& store = context.session().active_store_id;
  if (!store) return;
  auto& database = context.db();
  Json rows = database.query("SELECT permission_groups_seeded_at FROM stores WHERE id = ?", Json::array({*store}));
  if (rows.empty()) return;
  if (rows[0]["permission_groups_seeded_at"].is_null()) seedBuiltInGroups(context, *store);
  // Read only after seeding, because seeding may just have changed it.
  Json version = database.query("SELECT permission_catalog_version AS v FROM stores WHERE id = ?", Json::array({*store}))[0]["v"];
  // A store without a stored number counts as version 1, so its upgrade starts with the additions
  // of version 2.
  int stored = version.is_number() ? static_cast<int>(version.get<double>()) : 1;
  if (stored < permissionCatalog().version) upgradeGroups(context, *store, stored);
}

Json getUserPermissionGroup(CallContext& context, const std::string& user_id) {
  auto& database = context.db();
  Json users = database.query("SELECT permission_group_id FROM users WHERE id = ?", Json::array({user_id}));
  if (users.empty() || !users[0]["permission_group_id"].is_string() || users[0]["permission_group_id"].get<std::string>().empty())
    return nullptr;
  std::string group_id = users[0]["permission_group_id"].get<std::string>();
  Json groups = database.query("SELECT permissions FROM permission_groups WHERE id = ? AND _deleted = 0", Json::array({group_id}));
  std::vector<std::string> keys;
  // A deleted group gives an empty list, not null, so heldPermissions() gives its user nothing
  // instead of falling back to role defaults.
  if (!groups.empty()) keys = parsePermissionList(groups[0]["permissions"]).value_or(std::vector<std::string>{});
  return Json{{"userId", user_id}, {"id", group_id}, {"permissions", keysJson(keys)}};
}

Json getStorePermissionGroups(CallContext& context) {
  const auto& store = context.session().active_store_id;
  std::string sql =
      "SELECT id, name, based_on_role, is_default, permissions FROM permission_groups WHERE _deleted = 0";
  Json values = Json::array();
  // Without an active store the filter is left out and the groups of every store are listed.
  if (store) {
    sql += " AND store_id = ?";
    values.push_back(*store);
  }
  Json groups = context.db().query(sql + " ORDER BY is_default DESC, name ASC", values);
  // Swaps the stored JSON text for a real list in place, with [] for a column that cannot be read.
  for (Json& group : groups)
    group["permissions"] = keysJson(parsePermissionList(group["permissions"]).value_or(std::vector<std::string>{}));
  return groups;
}

}  // namespace core::auth
