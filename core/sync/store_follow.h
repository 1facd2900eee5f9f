#pragma once
// After the cloud refused this device's store: moving the signed-in user to the store the
// cloud now gives them, so the next run syncs the right store.
#include "../rpc/call_context.h"

#include <optional>
#include <string>
#include <vector>

namespace core::sync {

struct StoreRef {
  std::string id;
  std::string name;
};

// Sets the current user's `store_id` to the profile's store when the profile is that user's,
// its store is among the accessible ones, and the local row still names the refused store.
// Answers the store moved to, or nothing (no current user, another user's profile, a store
// not offered, or a row that already moved). A direct update: the cloud already holds it.
std::optional<StoreRef> followReassignedStore(CallContext& context, const std::string& refused_store_id,
                                              const std::vector<StoreRef>& accessible, const Json& profile);

}  // namespace core::sync
