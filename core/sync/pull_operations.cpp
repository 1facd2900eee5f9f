/*
 * Exposes the pull, its windows, the deferred stock deltas and the stock integrity checks as named
 * operations that take and return JSON. Each handler checks and unpacks its arguments, calls the
 * function that does the work and turns the result back into JSON, and `registerPullOperations`
 * binds the handlers to their names at the end. A run goes through `beginPull`, then
 * `applyPullPage` for each answer while a request comes back non-null, then `finishPull`. No run
 * state is kept here between calls: it leaves as JSON in one answer and must be handed in again
 * with the next call. Handlers that write also name the tables they changed through
 * `context.touch` where the called function is not left to do so.
 */
#include "pull_operations.h"

#include "../rpc/arguments.h"
#include "../stock/ledger.h"
#include "../util/errors.h"
#include "integrity.h"
#include "pull.h"
#include "pull_windows.h"
#include "tables.h"

namespace core::sync {

namespace {

// A missing store becomes "", the same key `PullState::store` uses for a run without a store, so
// both address the same windows.
std::string storeArgument(const ArgumentValue& value) { return value.optionalText().value_or(""); }

std::vector<std::string> textList(const ArgumentValue& value) {
  std::vector<std::string> out;
  for (const auto& item : value.optionalItems()) out.push_back(item.text());
  return out;
}

Json textJson(const std::vector<std::string>& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value);
  return list;
}

// The cloud's answer: any JSON, checked where it is read; only the outer shape is asked here.
const Json& answerArgument(const ArgumentValue& value) {
  // Only a non-object is turned away here; whoever reads a field of the answer must still check
  // that field.
  if (!value.isObject()) value.refuse("the cloud's answer as an object");
  return value.json();
}

// ---- the run ----

Json beginPullOp(CallContext& context, const Json& json) {
  Arguments args("beginPull", json);
  auto run = args.at(0);
  std::optional<std::string> runId, store;
  // Without a run, both ids stay unset and `beginPull` receives two empty optionals. A run that is
  // given must be an object, though either of its fields may be absent.
  if (!run.isMissing()) {
    run.object();
    runId = run.field("id").optionalText();
    store = run.field("storeId").optionalText();
  }
  auto counts = args.at(1);
  Json unique = Json::object();
  // The counts come back from the caller as outside input, so each is read as an integer before it
  // enters the run's state.
  for (const auto& [key, count] : counts.members()) unique[key] = count.integer();
  auto step = beginPull(context, runId, store, unique);
  return Json{{"state", step.state.toJson()}, {"request", step.request}};
}

Json applyPullPageOp(CallContext& context, const Json& json) {
  Arguments args("applyPullPage", json);
  PullState state = PullState::fromArgument(args.at(0));
  // The state is moved in and must not be read afterwards; the run's current state is the one in
  // `outcome.step`.
  auto outcome = applyPullPage(context, std::move(state), answerArgument(args.at(1)));
  Json refusal = outcome.step.state.refusal;
  // A page's business tables are refreshed once, when the run ends, not after every page: a
  // first download of thousands of pages would otherwise re-read every list on screen each
  // time. Bookkeeping tables stay in the answer's tables, so the page's image is still saved.
  Json staleTables = Json::array();
  // Takes the touched names out of the context and puts back only those that start with "_". With
  // "products" and "_sync_state" touched, "_sync_state" is touched again and "products" goes into
  // `staleTables`, for the caller to refresh when the run ends.
  for (const std::string& table : context.takeTouched()) {
    if (table.starts_with("_")) context.touch(table);
    else staleTables.push_back(table);
  }
  // If a page touched only business tables, the loop above would leave the context with no touched
  // table at all. Touching "_sync_state" keeps one there, so the page still counts as a change to
  // be saved. This test must come before `staleTables` is moved into the answer.
  if (!staleTables.empty()) context.touch("_sync_state");
  return Json{{"state", outcome.step.state.toJson()},
              {"request", outcome.step.request},
              {"pulled", outcome.pulled},
              {"updatedTables", textJson(outcome.updated_tables)},
              {"staleTables", std::move(staleTables)},
              {"setupCriticalReady", outcome.setup_critical_ready},
              {"refusal", refusal}};
}

Json finishPullOp(CallContext& context, const Json& json) {
  Arguments args("finishPull", json);
  PullState state = finishPull(context, PullState::fromArgument(args.at(0)));
  Json answer{{"pulled", state.pulled},
              {"updatedTables", textJson(state.updated_tables)},
              {"uniqueSkipCounts", state.unique_skip_counts}};
  // The key is present only when the run was refused, whereas `applyPullPage` sends it every time,
  // as null when there is no refusal.
  if (!state.refusal.is_null()) answer["refusal"] = state.refusal;
  return answer;
}

// One pulled row on its own, with its batch settled in the same call.
Json applyPulledRecordOp(CallContext& context, const Json& json) {
  Arguments args("applyPulledRecord", json);
  std::string table = args.at(0).nonEmptyText();
  // Checked before the columns are looked up, so a table outside the pulled set gets this error
  // even if it exists locally.
  if (table == TABLES_NEVER_PULLED || !isSyncedBusinessTable(context, table))
    throw DomainError("UNKNOWN_TABLE", "\"" + table + "\" is not a table this device pulls.");
  const Json& row = args.at(1).object();
  // The order of the tests matters: the key must exist before it is indexed, and must hold a
  // string before it is read as one.
  if (!row.contains("id") || !row["id"].is_string() || row["id"].get<std::string>().empty())
    args.at(1).field("id").refuse("the row's id as text");
  // Only columns the table really has are ever written, whatever the caller lists.
  std::vector<std::string> columns = getValidColumns(context, table);
  // The caller's list can only narrow the real columns: with id, name and price in the table and
  // "name" and "foo" listed, only name remains. A missing list keeps every column, while a list
  // that matches nothing leaves none. `columns` is a copy, so erasing from it does not alter the
  // list `getValidColumns` refers to.
  if (!args.at(2).isMissing()) {
    auto named = textList(args.at(2));
    std::erase_if(columns, [&](const std::string& column) {
      return std::find(named.begin(), named.end(), column) == named.end();
    });
  }
  // A state made for this one row. It carries the skip counts in and brings the new counts and the
  // `deferred` flag out, and it must outlive `page`, which holds a reference to it.
  PullState state;
  for (const auto& [key, count] : args.at(3).field("uniqueSkipCounts").members()) state.unique_skip_counts[key] = count.integer();
  PullPageContext page{state};
  auto result = applyPulledRecord(context, table, row, columns, page);
  // Runs after the row has been applied, because applying it is what fills `page.touched` with the
  // batches to settle.
  stock::recomputeBatchQuantities(context, page.touched);
  context.touch(table);
  // The local state ends with this call, so the caller has to pass `uniqueSkipCounts` back in with
  // the next row for the counting to continue.
  return Json{{"counted", result.counted},
              {"skipped", result.skipped},
              {"deferred", state.deferred},
              {"uniqueSkipCounts", state.unique_skip_counts}};
}

Json getValidColumnsOp(CallContext& context, const Json& json) {
  std::string table = Arguments("getValidColumns", json).at(0).text();
  try {
    return textJson(getValidColumns(context, table));
  } catch (const DomainError& error) {
    // An unknown table is answered with an empty list instead of an error; any other domain error
    // is passed on unchanged.
    if (error.code() == "UNKNOWN_TABLE") return Json::array();
    throw;
  }
}

Json readStoreRefusalOp(CallContext&, const Json& json) {
  Arguments args("readStoreRefusal", json);
  // The answer is passed on as whatever JSON it is, without the object check of `answerArgument`.
  return readStoreRefusal(args.at(0).json(), storeArgument(args.at(1)));
}

// ---- windows ----

Json rewindPullWindowOp(CallContext& context, const Json& json) {
  Arguments args("rewindPullWindow", json);
  bool rewound = rewindPullWindow(context, storeArgument(args.at(0)), args.at(1).nonEmptyText(), args.at(2).optionalText().value_or(""));
  context.touch("_sync_state");
  return rewound;
}

Json restoreExhaustedPullWindowsOp(CallContext& context, const Json& json) {
  Arguments args("restoreExhaustedPullWindows", json);
  auto tables = restoreExhaustedPullWindows(context, storeArgument(args.at(0)));
  context.touch("_sync_state");
  return textJson(tables);
}

Json clearPullWindowsOp(CallContext& context, const Json& json) {
  Arguments args("clearPullWindows", json);
  context.touch("_sync_state");
  return clearPullWindows(context, storeArgument(args.at(0)));
}

Json restorePullWindowsOp(CallContext& context, const Json& json) {
  Arguments args("restorePullWindows", json);
  Json rows = Json::array();
  for (const auto& row : args.at(1).optionalItems()) {
    // Each window is rebuilt from these five fields, so anything else in the caller's row is
    // dropped. Absent texts become null and an absent `rewind_count` becomes 0. All rows are
    // converted before `restorePullWindows` is called, so it never sees a half-read list.
    Json window{{"table_name", row.field("table_name").nonEmptyText()},
                {"last_synced_at", row.field("last_synced_at").optionalText() ? Json(*row.field("last_synced_at").optionalText()) : Json()},
                {"server_cursor", row.field("server_cursor").optionalText() ? Json(*row.field("server_cursor").optionalText()) : Json()},
                {"rewind_count", row.field("rewind_count").optionalInteger().value_or(0)},
                {"rewound_from", row.field("rewound_from").optionalText() ? Json(*row.field("rewound_from").optionalText()) : Json()}};
    rows.push_back(std::move(window));
  }
  context.touch("_sync_state");
  return restorePullWindows(context, storeArgument(args.at(0)), rows);
}

Json forgetWithheldPullWindowsOp(CallContext& context, const Json& json) {
  Arguments args("forgetWithheldPullWindows", json);
  forgetWithheldPullWindows(context, storeArgument(args.at(0)), textList(args.at(1)));
  context.touch("_sync_state");
  return nullptr;
}

// ---- deferred deltas ----

Json recordDeferredStockDeltaOp(CallContext& context, const Json& json) {
  Arguments args("recordDeferredStockDelta", json);
  recordDeferredStockDelta(context, args.at(0).nonEmptyText(), args.at(1).nonEmptyText(), args.at(2).number());
  context.touch("_pending_stock_deltas");
  return nullptr;
}

Json countDeferredStockDeltasOp(CallContext& context, const Json&) { return countDeferredStockDeltas(context); }

Json applyDeferredStockDeltasOp(CallContext& context, const Json& json) {
  Arguments args("applyDeferredStockDeltas", json);
  // Attempts are counted unless the caller passes `countAttempts` as false.
  return applyDeferredStockDeltas(context, args.at(0).field("countAttempts").optionalBoolean().value_or(true));
}

Json discardDeferredStockDeltasOp(CallContext& context, const Json& json) {
  discardDeferredStockDeltas(context, textList(Arguments("discardDeferredStockDeltas", json).at(0)));
  context.touch("_pending_stock_deltas");
  return nullptr;
}

// ---- stock integrity ----

Json verifyStockIntegrityOp(CallContext& context, const Json&) { return verifyStockIntegrity(context); }

Json summarizeIntegrityOp(CallContext&, const Json& json) {
  Arguments args("summarizeIntegrity", json);
  // Works on the report handed in and does not use the database.
  return summarizeIntegrity(args.at(0).object());
}

Json foldStockQuantitiesOp(CallContext& context, const Json& json) {
  Arguments args("foldStockQuantities", json);
  auto session = args.at(1);
  // The source defaults to "support". A missing session reaches `repairSessionFrom` as null, as it
  // does in the other repair operations below.
  return foldStockQuantities(context, args.at(0).optionalText().value_or("support"),
                             repairSessionFrom(session.isMissing() ? Json() : session.object()));
}

Json healStockIntegrityOp(CallContext& context, const Json& json) {
  Arguments args("healStockIntegrity", json);
  auto session = args.at(0);
  healStockIntegrity(context, repairSessionFrom(session.isMissing() ? Json() : session.object()));
  return nullptr;
}

Json movementLogIsCompleteOp(CallContext& context, const Json&) { return stock::movementLogIsComplete(context); }

Json logTillRepairOp(CallContext& context, const Json& json) {
  Arguments args("logTillRepair", json);
  auto details = args.at(2);
  auto session = args.at(3);
  // Missing details become an empty object, but a missing session becomes null, so the two
  // defaults are not interchangeable.
  logTillRepair(context, args.at(0).nonEmptyText(), args.at(1).nonEmptyText(), details.isMissing() ? Json::object() : details.object(),
                repairSessionFrom(session.isMissing() ? Json() : session.object()));
  return nullptr;
}

Json stockReconciliationBatchesOp(CallContext& context, const Json&) { return stockReconciliationBatches(context); }

Json applyStockReconciliationOp(CallContext& context, const Json& json) {
  Arguments args("applyStockReconciliation", json);
  // This is also an answer from the cloud, so it gets the same outer shape check as a pulled page.
  return applyStockReconciliation(context, answerArgument(args.at(0)));
}

Json assessSyncHealthOp(CallContext& context, const Json& json) {
  Arguments args("assessSyncHealth", json);
  const Json& counts = args.at(0).object();
  auto previous = args.at(1);
  // A missing previous value is passed as null, while the counts are required and must be an
  // object.
  return assessSyncHealth(context, counts, previous.isMissing() ? Json() : previous.object());
}

}  // namespace

