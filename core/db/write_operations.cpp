#include "write_operations.h"

#include "../util/errors.h"
#include "../util/ids.h"
#include "audit.h"
#include "sync_queue.h"
#include "writes.h"

namespace core::db {

namespace {

WriteOptions optionsAt(const Json& args, std::size_t index, const std::string& op) {
  return WriteOptions::fromJson(argumentAt(args, index, op));
}

std::optional<std::string> optionalStringAt(const Json& args, std::size_t index, const std::string& op) {
  const Json& value = argumentAt(args, index, op);
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

Json insertOp(CallContext& context, const Json& args) {
  return insert(context, stringArgument(args, 0, "insert"), argumentAt(args, 1, "insert"), optionsAt(args, 2, "insert"));
}

Json updateOp(CallContext& context, const Json& args) {
  update(context, stringArgument(args, 0, "update"), stringArgument(args, 1, "update"), argumentAt(args, 2, "update"),
         optionsAt(args, 3, "update"));
  return nullptr;
}

Json softDeleteOp(CallContext& context, const Json& args) {
  softDelete(context, stringArgument(args, 0, "softDelete"), stringArgument(args, 1, "softDelete"),
             optionsAt(args, 2, "softDelete"));
  return nullptr;
}

Json removeOp(CallContext& context, const Json& args) {
  remove(context, stringArgument(args, 0, "remove"), stringArgument(args, 1, "remove"), optionsAt(args, 2, "remove"));
  return nullptr;
}

Json logActionOp(CallContext& context, const Json& args) {
  AuditEntry entry;
  entry.action = stringArgument(args, 0, "logAction");
  entry.table_name = stringArgument(args, 1, "logAction");
  entry.record_id = argumentAt(args, 2, "logAction");
  entry.details = argumentAt(args, 3, "logAction");
  entry.store_id = optionalStringAt(args, 4, "logAction");
  entry.correlation_id = optionalStringAt(args, 5, "logAction");
  entry.user_id = optionalStringAt(args, 6, "logAction");
  logAction(context, entry);
  return nullptr;
}

Json addToSyncQueueOp(CallContext& context, const Json& args) {
  std::string table = stringArgument(args, 0, "addToSyncQueue");
  context.catalog().columns(context.db(), table);  // only tables this database has
  std::string operation = stringArgument(args, 2, "addToSyncQueue");
  if (operation != "INSERT" && operation != "UPDATE" && operation != "DELETE")
    throw DomainError("INVALID_ARGUMENT", "A queued change must be an INSERT, UPDATE or DELETE.");
  addToSyncQueue(context, table, stringArgument(args, 1, "addToSyncQueue"), operation, argumentAt(args, 3, "addToSyncQueue"));
  return nullptr;
}

Json getPendingSyncItemsOp(CallContext& context, const Json& args) {
  return getPendingSyncItems(context, argumentAt(args, 0, "getPendingSyncItems") == true);
}

Json markSyncedOp(CallContext& context, const Json& args) {
  markSynced(context, argumentAt(args, 0, "markSynced"), argumentAt(args, 1, "markSynced"));
  return nullptr;
}

Json recordSyncFailureOp(CallContext& context, const Json& args) {
  const Json& id = argumentAt(args, 0, "recordSyncFailure");
  if (!id.is_number_integer()) throw DomainError("INVALID_ARGUMENT", "Argument 1 of recordSyncFailure must be a queue id.");
  const Json& error = argumentAt(args, 1, "recordSyncFailure");
  std::string message = error.is_string()                                     ? error.get<std::string>()
                        : error.is_object() && error.contains("message") && error["message"].is_string()
                            ? error["message"].get<std::string>()
                            : error.dump();
  recordSyncFailure(context, id.get<int64_t>(), message, argumentAt(args, 2, "recordSyncFailure") == true);
  return nullptr;
}

Json markConflictSettledOp(CallContext& context, const Json& args) {
  markConflictSettled(context, stringArgument(args, 0, "markConflictSettled"), stringArgument(args, 1, "markConflictSettled"));
  return nullptr;
}

Json generateIdOp(CallContext& context, const Json&) { return generateId(context.random()); }
Json generateShortIdOp(CallContext& context, const Json&) { return generateShortId(context.random()); }
Json isUuidOp(CallContext&, const Json& args) {
  const Json& value = argumentAt(args, 0, "isUuid");
  return value.is_string() && isUuid(value.get<std::string>());
}

Json setReadOnlyInspectionOp(CallContext& context, const Json& args) {
  context.session().read_only_inspection = argumentAt(args, 0, "setReadOnlyInspection") == true;
  return nullptr;
}

}  // namespace

void registerWriteOperations(Registry& registry) {
  registry.add("insert", OperationKind::Write, insertOp);
  registry.add("update", OperationKind::Write, updateOp);
  registry.add("softDelete", OperationKind::Write, softDeleteOp);
  registry.add("remove", OperationKind::Write, removeOp);
  registry.add("logAction", OperationKind::Write, logActionOp);
  registry.add("addToSyncQueue", OperationKind::Write, addToSyncQueueOp);
  registry.add("getPendingSyncItems", OperationKind::Read, getPendingSyncItemsOp);
  registry.add("markSynced", OperationKind::Write, markSyncedOp);
  registry.add("recordSyncFailure", OperationKind::Write, recordSyncFailureOp);
  registry.add("markConflictSettled", OperationKind::Write, markConflictSettledOp);
  registry.add("generateId", OperationKind::Read, generateIdOp);
  registry.add("generateShortId", OperationKind::Read, generateShortIdOp);
  registry.add("isUuid", OperationKind::Read, isUuidOp);
  registry.add("setReadOnlyInspection", OperationKind::Read, setReadOnlyInspectionOp);
}

}  // namespace core::db
