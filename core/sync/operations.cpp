/*
 * Exposes pushing, conflict records and housekeeping to the rpc registry. Each handler reads its
 * positional JSON arguments through Arguments, turns them into the sync types, calls the matching
 * core function and shapes the outcome back into JSON. The handlers keep no state between calls:
 * batches leave through preparePush, come back to shapePushBatch, and the shaped form answered
 * there is what applyPushAnswer or failPushBatch reads in again. The JSON written at one step
 * therefore has to stay readable by the parser of the next.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "commands.h"
#include "conflicts.h"
#include "push.h"
#include "store_follow.h"
#include "upkeep.h"

namespace core::sync {

namespace {

std::vector<int64_t> integers(const ArgumentValue& list) {
  std::vector<int64_t> out;
  for (const ArgumentValue& item : list.items()) out.push_back(item.integer());
  return out;
}

std::vector<std::string> ids(const ArgumentValue& list) {
  std::vector<std::string> out;
  for (const ArgumentValue& item : list.items()) out.push_back(item.id());
  return out;
}

// Reads the batch form that preparePushOp sends out through toJson, so the field names on both
// sides have to change together. A change carries its own id plus a list of queue ids, so one sent
// change can cover several queue rows.
PushBatch pushBatchFrom(const ArgumentValue& value) {
  PushBatch batch;
  batch.store_id = value.field("storeId").optionalId();
  for (const ArgumentValue& change : value.field("changes").items()) {
    PushChange parsed{change.field("id").integer(), change.field("table_name").nonEmptyText(),
                      change.field("record_id").id(), change.field("operation").nonEmptyText(),
                      integers(change.field("queueIds"))};
    batch.changes.push_back(std::move(parsed));
  }
  return batch;
}

// Rebuilds the shaped batch that shapePushBatchOp answered earlier, including the rows as they
// were sent. A row without a retry_count counts as 0 retries, and one without a created_at gets an
// empty text.
ShapedBatch shapedBatchFrom(const ArgumentValue& value) {
  ShapedBatch batch;
  batch.store_id = value.field("storeId").optionalId();
  for (const ArgumentValue& entry : value.field("settle").items()) {
    SettleEntry parsed{entry.field("id").integer(), entry.field("table_name").nonEmptyText(), entry.field("record_id").id(),
                       entry.field("operation").nonEmptyText(), entry.field("fields").optionalText(), {}};
    for (const ArgumentValue& row : entry.field("rows").items())
      parsed.rows.push_back(SentRow{row.field("id").integer(), row.field("payload").text(),
                                    row.field("retry_count").optionalInteger().value_or(0),
                                    row.field("created_at").optionalText().value_or("")});
    batch.settle.push_back(std::move(parsed));
  }
  // A batch without a rejected list is read as one with nothing rejected; the test comes first so
  // that integers() is not asked to walk a missing value.
  batch.rejected = value.field("rejected").isMissing() ? std::vector<int64_t>{} : integers(value.field("rejected"));
  return batch;
}

// Table and record are left out of the JSON when empty, and applySyncCommandsOp reads a missing
// one back as empty text, so a command survives the trip through the caller unchanged.
Json commandsJson(const std::vector<SyncCommand>& commands) {
  Json list = Json::array();
  for (const SyncCommand& command : commands) {
    Json entry{{"id", command.id}, {"action", command.action}};
    if (!command.table_name.empty()) entry["table_name"] = command.table_name;
    if (!command.record_id.empty()) entry["record_id"] = command.record_id;
    list.push_back(std::move(entry));
  }
  return list;
}

// The manual flag, the object naming the store and the ages are each optional. Without a store
// object, or with one that names no store, preparePush gets an empty optional.
Json preparePushOp(CallContext& context, const Json& json) {
  Arguments args("preparePush", json);
  bool manual = args.at(0).optionalBoolean().value_or(false);
  std::optional<std::string> store;
  if (!args.at(1).isMissing()) store = args.at(1).field("storeId").optionalId();
  ArgumentValue ages = args.at(2);
  // Walks the ages only to have each value read as an integer; the results are dropped and the
  // untouched JSON is what preparePush receives.
  if (!ages.isMissing()) {
    for (const auto& member : ages.members()) member.second.integer();
  }
  PreparedPush prepared = preparePush(context, manual, store, ages.json());
  Json batches = Json::array();
  for (const PushBatch& batch : prepared.batches) batches.push_back(toJson(batch));
  return Json{{"batches", std::move(batches)},
              {"reports", std::move(prepared.reports)},
              {"queueDepth", prepared.queue_depth},
              {"pendingResults", prepared.pending_results}};
}

Json shapePushBatchOp(CallContext& context, const Json& json) {
  Arguments args("shapePushBatch", json);
  return toJson(shapePushBatch(context, pushBatchFrom(args.at(0))));
}

// The cloud's answer is passed on as raw JSON, so judging its shape is left to applyPushAnswer.
// The outcome's commands go out in the form applySyncCommandsOp accepts.
Json applyPushAnswerOp(CallContext& context, const Json& json) {
  Arguments args("applyPushAnswer", json);
  ShapedBatch batch = shapedBatchFrom(args.at(0));
  PushAnswerOutcome outcome = applyPushAnswer(context, batch, args.at(1).json());
  return Json{{"pushed", outcome.pushed},
              {"unconfirmed", outcome.unconfirmed},
              {"batchFailed", outcome.batch_failed},
              {"notices", outcome.notices},
              {"commands", commandsJson(outcome.commands)},
              {"deliveredAges", outcome.delivered_ages.is_null() ? Json(nullptr) : outcome.delivered_ages}};
}

// Takes the same shaped batch as applyPushAnswerOp, with a text in place of the answer, and
// answers null.
Json failPushBatchOp(CallContext& context, const Json& json) {
  Arguments args("failPushBatch", json);
  failPushBatch(context, shapedBatchFrom(args.at(0)), args.at(1).text());
  return nullptr;
}

Json applySyncCommandsOp(CallContext& context, const Json& json) {
  Arguments args("applySyncCommands", json);
  std::vector<SyncCommand> commands;
  for (const ArgumentValue& command : args.at(0).items())
    commands.push_back(SyncCommand{command.field("id").id(), command.field("action").text(),
                                   command.field("table_name").optionalText().value_or(""),
                                   command.field("record_id").optionalId().value_or("")});
  Json list = Json::array();
  // Each result carries its command's id, so the caller can match results by id and need not rely
  // on their position.
  for (const CommandResult& result : applySyncCommands(context, commands))
    list.push_back(Json{{"id", result.id}, {"status", result.status}, {"result", result.result}});
  return list;
}

Json recordCommandResultOp(CallContext& context, const Json& json) {
  Arguments args("recordCommandResult", json);
  std::string status = args.at(1).text();
  // Checked before anything is stored. refuse() is relied on to end the call, because nothing
  // after it would stop an unknown status.
  if (status != "applied" && status != "refused" && status != "failed")
    args.at(1).refuse("one of applied, refused or failed");
  recordCommandResult(context, {args.at(0).id(), status, args.at(2).optionalText().value_or("")});
  return nullptr;
}

// Without a limit it reads up to COMMAND_RESULTS_PER_PUSH. A limit of 0 is accepted and a negative
// one refused; SQLite itself would take a negative LIMIT as no limit.
Json readPendingCommandResultsOp(CallContext& context, const Json& json) {
  Arguments args("readPendingCommandResults", json);
  int64_t limit = args.at(0).optionalInteger().value_or(COMMAND_RESULTS_PER_PUSH);
  if (limit < 0) args.at(0).refuse("a count of 0 or more");
  return readPendingCommandResults(context, limit);
}

Json deleteCommandResultsOp(CallContext& context, const Json& json) {
  return deleteCommandResults(context, ids(Arguments("deleteCommandResults", json).at(0)));
}

Json recordTerminalConflictOp(CallContext& context, const Json& json) {
  Arguments args("recordTerminalConflict", json);
  ArgumentValue conflict = args.at(0);
  recordTerminalConflict(context, {conflict.field("table_name").nonEmptyText(), conflict.field("record_id").id(),
                                   conflict.field("reason").text(), conflict.field("fields").optionalText()});
  return nullptr;
}

Json resolveConflictsForRecordsOp(CallContext& context, const Json& json) {
  Arguments args("resolveConflictsForRecords", json);
  std::vector<RecordRef> records;
  for (const ArgumentValue& record : args.at(0).items())
    records.push_back({record.field("table_name").text(), record.field("record_id").id()});
  return resolveConflictsForRecords(context, records);
}

Json resolveConflictsByIdOp(CallContext& context, const Json& json) {
  return resolveConflictsById(context, integers(Arguments("resolveConflictsById", json).at(0)));
}

Json getUnresolvedConflictsOp(CallContext& context, const Json& json) {
  Arguments args("getUnresolvedConflicts", json);
  return getUnresolvedConflicts(context, args.at(0).text(), ids(args.at(1)));
}

// Works from the given record alone, so the context stays unused; conflictFieldListOp and
// serializeRequeuePayloadOp are built the same way.
Json conflictTouchedFieldOp(CallContext&, const Json& json) {
  Arguments args("conflictTouchedField", json);
  if (!args.at(0).isObject()) args.at(0).refuse("a conflict record");
  return conflictTouchedField(args.at(0).json(), args.at(1).text());
}

Json conflictFieldListOp(CallContext&, const Json& json) {
  Arguments args("conflictFieldList", json);
  auto fields = conflictFieldList(args.at(0).json());
  // No list and an empty list are different answers: the first becomes null, the second stays an
  // empty list.
  return fields ? Json(*fields) : Json(nullptr);
}

Json isIntervalElapsedOp(CallContext& context, const Json& json) {
  Arguments args("isIntervalElapsed", json);
  // The caller may bring its own time as the third argument; otherwise the context's clock
  // decides.
  int64_t now = args.at(2).optionalInteger().value_or(context.nowMillis());
  return isIntervalElapsed(args.at(0).json(), args.at(1).integer(), now);
}

// All options are fields of one object. The marker goes in as raw JSON and the outcome's marker
// comes back as null when it holds none.
Json pruneSyncedAuditLogsOp(CallContext& context, const Json& json) {
  Arguments args("pruneSyncedAuditLogs", json);
  ArgumentValue options = args.at(0);
  PruneOptions parsed;
  parsed.now_ms = options.field("now").optionalInteger();
  parsed.retention_days = options.field("retentionDays").optionalInteger().value_or(AUDIT_RETENTION_DAYS);
  // Days a date can span, so the cutoff stays a date.
  if (parsed.retention_days < 0 || parsed.retention_days > 100'000) options.field("retentionDays").refuse("a number of days from 0 to 100000");
  // Both ends are included, so 0 passes and -1 is refused. A missing time is left unset here and
  // not filled from the clock.
  if (parsed.now_ms && (*parsed.now_ms < 0 || *parsed.now_ms > 8'640'000'000'000'000)) options.field("now").refuse("a time in milliseconds");
  parsed.force = options.field("force").optionalBoolean().value_or(false);
  parsed.marker = options.field("marker").json();
  PruneOutcome outcome = pruneSyncedAuditLogs(context, parsed);
  return Json{{"deleted", outcome.deleted}, {"marker", outcome.marker ? Json(*outcome.marker) : Json(nullptr)}};
}

Json serializeRequeuePayloadOp(CallContext&, const Json& json) {
  Arguments args("serializeRequeuePayload", json);
  if (!args.at(0).isObject()) args.at(0).refuse("a row");
  return serializeRequeuePayload(args.at(0).json());
}

Json requeueOrphanedRowsOp(CallContext& context, const Json& json) {
  Arguments args("requeueOrphanedRows", json);
  std::vector<std::string> tables;
  for (const ArgumentValue& table : args.at(0).items()) tables.push_back(table.text());
  std::map<std::string, std::vector<std::string>> wanted;
  // Tells an absent second argument from an empty one: absent passes a null pointer, an empty
  // object passes a map without entries. The loop below runs in both cases, so it counts on a
  // missing value having no members.
  bool given = !args.at(1).isMissing();
  for (const auto& [table, list] : args.at(1).members()) wanted[table] = ids(list);
  Json counts = Json::object();
  for (const auto& [table, count] : requeueOrphanedRows(context, tables, given ? &wanted : nullptr)) counts[table] = count;
  return counts;
}

// The refusal has the storeId and accessibleStores fields that readStoreRefusal writes during a
// pull; the storeDeleted it also writes is not read here. The answer is null when nobody was
// moved.
Json followReassignedStoreOp(CallContext& context, const Json& json) {
  Arguments args("followReassignedStore", json);
  ArgumentValue refusal = args.at(0);
  std::string refused = refusal.field("storeId").id();
  std::vector<StoreRef> accessible;
  for (const ArgumentValue& store : refusal.field("accessibleStores").items())
    accessible.push_back({store.field("id").id(), store.field("name").text()});
  // The cloud's profile: an answer that is not one simply moves nobody.
  auto moved = followReassignedStore(context, refused, accessible, args.at(1).json());
  return moved ? Json{{"id", moved->id}, {"name", moved->name}} : Json(nullptr);
}

}  // namespace

// The kind separates handlers that read or compute from those that may change the database, so a
// handler that starts to write has to move from Read to Write here. Each name equals the one its
// handler gives to Arguments.
void registerSyncPushOperations(Registry& registry) {
  registry.add("preparePush", OperationKind::Write, preparePushOp);
  registry.add("shapePushBatch", OperationKind::Write, shapePushBatchOp);
  registry.add("applyPushAnswer", OperationKind::Write, applyPushAnswerOp);
  registry.add("failPushBatch", OperationKind::Write, failPushBatchOp);
  registry.add("applySyncCommands", OperationKind::Write, applySyncCommandsOp);
  registry.add("recordCommandResult", OperationKind::Write, recordCommandResultOp);
  registry.add("readPendingCommandResults", OperationKind::Read, readPendingCommandResultsOp);
  registry.add("deleteCommandResults", OperationKind::Write, deleteCommandResultsOp);
  registry.add("recordTerminalConflict", OperationKind::Write, recordTerminalConflictOp);
  registry.add("resolveConflictsForRecords", OperationKind::Write, resolveConflictsForRecordsOp);
  registry.add("resolveConflictsById", OperationKind::Write, resolveConflictsByIdOp);
  registry.add("getUnresolvedConflicts", OperationKind::Read, getUnresolvedConflictsOp);
  registry.add("conflictTouchedField", OperationKind::Read, conflictTouchedFieldOp);
  registry.add("conflictFieldList", OperationKind::Read, conflictFieldListOp);
  registry.add("isIntervalElapsed", OperationKind::Read, isIntervalElapsedOp);
  registry.add("pruneSyncedAuditLogs", OperationKind::Write, pruneSyncedAuditLogsOp);
  registry.add("serializeRequeuePayload", OperationKind::Read, serializeRequeuePayloadOp);
  registry.add("requeueOrphanedRows", OperationKind::Write, requeueOrphanedRowsOp);
  registry.add("followReassignedStore", OperationKind::Write, followReassignedStoreOp);
}

}  // namespace core::sync
