#pragma once
// The permission catalogue: every key, the staff roles, the built-in groups' default keys and
// the keys each catalogue version adds. Read once from the data file the client also uses.
#include "../util/json.h"

#include <map>
#include <string>
#include <vector>

namespace core::auth {

struct PermissionCatalog {
  int version = 0;
  std::vector<std::string> keys;                                   // display order
  std::vector<std::string> staff_roles;                            // admin, manager, specialist, sales_staff, auditor
  std::map<std::string, std::string> built_in_group_names;         // by role
  std::map<std::string, std::vector<std::string>> role_defaults;   // by role
  // By version, then role: keys added to built-in groups.
  std::map<int, std::map<std::string, std::vector<std::string>>> default_group_additions;
  // By version: keys added to every group.
  std::map<int, std::vector<std::string>> all_group_additions;
  Json raw;  // the whole file, for the shell
};

// Thread-safety: built on first use (thread-safe static), read-only afterwards.
const PermissionCatalog& permissionCatalog();

}  // namespace core::auth
