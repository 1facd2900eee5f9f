/*
 * Sets who is signed in, which store is active and whether this tab may write, and reads the first
 * two back. The handlers work on the Session that the dispatcher keeps between calls, so a value
 * set by one call is seen by later ones until it is set again.
 */
#include "registry.h"
#include "session_ops.h"

#include "arguments.h"

namespace core {

namespace {

// A user or store given as its id, as its row ({id, ...}), or as null for none.
std::optional<std::string> idOrNothing(const ArgumentValue& value) {
  // A row without an id counts as none.
  if (value.isObject()) return value.field("id").optionalText();
  return value.optionalText();
}

Json setCurrentUser(CallContext& context, const Json& args) {
  context.session().current_user_id = idOrNothing(Arguments("setCurrentUser", args).at(0));
  return nullptr;
}

Json getCurrentUserId(CallContext& context, const Json&) {
  const auto& id = context.session().current_user_id;
  return id ? Json(*id) : Json(nullptr);
}

Json setActiveStoreId(CallContext& context, const Json& args) {
  context.session().active_store_id = idOrNothing(Arguments("setActiveStoreId", args).at(0));
  return nullptr;
}

Json getActiveStoreId(CallContext& context, const Json&) {
  const auto& id = context.session().active_store_id;
  return id ? Json(*id) : Json(nullptr);
}

Json setWriterRole(CallContext& context, const Json& args) {
  context.session().writer = Arguments("setWriterRole", args).at(0).boolean();
  return nullptr;
}

}  // namespace

void registerSessionOperations(Registry& registry) {
  // Session facts live in memory only: no transaction, nothing written.
  registry.add("setCurrentUser", OperationKind::Read, setCurrentUser);
  registry.add("getCurrentUserId", OperationKind::Read, getCurrentUserId);
  registry.add("setActiveStoreId", OperationKind::Read, setActiveStoreId);
  registry.add("getActiveStoreId", OperationKind::Read, getActiveStoreId);
  // As a Write this would be refused whenever writer is false, and a tab without the role could
  // never be given it.
  registry.add("setWriterRole", OperationKind::Read, setWriterRole);
}

}  // namespace core
