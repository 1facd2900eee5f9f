#pragma once
// The active store's condition of a list read: rows of that store when one is active, every
// row otherwise (a till not yet bound to a store).
#include "../rpc/call_context.h"

#include <string>

namespace core::db {

// Appends " AND <alias>.store_id = ?" and binds the store when one is active.
inline void limitToActiveStore(CallContext& context, const std::string& alias, std::string& sql, Json& values) {
  const auto& store = context.session().active_store_id;
  if (!store) return;
  sql += " AND " + alias + ".store_id = ?";
  values.push_back(*store);
}

}  // namespace core::db