// The names are what callers use, and handlers that read arguments repeat the same name to
// `Arguments`, so a rename has to change both places. A handler that touches a table has to be
// registered as `Write`.
void registerPullOperations(Registry& registry) {
  registry.add("beginPull", OperationKind::Write, beginPullOp);
  registry.add("applyPullPage", OperationKind::Write, applyPullPageOp);
  registry.add("finishPull", OperationKind::Write, finishPullOp);
  registry.add("applyPulledRecord", OperationKind::Write, applyPulledRecordOp);
  registry.add("getValidColumns", OperationKind::Read, getValidColumnsOp);
  registry.add("readStoreRefusal", OperationKind::Read, readStoreRefusalOp);
  registry.add("rewindPullWindow", OperationKind::Write, rewindPullWindowOp);
  registry.add("restoreExhaustedPullWindows", OperationKind::Write, restoreExhaustedPullWindowsOp);
  registry.add("clearPullWindows", OperationKind::Write, clearPullWindowsOp);
  registry.add("restorePullWindows", OperationKind::Write, restorePullWindowsOp);
  registry.add("forgetWithheldPullWindows", OperationKind::Write, forgetWithheldPullWindowsOp);
  registry.add("recordDeferredStockDelta", OperationKind::Write, recordDeferredStockDeltaOp);
  registry.add("countDeferredStockDeltas", OperationKind::Read, countDeferredStockDeltasOp);
  registry.add("applyDeferredStockDeltas", OperationKind::Write, applyDeferredStockDeltasOp);
  registry.add("discardDeferredStockDeltas", OperationKind::Write, discardDeferredStockDeltasOp);

  registry.add("verifyStockIntegrity", OperationKind::Read, verifyStockIntegrityOp);
  registry.add("summarizeIntegrity", OperationKind::Read, summarizeIntegrityOp);
  registry.add("foldStockQuantities", OperationKind::Write, foldStockQuantitiesOp);
  // Looks during an inspection session and reports that healing was skipped; writes nothing then.
  registry.add("healStockIntegrity", OperationKind::Write, healStockIntegrityOp, DuringInspection::OwnRule);
  registry.add("movementLogIsComplete", OperationKind::Read, movementLogIsCompleteOp);
  registry.add("logTillRepair", OperationKind::Write, logTillRepairOp);
  registry.add("stockReconciliationBatches", OperationKind::Read, stockReconciliationBatchesOp);
  registry.add("applyStockReconciliation", OperationKind::Write, applyStockReconciliationOp);
  registry.add("assessSyncHealth", OperationKind::Read, assessSyncHealthOp);
}

}  // namespace core::sync
