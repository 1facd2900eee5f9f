/*
 * Turns the embedded permission JSON into typed lists and maps, so that the permission rules can
 * look up keys without walking JSON. load() does the parsing, and permissionCatalog() keeps the
 * single result for the life of the process. A missing section or a wrongly typed value throws
 * instead of leaving a half-filled catalogue.
 */
#include "catalog.h"

#include "core/permission_catalog_data.h"

namespace core::auth {

namespace {

std::vector<std::string> textList(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item.get<std::string>());
  return out;
}

PermissionCatalog load() {
  PermissionCatalog catalog;
  catalog.raw = Json::parse(kPermissionCatalogJson);
  catalog.version = catalog.raw.at("version").get<int>();
  for (const Json& entry : catalog.raw.at("catalog")) catalog.keys.push_back(entry.at("key").get<std::string>());
  for (const Json& role : catalog.raw.at("staffRoles")) catalog.staff_roles.push_back(role.at("value").get<std::string>());
  for (auto& [role, name] : catalog.raw.at("builtInGroupNames").items()) catalog.built_in_group_names[role] = name.get<std::string>();
  for (auto& [role, keys] : catalog.raw.at("defaultGroupPermissions").items()) catalog.role_defaults[role] = textList(keys);
  // JSON object names are text, so std::stoi turns a version such as "3" into the number 3.
  for (auto& [version, roles] : catalog.raw.at("defaultGroupPermissionAdditions").items())
    for (auto& [role, keys] : roles.items()) catalog.default_group_additions[std::stoi(version)][role] = textList(keys);
  for (auto& [version, keys] : catalog.raw.at("allGroupPermissionAdditions").items())
    catalog.all_group_additions[std::stoi(version)] = textList(keys);
  return catalog;
}

}  // namespace

const PermissionCatalog& permissionCatalog() {
  // When load() throws, the static stays uninitialised and the next call tries again.
  static const PermissionCatalog catalog = load();
  return catalog;
}

}  // namespace core::auth
