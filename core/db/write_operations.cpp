/*
 * Adapts positional JSON arguments to the write, sync-queue, audit and identifier functions, so
 * the rules about rows stay in those functions and not here. A call arrives at a handler with its
 * context and argument list; the handler converts each position to a typed value, calls the
 * function behind it and returns its result, or null where there is none. Handlers keep no state
 * of their own: the database, the session and the random source all come from the context.
 * Registration at the end ties each handler to its public name and kind.
 */
#include "write_operations.h"

#include "../rpc/arguments.h"
#include "../util/ids.h"
#include "audit.h"
#include "sync_queue.h"
#include "writes.h"

namespace core::db {

namespace {

// Returns the row's id, which the caller needs when it sent none: insert then generates one.
Json insertOp(CallContext& context, const Json& json) {
  Arguments args("insert", json);
  return insert(context, args.at(0).text(), args.at(1).object(), WriteOptions::from(args.at(2)));
}

// Null is also the answer when no row has this id, since update returns quietly without writing or
// queueing.
Json updateOp(CallContext& context, const Json& json) {
  Arguments args("update", json);
  update(context, args.at(0).text(), args.at(1).text(), args.at(2).object(), WriteOptions::from(args.at(3)));
  return nullptr;
}

// An `action` in the options does not rename the deletion's audit row, which softDelete writes as
// DELETE; remove does honour it.
Json softDeleteOp(CallContext& context, const Json& json) {
  Arguments args("softDelete", json);
  softDelete(context, args.at(0).text(), args.at(1).text(), WriteOptions::from(args.at(2)));
  return nullptr;
}

Json removeOp(CallContext& context, const Json& json) {
  Arguments args("remove", json);
  remove(context, args.at(0).text(), args.at(1).text(), WriteOptions::from(args.at(2)));
  return nullptr;
}

Json logActionOp(CallContext& context, const Json& json) {
  Arguments args("logAction", json);
  AuditEntry entry;
  entry.action = args.at(0).text();
  entry.table_name = args.at(1).text();
  auto record = args.at(2).optionalId();
  // Without a record the entry carries JSON null, not an empty text.
  entry.record_id = record ? Json(*record) : Json();
  entry.details = args.at(3).json();
  entry.store_id = args.at(4).optionalText();
  entry.correlation_id = args.at(5).optionalText();
  entry.user_id = args.at(6).optionalText();
  logAction(context, entry);
  return nullptr;
}

Json addToSyncQueueOp(CallContext& context, const Json& json) {
  Arguments args("addToSyncQueue", json);
  std::string table = args.at(0).text();
  // Called for its check alone, so it has to come before the entry is queued.
  context.catalog().columns(context.db(), table);  // only tables this database has
  std::string record = args.at(1).nonEmptyText();
  std::string operation = args.at(2).text();
  addToSyncQueue(context, table, record, operation, args.at(3).object());
  return nullptr;
}

Json getPendingSyncItemsOp(CallContext& context, const Json& json) {
  Arguments args("getPendingSyncItems", json);
  return getPendingSyncItems(context, args.at(0).optionalBoolean().value_or(false));
}

// Either list may be left out and then counts as empty, so a caller can report just one of them.
Json markSyncedOp(CallContext& context, const Json& json) {
  Arguments args("markSynced", json);
  // The lists themselves must be lists; a bad entry inside is logged and skipped.
  markSynced(context, args.at(0).isMissing() ? Json::array() : args.at(0).array(),
             args.at(1).isMissing() ? Json::array() : args.at(1).array());
  return nullptr;
}

Json recordSyncFailureOp(CallContext& context, const Json& json) {
  Arguments args("recordSyncFailure", json);
  int64_t id = args.at(0).integer();
  // Whatever the push threw: a sentence, an error with a message, or any other value as its text.
  auto error = args.at(1);
  // "timeout" stays as it is, {"message":"offline"} gives offline, and {"code":5} is kept whole as
  // {"code":5}. Text is tested first because dump would put quotes around it.
  std::string message = error.isText()                      ? error.text()
                        : error.isObject() && error.field("message").isText() ? error.field("message").text()
                                                                              : error.json().dump();
  recordSyncFailure(context, id, message, args.at(2).optionalBoolean().value_or(false));
  return nullptr;
}

Json markConflictSettledOp(CallContext& context, const Json& json) {
  Arguments args("markConflictSettled", json);
  markConflictSettled(context, args.at(0).text(), args.at(1).text());
  return nullptr;
}

// Draws on the same random source insert uses for a row without an id.
Json generateIdOp(CallContext& context, const Json&) { return generateId(context.random()); }
Json generateShortIdOp(CallContext& context, const Json&) { return generateShortId(context.random()); }
// A question about any value: anything that is not a UUID's text is simply not one.
Json isUuidOp(CallContext&, const Json& json) {
  auto value = Arguments("isUuid", json).at(0);
  // The type test guards the conversion: for 42 the answer is false before text() is reached.
  return value.isText() && isUuid(value.text());
}

Json setReadOnlyInspectionOp(CallContext& context, const Json& json) {
  // assertWritable reads this flag, so true makes insert, update, softDelete and remove throw
  // READ_ONLY_INSPECTION. A missing argument switches inspection off.
  context.session().read_only_inspection =
      Arguments("setReadOnlyInspection", json).at(0).optionalBoolean().value_or(false);
  return nullptr;
}

}  // namespace
// A handler that reads arguments passes Arguments the same name it is registered under here, so
// change both together.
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
  // Registered as Read: it sets a session flag and writes no table.
  registry.add("setReadOnlyInspection", OperationKind::Read, setReadOnlyInspectionOp);
}

}  // namespace core::db
