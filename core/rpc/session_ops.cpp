#include "registry.h"
#include "session_ops.h"

#include "../util/errors.h"

namespace core {

namespace {

std::optional<std::string> idOrNothing(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("id") && value["id"].is_string()) return value["id"].get<std::string>();
  return std::nullopt;
}

Json setCurrentUser(CallContext& context, const Json& args) {
  context.session().current_user_id = idOrNothing(argumentAt(args, 0, "setCurrentUser"));
  return nullptr;
}

Json getCurrentUserId(CallContext& context, const Json&) {
  const auto& id = context.session().current_user_id;
  return id ? Json(*id) : Json(nullptr);
}

Json setActiveStoreId(CallContext& context, const Json& args) {
  context.session().active_store_id = idOrNothing(argumentAt(args, 0, "setActiveStoreId"));
  return nullptr;
}

Json getActiveStoreId(CallContext& context, const Json&) {
  const auto& id = context.session().active_store_id;
  return id ? Json(*id) : Json(nullptr);
}

Json setWriterRole(CallContext& context, const Json& args) {
  const Json& writer = argumentAt(args, 0, "setWriterRole");
  if (!writer.is_boolean())
    throw DomainError("INVALID_ARGUMENT", "Argument 1 of setWriterRole must be true or false.");
  context.session().writer = writer.get<bool>();
  return nullptr;
}

}  // namespace

void registerSessionOperations(Registry& registry) {
  // Session facts live in memory only: no transaction, nothing written.
  registry.add("setCurrentUser", OperationKind::Read, setCurrentUser);
  registry.add("getCurrentUserId", OperationKind::Read, getCurrentUserId);
  registry.add("setActiveStoreId", OperationKind::Read, setActiveStoreId);
  registry.add("getActiveStoreId", OperationKind::Read, getActiveStoreId);
  registry.add("setWriterRole", OperationKind::Read, setWriterRole);
}

}  // namespace core
