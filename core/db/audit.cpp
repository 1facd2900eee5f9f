#include "audit.h"

#include "../util/ids.h"
#include "../util/js_json.h"
#include "sync_queue.h"
#include "write_chunks.h"

namespace core::db {

const std::vector<std::string>& auditActions() {
  static const std::vector<std::string> actions = {
      "LOGIN",         "LOGOUT",        "LOGIN_FAILED",  "PIN_CHANGED",          "SALE_RETURN",
      "STOCK_ADJUSTMENT", "STOCK_EXPIRED", "STOCK_DAMAGED", "RECEIVE_PO", "BATCH_COST_CORRECTED",
      "RESELLER_COMMISSION_REDEEMED", "FACTORY_RESET"};
  return actions;
}

bool isDedupableAuditAction(const std::string& action) { return action == "LOGIN_FAILED"; }

namespace {

constexpr std::size_t kAuditColumns = 10;

Json optional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json storeOf(CallContext& context, const AuditEntry& entry) {
  return entry.store_id ? Json(*entry.store_id) : optional(context.session().active_store_id);
}

// The details column: the text as given or printed, or null.
Json detailsOf(const AuditEntry& entry) {
  return entry.details_text      ? Json(*entry.details_text)
         : entry.details.is_null() ? Json(nullptr)
                                   : Json(toJsJson(entry.details));
}

// Raises the count of the newest unsynced row of the same failure instead of adding one.
bool mergeIntoUnsyncedRow(CallContext& context, const AuditEntry& entry, const Json& store, const Json& details,
                          const std::string& now) {
  auto& database = context.db();
  Json rows = database.query(
      "SELECT id, occurrence_count FROM audit_logs WHERE action = ? AND table_name IS ? AND record_id IS ? AND store_id IS ? "
      "AND _synced = 0 AND _deleted = 0 ORDER BY created_at DESC LIMIT 1",
      Json::array({entry.action, entry.table_name, entry.record_id, store}));
  if (rows.empty()) return false;
  Json id = rows[0]["id"];
  int64_t count = (rows[0]["occurrence_count"].is_number() ? rows[0]["occurrence_count"].get<int64_t>() : 1) + 1;
  database.execute("UPDATE audit_logs SET occurrence_count = ?, last_occurred_at = ?, updated_at = ?, details = ? WHERE id = ?",
                   Json::array({count, now, now, details, id}));
  Json queued = database.query(
      "SELECT id, payload FROM _sync_queue WHERE table_name = 'audit_logs' AND record_id = ? AND operation = 'INSERT' "
      "ORDER BY id DESC LIMIT 1",
      Json::array({id}));
  if (!queued.empty()) {
    Json payload = queued[0]["payload"].is_string()
                       ? Json::parse(queued[0]["payload"].get<std::string>(), nullptr, /*allow_exceptions=*/false)
                       : Json(Json::value_t::discarded);
    if (payload.is_object()) {
      payload["occurrence_count"] = count;
      payload["last_occurred_at"] = now;
      payload["updated_at"] = now;
      payload["details"] = details;
      database.execute("UPDATE _sync_queue SET payload = ? WHERE id = ?", Json::array({toJsJson(payload), queued[0]["id"]}));
    } else {
      context.log("error", "Failed to update queued audit-log payload for dedup");
    }
  }
  context.touch("audit_logs");
  context.touch("_sync_queue");
  return true;
}

}  // namespace

PreparedAudit prepareAudit(CallContext& context, const AuditEntry& entry, const std::string& now,
                           const RandomSource& random) {
  const auto& session = context.session();
  Json store = storeOf(context, entry);
  Json details = detailsOf(entry);
  PreparedAudit prepared;
  prepared.id = generateId(random);
  prepared.now = now;
  const std::string& id = prepared.id;
  Json user = entry.user_id ? Json(*entry.user_id) : optional(session.current_user_id);
  Json correlation = optional(entry.correlation_id);
  // The queue payload is printed field by field, as toJsJson prints the row object, without
  // building that object (the details text is long and would be copied into it).
  std::string& payload = prepared.payload;
  payload.reserve(320 + (details.is_string() ? details.get_ref<const std::string&>().size() * 5 / 4 : 0));
  auto key = [&payload](const char* name) {
    payload += payload.empty() ? "{\"" : ",\"";
    payload += name;
    payload += "\":";
  };
  // Appended in place: no temporary value or text per field.
  auto field = [&](const char* name, const Json& value) {
    key(name);
    appendJsJson(payload, value);
  };
  auto text = [&](const char* name, const std::string& value) {
    key(name);
    appendJsString(payload, value);
  };
  text("id", id);
  field("user_id", user);
  field("store_id", store);
  text("action", entry.action);
  text("table_name", entry.table_name);
  field("record_id", entry.record_id);
  field("details", details);
  field("correlation_id", correlation);
  key("occurrence_count");
  payload += '1';
  text("last_occurred_at", now);
  text("created_at", now);
  text("updated_at", now);
  payload += '}';

  auto& bound = prepared.values.get_ref<Json::array_t&>();
  bound.reserve(kAuditColumns);
  bound.emplace_back(id);
  bound.emplace_back(std::move(user));
  bound.emplace_back(std::move(store));
  bound.emplace_back(entry.action);
  bound.emplace_back(entry.table_name);
  bound.emplace_back(entry.record_id);
  bound.emplace_back(std::move(details));
  bound.emplace_back(std::move(correlation));
  bound.emplace_back(now);
  bound.emplace_back(now);
  return prepared;
}

void insertAuditRows(CallContext& context, std::vector<PreparedAudit>& rows) {
  static const std::string kColumns =
      " INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
      "occurrence_count, last_occurred_at, created_at) VALUES ";
  static const std::string kRow = "(?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)";
  forEachChunk(rows.size(), [&](std::size_t first, std::size_t count) {
    Json values = Json::array();
    auto& bound = values.get_ref<Json::array_t&>();
    bound.reserve(count * kAuditColumns);
    for (std::size_t i = first; i < first + count; ++i)
      for (Json& value : rows[i].values.get_ref<Json::array_t&>()) bound.push_back(std::move(value));
    context.db().execute(repeatedRows(insertVerb(count) + kColumns, kRow, count), values);
  });
  if (!rows.empty()) context.touch("audit_logs");
}

void logAction(CallContext& context, const AuditEntry& entry) {
  std::string now = context.nowIso();
  if (isDedupableAuditAction(entry.action) &&
      mergeIntoUnsyncedRow(context, entry, storeOf(context, entry), detailsOf(entry), now))
    return;
  std::vector<PreparedAudit> rows;
  rows.push_back(prepareAudit(context, entry, now, context.random()));
  std::string id = rows[0].id;
  std::string payload = std::move(rows[0].payload);
  insertAuditRows(context, rows);
  // Appended directly: an audit row is never merged with another change.
  appendPrintedToSyncQueue(context, "audit_logs", id, "INSERT", payload, now);
  context.touch("_sync_queue");
}

}  // namespace core::db
