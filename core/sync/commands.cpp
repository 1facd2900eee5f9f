/*
 * Runs operator commands against the sync queue, one savepoint per command, and turns each outcome
 * into a result. A refusal is an ordinary result, while an exception other than StorageError
 * undoes that command and becomes a "failed" result, so later commands still run. Results are
 * stored by command id, read back in the order they were recorded, and stay in the table until
 * deleted by id.
 */
#include "commands.h"

#include "../db/sync_queue.h"
#include "../util/errors.h"
#include "savepoint.h"

namespace core::sync {

namespace {

constexpr std::size_t kResultLimit = 200;

CommandResult carryOut(CallContext& context, const SyncCommand& command) {
  auto& database = context.db();
  // A command without a table name or record id matches nothing, so it ends as a refusal and never
  // reaches the UPDATE or DELETE.
  auto matching = [&] {
    if (command.table_name.empty() || command.record_id.empty()) return Json::array();
    return database.query("SELECT id FROM _sync_queue WHERE table_name = ? AND record_id = ?",
                          Json::array({command.table_name, command.record_id}));
  };
  if (command.action == "retry") {
    Json rows = matching();
    if (rows.empty()) return {command.id, "refused", "no matching queue row"};
    database.execute(
        "UPDATE _sync_queue SET retry_count = 0, next_retry_at = NULL, last_error = NULL "
        "WHERE table_name = ? AND record_id = ?",
        Json::array({command.table_name, command.record_id}));
    context.touch("_sync_queue");
    return {command.id, "applied", "requeued " + std::to_string(rows.size()) + " row(s)"};
  }
  if (command.action == "abandon") {
    // Only the device's own reports may be given up; business rows must reach the cloud.
    if (command.table_name != "feedback" && command.table_name != "audit_logs") {
      if (command.table_name.empty()) return {command.id, "refused", "no matching queue row"};
      return {command.id, "refused", command.table_name + " holds business data and cannot be abandoned"};
    }
    // Read before the delete, because the answer reports how many rows were there.
    Json rows = matching();
    if (rows.empty()) return {command.id, "refused", "no matching queue row"};
    database.execute("DELETE FROM _sync_queue WHERE table_name = ? AND record_id = ?",
                     Json::array({command.table_name, command.record_id}));
    context.touch("_sync_queue");
    // Runs in the same savepoint as the delete, so if this throws, the queue rows come back too.
    db::markConflictSettled(context, command.table_name, command.record_id);
    return {command.id, "applied", "discarded " + std::to_string(rows.size()) + " queued row(s)"};
  }
  if (command.action == "send_payload") return {command.id, "refused", "send_payload is not implemented yet"};
  // The device report is built by the diagnostics, which this till does not have yet.
  if (command.action == "send_device_report") return {command.id, "refused", "could not deliver the report"};
  return {command.id, "refused", "unknown action: " + command.action};
}

// Cuts by bytes, not characters. With a limit of 200 and a three-byte character at bytes 199 to
// 201, byte 200 is a continuation byte, so the cut steps back to 199 and the whole character is
// dropped.
std::string firstCharacters(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // Never split a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::vector<CommandResult> applySyncCommands(CallContext& context, const std::vector<SyncCommand>& commands) {
  std::vector<CommandResult> results;
  auto& database = context.db();
  for (const SyncCommand& command : commands) {
    CommandResult result;
    database.execute("SAVEPOINT sync_command");
    try {
      result = carryOut(context, command);
      database.execute("RELEASE sync_command");
    } catch (const StorageError&) {
      // A storage error ends the batch at once: the remaining commands are not tried and no
      // results are returned.
      throw;
    } catch (const std::exception& error) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE must follow
      // to close it before the next command opens one of the same name.
      database.execute("ROLLBACK TO sync_command");
      database.execute("RELEASE sync_command");
      std::string message = error.what();
      result = {command.id, "failed", message.empty() ? "unknown error" : firstCharacters(message, kResultLimit)};
    }
    // Done after the command's own savepoint is closed, so the rollback of a failed command cannot
    // take its result away.
    withSavepoint(context, "[Sync] Could not persist a command result:", [&] { recordCommandResult(context, result); });
    results.push_back(std::move(result));
  }
  return results;
}

// There is one row per command id. A command carried out again replaces its earlier result and
// gets a new time, which moves it to the back of the reading order.
void recordCommandResult(CallContext& context, const CommandResult& result) {
  context.db().execute(
      "INSERT INTO _pending_command_results (command_id, status, result, recorded_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(command_id) DO UPDATE SET status = excluded.status, result = excluded.result, "
      "recorded_at = excluded.recorded_at",
      Json::array({result.id, result.status, result.result, context.nowIso()}));
  context.touch("_pending_command_results");
}

// The command id breaks ties between equal times, so repeated reads with the same limit give the
// same rows in the same order.
Json readPendingCommandResults(CallContext& context, int64_t limit) {
  Json list = Json::array();
  for (const Json& row : context.db().query(
           "SELECT command_id, status, result FROM _pending_command_results ORDER BY recorded_at, command_id LIMIT ?",
           Json::array({limit})))
    list.push_back(Json{{"id", row["command_id"]},
                        {"status", row["status"]},
                        {"result", row["result"].is_null() ? Json("") : row["result"]}});
  return list;
}

// Ids that are not in the table add nothing to the count, and the table is reported as touched
// only if a row went away.
int64_t deleteCommandResults(CallContext& context, const std::vector<std::string>& ids) {
  int64_t deleted = 0;
  for (const std::string& id : ids)
    deleted += context.db()
                   .execute("DELETE FROM _pending_command_results WHERE command_id = ?", Json::array({id}))
                   .rows_affected;
  if (deleted > 0) context.touch("_pending_command_results");
  return deleted;
}

}  // namespace core::sync
