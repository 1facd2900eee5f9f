#pragma once
// Moving a category or supplier to another id: the push settles the cloud's `id_map` with it,
// and the pull folds a local row into a pulled one of the same name. Runs inline in the
// caller's transaction.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::sync {

// The rows that point at `local_id` (products for a category; batches, purchase orders and
// supplier payments for a supplier) move to `server_id`, restricted to the local row's store
// or no store, and go out again; queued payloads naming the local id name the server's; the
// local row is deleted and its remaining queue rows point at the server id. `owner` stands in
// for the local row's store when the caller knows better (a store-less row on a one-store till).
void remapForeignKey(CallContext& context, const std::string& table, const std::string& local_id,
                     const std::string& server_id, const std::optional<std::string>& owner = std::nullopt);

}  // namespace core::sync
