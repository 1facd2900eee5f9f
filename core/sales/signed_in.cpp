/*
 * Loads the session's user as a live row with its role and permission group, so later rights
 * checks work from that one loaded copy.
 */
#include "signed_in.h"

#include "../auth/permissions.h"
#include "../util/errors.h"

namespace core::sales {

bool SignedInUser::holds(const char* key) const { return auth::hasPermission(user, group, {key}, false); }

SignedInUser requireSignedInUser(CallContext& context, const std::string& sentence) {
  const auto& id = context.session().current_user_id;
  Json rows;
  if (id && !id->empty())
    rows = context.db().query("SELECT id, role FROM users WHERE id = ? AND _deleted = 0", Json::array({*id}));
  // With no id or an empty one, `rows` is still a null Json, which counts as empty, so it is
  // refused like a deleted user.
  if (!id || rows.empty()) throw DomainError("NOT_SIGNED_IN", sentence);
  return SignedInUser{*id, Json{{"id", *id}, {"role", rows[0]["role"]}}, auth::getUserPermissionGroup(context, *id)};
}

void requirePermission(const SignedInUser& user, const char* key, const std::string& sentence) {
  if (!user.holds(key)) throw DomainError("PERMISSION_DENIED", sentence);
}

}  // namespace core::sales
