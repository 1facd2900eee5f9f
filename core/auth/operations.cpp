// Identity operations: unpack the arguments, call the rules, pack the answer.
#include "operations.h"

#include "../rpc/arguments.h"
#include "catalog.h"
#include "drafts.h"
#include "lockout.h"
#include "permissions.h"
#include "users.h"

namespace core::auth {

namespace {

// Starting from Json::array() makes an empty vector come out as [] and not as null.
Json textList(const std::vector<std::string>& keys) {
  Json list = Json::array();
  for (const auto& key : keys) list.push_back(key);
  return list;
}

// A key or a list of keys.
std::vector<std::string> keysFrom(const ArgumentValue& value) {
  // A single key becomes a one-element list, so the permission check has only one form to handle.
  if (value.isText()) return {value.text()};
  std::vector<std::string> keys;
  for (const auto& key : value.items()) keys.push_back(key.text());
  return keys;
}

// A missing argument means no keys, so a grant scope built from it covers nothing unless it is
// unrestricted.
std::vector<std::string> optionalKeyList(const ArgumentValue& value) {
  if (value.isMissing()) return {};
  return keysFrom(value);
}

// Reads back the shape that scopeJson() writes, so a caller can pass on the scope it got from
// buildGrantScope or getHeldPermissions. Absent fields fall to the narrow side: not unrestricted,
// and no keys.
GrantScope scopeFrom(const ArgumentValue& value) {
  GrantScope scope;
  scope.unrestricted = value.field("unrestricted").optionalBoolean().value_or(false);
  scope.own_permissions = optionalKeyList(value.field("ownPermissions"));
  return scope;
}

// The field names must stay in step with scopeFrom(), which would read a renamed field as absent.
Json scopeJson(const GrantScope& scope) {
  return Json{{"unrestricted", scope.unrestricted}, {"ownPermissions", textList(scope.own_permissions)}};
}

// A user or group given as an object (or left off); any other shape is refused.
Json objectOrNull(const ArgumentValue& value) {
  // The rules take null to mean no user or no group: heldPermissions() gives nothing to a null
  // user and role defaults to a user with a null group.
  if (value.isMissing()) return nullptr;
  return value.object();
}

// ---- accounts ----

Json getUsersByUsernameOrEmailOp(CallContext& context, const Json& json) {
  Arguments args("getUsersByUsernameOrEmail", json);
  return findUsersByIdentifier(context, args.at(0).text());
}

Json createDefaultAdminOp(CallContext& context, const Json& json) {
  Arguments args("createDefaultAdmin", json);
  createDefaultAdmin(context, args.at(0).object());
  // Operations with nothing to report answer JSON null.
  return nullptr;
}

Json getUserPinOp(CallContext& context, const Json& json) {
  Arguments args("getUserPin", json);
  return getUserPin(context, args.at(0).id());
}

Json updateUserPinOp(CallContext& context, const Json& json) {
  Arguments args("updateUserPin", json);
  updateUserPin(context, args.at(0).id(), args.at(1).text());
  return nullptr;
}

Json migrateLegacyPinToHashOp(CallContext& context, const Json& json) {
  Arguments args("migrateLegacyPinToHash", json);
  // The second argument is handed on as raw JSON, so its shape is left for
  // migrateLegacyPinToHash() to judge.
  return migrateLegacyPinToHash(context, args.at(0).id(), args.at(1).json());
}

Json getUserAutoLockDurationOp(CallContext& context, const Json& json) {
  Arguments args("getUserAutoLockDuration", json);
  return getUserAutoLockDuration(context, args.at(0).id());
}

Json updateUserAutoLockDurationOp(CallContext& context, const Json& json) {
  Arguments args("updateUserAutoLockDuration", json);
  updateUserAutoLockDuration(context, args.at(0).id(), args.at(1).number());
  return nullptr;
}

Json getStaffCountOp(CallContext& context, const Json&) { return getStaffCount(context); }

Json checkIsAdminOp(CallContext&, const Json& json) {
  Arguments args("checkIsAdmin", json);
  // A missing role is checked as empty text instead of being refused.
  return checkIsAdmin(args.at(0).optionalText().value_or(""));
}

Json checkCanFactoryResetOp(CallContext&, const Json& json) {
  Arguments args("checkCanFactoryReset", json);
  return checkCanFactoryReset(args.at(0).optionalText().value_or(""));
}

// ---- lock-out ----

Json checkLoginLockoutOp(CallContext& context, const Json& json) {
  Arguments args("checkLoginLockout", json);
  // Asking only reads the lock state; it is recordLoginFailure that adds to the count.
  return checkLoginLockout(context, args.at(0).text()).toJson();
}

Json recordLoginFailureOp(CallContext& context, const Json& json) {
  Arguments args("recordLoginFailure", json);
  AttemptRecord record = recordLoginFailure(context, args.at(0).text());
  Json answer = record.state.toJson();
  // The answer is {locked, remainingMs, counted}. A fifth failure in a row gives locked true with
  // counted true, while another try during that lock gives locked true with counted false.
  answer["counted"] = record.counted;
  return answer;
}

Json recordLoginSuccessOp(CallContext& context, const Json& json) {
  Arguments args("recordLoginSuccess", json);
  // Takes the typed identifier, not a user id, because the subjects to clear are worked out again
  // from that text.
  recordLoginSuccess(context, args.at(0).text());
  return nullptr;
}

// ---- permissions ----

Json getPermissionCatalogOp(CallContext&, const Json&) { return permissionCatalog().raw; }

Json hasPermissionOp(CallContext&, const Json& json) {
  Arguments args("hasPermission", json);
  // Leaving the mode off means that one held key out of the list is enough.
  std::string mode = args.at(3).optionalText().value_or("any");
  // A misspelt mode such as "All" is refused here; otherwise it would fail the comparison below
  // and quietly be treated as "any".
  if (mode != "any" && mode != "all") args.at(3).refuse("\"any\" or \"all\"");
  // The group is taken as known here, so a null group means the role defaults apply. A caller
  // still waiting for the group has to use getHeldPermissions, which can be told so.
  return hasPermission(objectOrNull(args.at(0)), objectOrNull(args.at(1)), keysFrom(args.at(2)), mode == "all");
}

// What the signed-in user holds, for the shell to answer its checks from without a copy of
// the rules: {everyKey, keys, grantScope}.
Json getHeldPermissionsOp(CallContext&, const Json& json) {
  Arguments args("getHeldPermissions", json);
  Json user = objectOrNull(args.at(0));
  // Only an explicit false says that the group is still on its way. A "manager" then gets empty
  // keys, while a "store_owner" still gets every key.
  bool group_known = args.at(2).optionalBoolean().value_or(true);
  HeldPermissions held = heldPermissions(user, objectOrNull(args.at(1)), group_known);
  // heldPermissions() does not return the role, so it is read again for the grant scope. It can
  // stay in its raw spelling because buildGrantScope() normalises it.
  std::string role = user.is_object() && user.contains("role") && user["role"].is_string() ? user["role"].get<std::string>() : "";
  // The scope is built from the keys just worked out, so the two cannot disagree. An "admin" whose
  // group lacks one catalogue key gets everyKey false and unrestricted false, and may grant only
  // the keys listed.
  return Json{{"everyKey", held.every_key},
              {"keys", textList(held.keys)},
              {"grantScope", scopeJson(buildGrantScope(role, held.keys))}};
}

Json buildGrantScopeOp(CallContext&, const Json& json) {
  Arguments args("buildGrantScope", json);
  // With no role and no keys the result is a scope that can grant nothing.
  return scopeJson(buildGrantScope(args.at(0).optionalText().value_or(""), optionalKeyList(args.at(1))));
}

Json canGrantPermissionOp(CallContext&, const Json& json) {
  Arguments args("canGrantPermission", json);
  // The answer depends only on the scope passed in; no user or group is looked up.
  return canGrantPermission(scopeFrom(args.at(0)), args.at(1).text());
}

Json isGroupEditableOp(CallContext&, const Json& json) {
  Arguments args("isGroupEditable", json);
  // A missing key list is treated as an empty group, which every scope may edit.
  return isGroupEditable(scopeFrom(args.at(0)), optionalKeyList(args.at(1)));
}

Json defaultPermissionGroupIdOp(CallContext&, const Json& json) {
  Arguments args("defaultPermissionGroupId", json);
  // The id is computed from the two arguments alone, so this works for a store that has no groups
  // yet.
  return defaultPermissionGroupId(args.at(0).id(), args.at(1).text());
}

Json ensurePermissionGroupsSeededOp(CallContext& context, const Json&) {
  // Works on the session's active store and takes no arguments. Calling it again is harmless,
  // because the seeding time and catalogue version kept on the store row decide what is left to
  // do.
  ensurePermissionGroupsSeeded(context);
  return nullptr;
}

Json getUserPermissionGroupOp(CallContext& context, const Json& json) {
  Arguments args("getUserPermissionGroup", json);
  // Null here means that no group is assigned, which callers must keep apart from a group with an
  // empty list: the first leads to role defaults, the second to no keys.
  return getUserPermissionGroup(context, args.at(0).id());
}

Json getStorePermissionGroupsOp(CallContext& context, const Json&) { return getStorePermissionGroups(context); }

// ---- device-local drafts ----

Json hasActiveStockAuditCountOp(CallContext& context, const Json& json) {
  Arguments args("hasActiveStockAuditCount", json);
  // Without an id the lookup falls back to the active store, and with no active store either it
  // covers the drafts of every store.
  return hasActiveStockAuditCount(context, args.at(0).optionalId());
}

Json hasActiveStockAdjustmentDraftOp(CallContext& context, const Json& json) {
  Arguments args("hasActiveStockAdjustmentDraft", json);
  // Uses the same store fallback as the stock-count question.
  return hasActiveStockAdjustmentDraft(context, args.at(0).optionalId());
}

}  // namespace

// Each name is what callers ask for, and the wrapper repeats it when it builds its Arguments, so a
// rename has to touch both places. The kind must follow what the operation does to the database,
// not how its name sounds.
void registerAuthOperations(Registry& registry) {
  registry.add("getUsersByUsernameOrEmail", OperationKind::Read, getUsersByUsernameOrEmailOp);
  registry.add("createDefaultAdmin", OperationKind::Write, createDefaultAdminOp);
  registry.add("getUserPin", OperationKind::Read, getUserPinOp);
  registry.add("updateUserPin", OperationKind::Write, updateUserPinOp);
  registry.add("migrateLegacyPinToHash", OperationKind::Write, migrateLegacyPinToHashOp);
  registry.add("getUserAutoLockDuration", OperationKind::Read, getUserAutoLockDurationOp);
  registry.add("updateUserAutoLockDuration", OperationKind::Write, updateUserAutoLockDurationOp);
  registry.add("getStaffCount", OperationKind::Read, getStaffCountOp);
  registry.add("checkIsAdmin", OperationKind::Read, checkIsAdminOp);
  registry.add("checkCanFactoryReset", OperationKind::Read, checkCanFactoryResetOp);
  registry.add("checkLoginLockout", OperationKind::Read, checkLoginLockoutOp);
  // A write even when it counts nothing: a tab that cannot write must never get to compare a PIN.
  registry.add("recordLoginFailure", OperationKind::Write, recordLoginFailureOp);
  registry.add("recordLoginSuccess", OperationKind::Write, recordLoginSuccessOp);
  registry.add("getPermissionCatalog", OperationKind::Read, getPermissionCatalogOp);
  registry.add("hasPermission", OperationKind::Read, hasPermissionOp);
  registry.add("getHeldPermissions", OperationKind::Read, getHeldPermissionsOp);
  registry.add("buildGrantScope", OperationKind::Read, buildGrantScopeOp);
  registry.add("canGrantPermission", OperationKind::Read, canGrantPermissionOp);
  registry.add("isGroupEditable", OperationKind::Read, isGroupEditableOp);
  registry.add("defaultPermissionGroupId", OperationKind::Read, defaultPermissionGroupIdOp);
  // A write, since it can insert groups, assign users to them and stamp the store row, even though
  // later calls often change nothing.
  registry.add("ensurePermissionGroupsSeeded", OperationKind::Write, ensurePermissionGroupsSeededOp);
  registry.add("getUserPermissionGroup", OperationKind::Read, getUserPermissionGroupOp);
  registry.add("getStorePermissionGroups", OperationKind::Read, getStorePermissionGroupsOp);
  registry.add("hasActiveStockAuditCount", OperationKind::Read, hasActiveStockAuditCountOp);
  registry.add("hasActiveStockAdjustmentDraft", OperationKind::Read, hasActiveStockAdjustmentDraftOp);
}

}  // namespace core::auth
