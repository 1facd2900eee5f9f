/*
 * Reads stored times, judges by them what is old or due, and sweeps tables to delete or queue
 * rows. A time that cannot be read yields nothing instead of an error, and each caller decides
 * what that means. Pruning fixes one reference time and uses it for the due check, the cutoff and
 * the new marker. Pruning and requeueing both pass over rows that have a queue entry, and both
 * report a changed table to the context only when at least one row was affected.
 */
#include "upkeep.h"

#include "../db/catalog.h"
#include "../db/sync_queue.h"
#include "../util/time.h"
#include "tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace core::sync {

namespace {

std::optional<int64_t> millisOf(const Json& value) {
  // Beyond what a JavaScript date can hold, a number is no time at all.
  constexpr double kLatest = 8.64e15;
  auto millis = [&](double number) -> std::optional<int64_t> {
    // The range is tested before the cast, because converting a double that does not fit int64_t
    // is undefined.
    if (!std::isfinite(number) || number > kLatest || number < -kLatest) return std::nullopt;
    return static_cast<int64_t>(number);
  };
  if (value.is_number()) return millis(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  // Only a text that is a number to its last character counts as one: for "2025-01-01T00:00:00Z"
  // the parse stops after 2025, so the text goes to the ISO reader.
  if (end == text.c_str() + text.size()) return millis(number);
  return millisFromIso(text);
}

}  // namespace

Json emptyDeliveredAges() {
  return Json{{"under_1m", 0}, {"under_5m", 0}, {"under_1h", 0}, {"under_1d", 0}, {"over_1d", 0}};
}

void countDeliveredAge(Json& ages, const Json& created_at, int64_t now_ms) {
  auto at = created_at.is_string() ? millisFromIso(created_at.get<std::string>()) : std::nullopt;
  if (!at) return;
  int64_t age = now_ms - *at;
  // Upper bounds are exclusive, so an age of exactly 60,000 ms falls in under_5m. A time in the
  // future gives a negative age and lands in under_1m.
  const char* bucket = age < 60'000        ? "under_1m"
                       : age < 300'000     ? "under_5m"
                       : age < 3'600'000   ? "under_1h"
                       : age < 86'400'000  ? "under_1d"
                                           : "over_1d";
  ages[bucket] = ages.value(bucket, int64_t{0}) + 1;
}

bool isIntervalElapsed(const Json& value, int64_t interval_ms, int64_t now_ms) {
  auto at = millisOf(value);
  // A future time counts as elapsed; otherwise a clock that was once ahead would hold the task
  // back until that time came round.
  if (!at || *at > now_ms) return true;
  return now_ms - *at >= interval_ms;
}

PruneOutcome pruneSyncedAuditLogs(CallContext& context, const PruneOptions& options) {
  auto& database = context.db();
  int64_t reference = options.now_ms.value_or(context.nowMillis());
  Json newest = database.query("SELECT MAX(last_synced_at) AS newest FROM _sync_state WHERE last_synced_at IS NOT NULL");
  // MAX over no rows still returns one row, holding null, so newest[0] exists and the reference
  // then stays as it was.
  if (auto window = newest[0]["newest"].is_string() ? millisFromIso(newest[0]["newest"].get<std::string>()) : std::nullopt)
    reference = std::min(reference, *window);

  PruneOutcome outcome;
  if (!options.force && !isIntervalElapsed(options.marker, AUDIT_PRUNE_INTERVAL_MS, reference)) return outcome;
  std::string cutoff = isoFromMillis(reference - options.retention_days * 86'400'000);
  // julianday compares moments, not text, and gives NULL for a time it cannot read, which keeps
  // that row.
  Json ids = database.query(
      "SELECT a.id FROM audit_logs a WHERE a._synced = 1 AND a.created_at IS NOT NULL "
      "AND julianday(a.created_at) < julianday(?) "
      "AND NOT EXISTS (SELECT 1 FROM _sync_queue q WHERE q.table_name = 'audit_logs' AND q.record_id = a.id)",
      Json::array({cutoff}));
  // Set even when no row matches, so an empty prune also starts a new interval.
  outcome.marker = isoFromMillis(reference);
  const std::size_t group_size = static_cast<std::size_t>(AUDIT_PRUNE_GROUP);
  // With groups of 400, 1,000 ids go in three deletes of 400, 400 and 200.
  for (std::size_t start = 0; start < ids.size(); start += group_size) {
    Json group = Json::array();
    for (std::size_t i = start; i < std::min<std::size_t>(ids.size(), start + group_size); ++i) group.push_back(ids[i]["id"]);
    outcome.deleted +=
        database.execute("DELETE FROM audit_logs WHERE id IN (SELECT value FROM json_each(?))", Json::array({group.dump()}))
            .rows_affected;
  }
  if (outcome.deleted > 0) context.touch("audit_logs");
  return outcome;
}

Json serializeRequeuePayload(const Json& row) {
  Json payload = Json::object();
  if (!row.is_object()) return payload;
  for (auto it = row.begin(); it != row.end(); ++it)
    if (!it.value().is_null()) payload[it.key()] = it.value();
  return payload;
}

std::vector<std::pair<std::string, int64_t>> requeueOrphanedRows(
    CallContext& context, const std::vector<std::string>& tables, const std::map<std::string, std::vector<std::string>>* ids) {
  std::vector<std::pair<std::string, int64_t>> counts;
  auto& database = context.db();
  for (const std::string& table : tables) {
    // Added before any skip below, so every table given has its entry. The reference stays valid
    // because the vector next grows only in the following round.
    counts.emplace_back(table, 0);
    int64_t& count = counts.back().second;
    std::optional<Json> wanted;
    if (ids) {
      // A table absent from the map is not narrowed at all, unlike one listed with no ids, which
      // is skipped.
      auto listed = ids->find(table);
      if (listed != ids->end()) {
        if (listed->second.empty()) continue;
        wanted = Json::array();
        for (const auto& id : listed->second) wanted->push_back(id);
      }
    }
    if (!isSyncedBusinessTable(context, table)) continue;
    std::string live = context.catalog().hasColumn(database, table, "_deleted") ? " AND COALESCE(t._deleted, 0) = 0" : "";
    std::string sql = "SELECT t.* FROM " + db::quoteIdentifier(table) + " t WHERE COALESCE(t._synced, 0) = 0" + live +
                      " AND NOT EXISTS (SELECT 1 FROM _sync_queue q WHERE q.table_name = ? AND q.record_id = t.id)";
    Json params = Json::array({table});
    if (wanted) {
      sql += " AND t.id IN (SELECT value FROM json_each(?))";
      params.push_back(wanted->dump());
    }
    for (const Json& row : database.query(sql, params)) {
      if (!row.contains("id") || row["id"].is_null()) continue;
      std::string created_at = row.contains("created_at") && row["created_at"].is_string()
                                   ? row["created_at"].get<std::string>()
                                   : context.nowIso();
      db::appendToSyncQueue(context, table, row["id"], "INSERT", serializeRequeuePayload(row), created_at);
      ++count;
    }
    if (count > 0) context.touch("_sync_queue");
  }
  return counts;
}

}  // namespace core::sync
