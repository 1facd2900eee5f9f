#pragma once
// Who may do what inside a store: the keys a user holds (their group's, or their role's
// defaults while they have none), the grant scope that stops anyone granting keys they do not
// hold, and the built-in groups every store starts with.
#include "../rpc/call_context.h"

#include <optional>
#include <string>
#include <vector>

namespace core::auth {

// Lower-cased with every character other than a to z and "_" dropped.
std::string normaliseRole(const std::string& role);

// Roles that pass every check, whatever their group says.
bool isAllPowerfulRole(const std::string& role);

struct HeldPermissions {
  bool every_key = false;          // store owner or super admin
  std::vector<std::string> keys;   // the keys held otherwise
};

// `user` {id, role}; `group` {userId, id, permissions} or null. While `group_known` is false
// the user's group answer has not arrived: nothing is held then (all-powerful roles aside),
// so a set group is never replaced by role defaults.
HeldPermissions heldPermissions(const Json& user, const Json& group, bool group_known = true);
bool hasPermission(const Json& user, const Json& group, const std::vector<std::string>& keys, bool all);

struct GrantScope {
  bool unrestricted = false;
  std::vector<std::string> own_permissions;
};
GrantScope buildGrantScope(const std::string& role, const std::vector<std::string>& own_permissions);
bool canGrantPermission(const GrantScope& scope, const std::string& key);
bool isGroupEditable(const GrantScope& scope, const std::vector<std::string>& group_permissions);

// The id every till derives for the built-in group of `role` at `store`.
std::string defaultPermissionGroupId(const std::string& store_id, const std::string& role);

// Seeds the active store's built-in groups once and merges in keys of newer catalogue versions.
void ensurePermissionGroupsSeeded(CallContext& context);

// {userId, id, permissions}; null only when the user has no group assigned. An assigned group
// that is missing or deleted answers with no permissions.
Json getUserPermissionGroup(CallContext& context, const std::string& user_id);
Json getStorePermissionGroups(CallContext& context);

// A group's `permissions` column as a list; anything that is not a JSON list reads as nothing.
std::optional<std::vector<std::string>> parsePermissionList(const Json& column);

}  // namespace core::auth
