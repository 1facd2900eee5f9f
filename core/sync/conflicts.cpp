/*
 * Keeps the list of refused changes in _sync_conflicts. A row starts with a null resolved_at,
 * counts as open until one of the resolving functions stamps it, and may be trimmed away by a
 * later insert. The changed fields are held as one comma-joined text, the form that
 * conflictFieldList builds and conflictTouchedField takes apart.
 */
#include "conflicts.h"

#include <algorithm>

namespace core::sync {

// The trim runs after the insert and deletes only the surplus: 503 rows give a LIMIT of 3, and 500
// or fewer give 0. The MAX matters because SQLite reads a negative LIMIT as no limit, which would
// empty the table.
void recordTerminalConflict(CallContext& context, const ConflictRecord& conflict) {
  auto& database = context.db();
  database.execute(
      "INSERT INTO _sync_conflicts (table_name, record_id, reason, fields, detected_at, resolved_at) "
      "VALUES (?, ?, ?, ?, ?, NULL)",
      Json::array({conflict.table_name, conflict.record_id, conflict.reason,
                   conflict.fields ? Json(*conflict.fields) : Json(nullptr), context.nowIso()}));
  // Resolved rows are spent first; among equals the oldest detection, then the oldest row.
  database.execute(
      "DELETE FROM _sync_conflicts WHERE id IN (SELECT id FROM _sync_conflicts "
      "ORDER BY resolved_at IS NULL, detected_at, id "
      "LIMIT MAX(0, (SELECT COUNT(*) FROM _sync_conflicts) - ?))",
      Json::array({MAX_CONFLICT_ROWS}));
  context.touch("_sync_conflicts");
}

// Rows already resolved keep their first time and are not counted, so a record listed twice counts
// once. All rows resolved in one call share the same time.
int64_t resolveConflictsForRecords(CallContext& context, const std::vector<RecordRef>& records) {
  int64_t resolved = 0;
  std::string now = context.nowIso();
  for (const RecordRef& record : records) {
    resolved += context.db()
                    .execute("UPDATE _sync_conflicts SET resolved_at = ? WHERE table_name = ? AND record_id = ? "
                             "AND resolved_at IS NULL",
                             Json::array({now, record.table_name, record.record_id}))
                    .rows_affected;
  }
  if (resolved > 0) context.touch("_sync_conflicts");
  return resolved;
}

int64_t resolveConflictsById(CallContext& context, const std::vector<int64_t>& ids) {
  int64_t resolved = 0;
  std::string now = context.nowIso();
  for (int64_t id : ids)
    resolved += context.db()
                    .execute("UPDATE _sync_conflicts SET resolved_at = ? WHERE id = ? AND resolved_at IS NULL",
                             Json::array({now, id}))
                    .rows_affected;
  if (resolved > 0) context.touch("_sync_conflicts");
  return resolved;
}

Json getUnresolvedConflicts(CallContext& context, const std::string& table, const std::vector<std::string>& record_ids) {
  if (record_ids.empty()) return Json::array();
  // The ids travel as one JSON text that json_each unpacks, so the statement needs two parameters
  // however many ids there are.
  Json ids = Json::array();
  for (const auto& id : record_ids) ids.push_back(id);
  return context.db().query(
      "SELECT * FROM _sync_conflicts WHERE table_name = ? AND resolved_at IS NULL "
      "AND record_id IN (SELECT value FROM json_each(?)) ORDER BY detected_at, id",
      Json::array({table, ids.dump()}));
}

// Without a usable field list the conflict is taken to concern every field. Otherwise whole names
// are compared: "price,stock_level" matches "price" but not "stock".
bool conflictTouchedField(const Json& conflict, const std::string& field) {
  if (!conflict.is_object() || !conflict.contains("fields") || !conflict["fields"].is_string()) return true;
  const std::string& fields = conflict["fields"].get_ref<const std::string&>();
  if (fields.empty()) return true;
  std::size_t start = 0;
  // For "name,price" the pieces start at 0 and 5; the next start is 11, past the length of 10,
  // which ends the loop.
  while (start <= fields.size()) {
    std::size_t end = fields.find(',', start);
    if (end == std::string::npos) end = fields.size();
    if (fields.compare(start, end - start, field) == 0 && end - start == field.size()) return true;
    start = end + 1;
  }
  return false;
}

// A payload with the keys price, _version and name gives "name,price". When nothing is left,
// recordTerminalConflict stores the missing list as NULL, which conflictTouchedField reads as
// touching every field.
std::optional<std::string> conflictFieldList(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  std::vector<std::string> keys;
  for (auto it = payload.begin(); it != payload.end(); ++it)
    if (it.key().empty() || it.key()[0] != '_') keys.push_back(it.key());
  if (keys.empty()) return std::nullopt;
  // Sorted as JavaScript sorts strings (UTF-16 order; equal to byte order below U+10000).
  std::sort(keys.begin(), keys.end());
  std::string joined;
  for (const auto& key : keys) joined += (joined.empty() ? "" : ",") + key;
  return joined;
}

}  // namespace core::sync
