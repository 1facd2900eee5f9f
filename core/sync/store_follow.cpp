/*
 * Moves the signed-in user from a refused store to the one named in their cloud profile. The
 * profile must pass each check before the single UPDATE, and the store is returned only if that
 * changed a row.
 */
#include "store_follow.h"

namespace core::sync {

namespace {

// A cloud id may arrive as text or as a whole number; anything else is no id.
std::optional<std::string> cloudId(const Json& value) {
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<StoreRef> followReassignedStore(CallContext& context, const std::string& refused_store_id,
                                              const std::vector<StoreRef>& accessible, const Json& profile) {
  const std::optional<std::string>& user_id = context.session().current_user_id;
  if (!user_id || !profile.is_object()) return std::nullopt;
  // A missing id becomes null and then no id, which never equals user_id, so such a profile is
  // turned down below.
  auto profile_user = cloudId(profile.value("id", Json()));
  auto profile_store = cloudId(profile.value("store_id", Json()));
  if (profile_user != *user_id || !profile_store || *profile_store == refused_store_id) return std::nullopt;
  const StoreRef* target = nullptr;
  for (const StoreRef& store : accessible)
    if (store.id == *profile_store) target = &store;
  if (!target) return std::nullopt;
  // Matching the refused store as well keeps a user row that has since moved elsewhere from being
  // overwritten; zero rows then means nothing to follow.
  auto moved = context.db().execute("UPDATE users SET store_id = ? WHERE id = ? AND store_id = ?",
                                    Json::array({target->id, *user_id, refused_store_id}));
  if (moved.rows_affected == 0) return std::nullopt;
  context.touch("users");
  return *target;
}

}  // namespace core::sync
