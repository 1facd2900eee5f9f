/*
 * Turns audit entries into audit_logs rows and the JSON payloads that carry them through
 * _sync_queue. logAction handles a single entry: it first tries to fold a repeatable failure into
 * a row still waiting to sync, and otherwise prepares the row, inserts it and queues its payload.
 * Callers writing many rows use prepareAudit and insertAuditRows themselves and queue the payloads
 * on their own. Row and payload are both taken from one PreparedAudit, so a column added to one
 * has to be added to the other.
 */
#include "audit.h"

#include "../util/ids.h"
#include "../util/js_json.h"
#include "sync_queue.h"
#include "write_chunks.h"

#include <algorithm>
#include <deque>
#include <string_view>

namespace core::db {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& auditActions() {
  static const std::vector<std::string> actions = {
      "LOGIN",         "LOGOUT",        "LOGIN_FAILED",  "PIN_CHANGED",          "SALE_RETURN",
      "STOCK_ADJUSTMENT", "STOCK_EXPIRED", "STOCK_DAMAGED", "RECEIVE_PO", "BATCH_COST_CORRECTED",
      "RESELLER_COMMISSION_REDEEMED", "FACTORY_RESET"};
  return actions;
}

// An action named here is merged by logAction on action, table, record and store alone, and the
// merged row keeps only the latest details. It suits events where the count matters more than each
// occurrence.
bool isDedupableAuditAction(const std::string& action) { return action == "LOGIN_FAILED"; }

namespace {

// Bound values per row in auditInsert: eleven columns less occurrence_count, which is the literal
// 1. The instant counts twice, once for each time column.
constexpr std::size_t kAuditColumns = 10;
constexpr std::size_t kSharedAuditValues = 5;  // user, store, action, table, correlation
constexpr std::size_t kOwnAuditValues = 4;     // id, record, details, instant

constexpr const char* kAuditInsertColumns =
    " INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
    "occurrence_count, last_occurred_at, created_at) VALUES ";

// The insert of `rows` audit rows, each with its own values. Made once per chunk size.
const std::string& auditInsert(std::size_t rows) {
  static const auto texts = chunkTexts([](std::size_t count) {
    return repeatedRows(insertVerb(count) + kAuditInsertColumns, "(?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)", count);
  });
  return texts.at(chunkIndex(rows));
}

// The insert of `rows` audit rows sharing ?1 to ?5 (user, store, action, table, correlation);
// each row's id, record, details and instant follow in turn, the instant stamping both times.
const std::string& sharedAuditInsert(std::size_t rows) {
  // Numbered parameters let every row point back at the same five values. With five shared and
  // four own, row 0 starts at ?6 and reads (?6, ?1, ?2, ?3, ?4, ?7, ?8, ?5, 1, ?9, ?9); row 1
  // starts at ?10. Three rows thus bind 17 values instead of 30.
  static const auto texts = chunkTexts([](std::size_t count) {
    std::string sql = insertVerb(count) + kAuditInsertColumns;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t own = kSharedAuditValues + 1 + i * kOwnAuditValues;
      if (i > 0) sql += ", ";
      sql += "(?" + std::to_string(own) + ", ?1, ?2, ?3, ?4, ?" + std::to_string(own + 1) + ", ?" +
             std::to_string(own + 2) + ", ?5, 1, ?" + std::to_string(own + 3) + ", ?" + std::to_string(own + 3) + ")";
    }
    return sql;
  });
  return texts.at(chunkIndex(rows));
}

Json optional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The entry's store, or else the session's.
const std::optional<std::string>& storeIdOf(CallContext& context, const AuditEntry& entry) {
  // Answers a reference into the entry or the session, so it must not be kept longer than either.
  return entry.store_id ? entry.store_id : context.session().active_store_id;
}

Json storeOf(CallContext& context, const AuditEntry& entry) { return optional(storeIdOf(context, entry)); }

// The details column's text when none was given printed: `details` printed, or none.
std::optional<std::string> printedDetails(const Json& details) {
  // Without this check a JSON null would be stored as the four-letter text "null" instead of an
  // SQL NULL.
  if (details.is_null()) return std::nullopt;
  return toJsJson(details);
}

// The details column: the text as given or printed, or null.
Json detailsOf(const AuditEntry& entry) {
  // Text already printed wins over `details`, the same choice prepareAudit makes, so merged and
  // new rows store details alike.
  return entry.details_text ? Json(*entry.details_text) : optional(printedDetails(entry.details));
}

// Raises the count of the newest unsynced row of the same failure instead of adding one.
bool mergeIntoUnsyncedRow(CallContext& context, const AuditEntry& entry, const Json& store, const Json& details,
                          const std::string& now) {
  auto& database = context.db();
  // IS matches NULL with NULL where = would not, so failures without a record or store still find
  // their earlier row. Only rows with _synced = 0 qualify; once a row is synced, the next failure
  // starts a new one.
  Json rows = database.query(
      "SELECT id, occurrence_count FROM audit_logs WHERE action = ? AND table_name IS ? AND record_id IS ? AND store_id IS ? "
      "AND _synced = 0 AND _deleted = 0 ORDER BY created_at DESC LIMIT 1",
      Json::array({entry.action, entry.table_name, entry.record_id, store}));
  // False tells logAction to insert a fresh row.
  if (rows.empty()) return false;
  Json id = rows[0]["id"];
  // A count that is not a number is taken as 1, so the first merge makes it 2.
  int64_t count = (rows[0]["occurrence_count"].is_number() ? rows[0]["occurrence_count"].get<int64_t>() : 1) + 1;
  // created_at is left alone: it keeps the first failure's time while last_occurred_at moves to
  // the latest.
  database.execute("UPDATE audit_logs SET occurrence_count = ?, last_occurred_at = ?, updated_at = ?, details = ? WHERE id = ?",
                   Json::array({count, now, now, details, id}));
  // The queued insert was printed with the old count, so its payload has to change along with the
  // row, or the push would send stale figures.
  Json queued = database.query(
      "SELECT id, payload FROM _sync_queue WHERE table_name = 'audit_logs' AND record_id = ? AND operation = 'INSERT' "
      "ORDER BY id DESC LIMIT 1",
      Json::array({id}));
  if (!queued.empty()) {
    // Parsing without exceptions gives a discarded value for broken text, the same value used for
    // a payload that is not text. Neither is an object, so both end in the log line below, and the
    // audit row keeps its raised count.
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

// The entry is consumed: its strings are moved out, and a missing user or store is filled from the
// session. The payload is printed from the prepared fields rather than from the entry, so it
// carries the values the insert will bind.
PreparedAudit prepareAudit(CallContext& context, AuditEntry&& entry, const std::string& now, const RandomSource& random,
                           AuditPrintCache* cache) {
  const auto& session = context.session();
  PreparedAudit prepared;
  prepared.id = generateId(random);
  prepared.now = now;
  prepared.user_id = entry.user_id ? std::move(entry.user_id) : session.current_user_id;
  prepared.store_id = storeIdOf(context, entry);
  prepared.action = std::move(entry.action);
  prepared.table_name = std::move(entry.table_name);
  prepared.record_id = std::move(entry.record_id);
  prepared.details = entry.details_text ? std::move(entry.details_text) : printedDetails(entry.details);
  prepared.correlation_id = std::move(entry.correlation_id);
  // The queue payload is printed field by field, as toJsJson prints the row object, without
  // building that object (the details text is long and would be copied into it).
  std::string& payload = prepared.payload;
  // A guess at the final size to avoid regrowing: 320 for keys and short fields, plus a quarter
  // over the details for the quotes that get escaped. Details of 400 bytes reserve 820; a longer
  // result still fits by growing.
  payload.reserve(320 + (prepared.details ? prepared.details->size() * 5 / 4 : 0));
  // Each key is written with its punctuation, as one piece of known length.
  using namespace std::string_view_literals;
  auto text = [&](std::string_view key, const std::string& value) {
    payload += key;
    appendJsString(payload, value);
  };
  auto optionalText = [&](std::string_view key, const std::optional<std::string>& value) {
    payload += key;
    if (value)
      appendJsString(payload, *value);
    else
      payload += "null"sv;
  };
  text("{\"id\":"sv, prepared.id);
  // The kept text is reused only if all four fields match; `filled` keeps a new cache, whose
  // fields are blank, from passing as a match. The id differs per row and is therefore printed
  // before this part.
  const bool cached = cache && cache->filled && cache->user_id == prepared.user_id &&
                      cache->store_id == prepared.store_id && cache->action == prepared.action &&
                      cache->table_name == prepared.table_name;
  if (cached) {
    payload += cache->printed;
  } else {
    // Marks where the four fields begin, so that exactly their text, leading comma included, can
    // be copied into the cache.
    const std::size_t from = payload.size();
    optionalText(",\"user_id\":"sv, prepared.user_id);
    optionalText(",\"store_id\":"sv, prepared.store_id);
    text(",\"action\":"sv, prepared.action);
    text(",\"table_name\":"sv, prepared.table_name);
    if (cache) {
      cache->user_id = prepared.user_id;
      cache->store_id = prepared.store_id;
      cache->action = prepared.action;
      cache->table_name = prepared.table_name;
      cache->printed.assign(payload, from, std::string::npos);
      cache->filled = true;
    }
  }
  payload += ",\"record_id\":"sv;
  appendJsJson(payload, prepared.record_id);
  optionalText(",\"details\":"sv, prepared.details);
  optionalText(",\"correlation_id\":"sv, prepared.correlation_id);
  // Matches the literal 1 in the insert statements; a later merge raises both.
  payload += ",\"occurrence_count\":1"sv;
  // The three stamps are one instant, printed once.
  payload += ",\"last_occurred_at\":"sv;
  const std::size_t stamp = payload.size();
  appendJsString(payload, now);
  const std::size_t stampSize = payload.size() - stamp;
  payload += ",\"created_at\":"sv;
  // Copies the printed stamp from the payload itself, by position rather than by pointer, because
  // the append may move the buffer.
  payload.append(payload, stamp, stampSize);
  payload += ",\"updated_at\":"sv;
  payload.append(payload, stamp, stampSize);
  payload += '}';
  return prepared;
}

// Works chunk by chunk and picks the shorter shared statement for each chunk on its own, so one
// mixed chunk doesn't affect the others. The order of the pushed values must follow the
// placeholders of the statement chosen.
void insertAuditRows(CallContext& context, const std::vector<PreparedAudit>& rows) {
  using sqlbridge::BoundValue;
  auto optionalText = [](const std::optional<std::string>& value) {
    return value ? BoundValue::text(*value) : BoundValue::null();
  };
  std::vector<BoundValue> values;
  // A deque leaves its elements in place as it grows, so text added for one row's record id stays
  // valid while later rows are bound.
  std::deque<std::string> texts;
  forEachChunk(rows.size(), [&](std::size_t first, std::size_t count) {
    values.clear();
    const PreparedAudit& lead = rows[first];
    // Compares everything except id, record, details and instant, which the shared statement takes
    // per row. A chunk of one row always matches itself, so a single logAction row binds 9 values.
    auto sharesLead = [&](const PreparedAudit& row) {
      return row.user_id == lead.user_id && row.store_id == lead.store_id && row.action == lead.action &&
             row.table_name == lead.table_name && row.correlation_id == lead.correlation_id;
    };
    if (std::all_of(rows.begin() + first, rows.begin() + first + count, sharesLead)) {
      // Who, where, what and why bound once for the chunk, and each row's one instant once.
      values.reserve(kSharedAuditValues + count * kOwnAuditValues);
      // These five become ?1 to ?5, in this order.
      values.push_back(optionalText(lead.user_id));
      values.push_back(optionalText(lead.store_id));
      values.push_back(BoundValue::text(lead.action));
      values.push_back(BoundValue::text(lead.table_name));
      values.push_back(optionalText(lead.correlation_id));
      for (std::size_t i = first; i < first + count; ++i) {
        const PreparedAudit& row = rows[i];
        values.push_back(BoundValue::text(row.id));
        values.push_back(boundValue(row.record_id, texts));
        values.push_back(optionalText(row.details));
        values.push_back(BoundValue::text(row.now));
      }
      context.db().executeTyped(sharedAuditInsert(count), values);
      // Ends this chunk only; forEachChunk goes on with the next.
      return;
    }
    values.reserve(count * kAuditColumns);
    for (std::size_t i = first; i < first + count; ++i) {
      const PreparedAudit& row = rows[i];
      values.push_back(BoundValue::text(row.id));
      values.push_back(optionalText(row.user_id));
      values.push_back(optionalText(row.store_id));
      values.push_back(BoundValue::text(row.action));
      values.push_back(BoundValue::text(row.table_name));
      values.push_back(boundValue(row.record_id, texts));
      values.push_back(optionalText(row.details));
      values.push_back(optionalText(row.correlation_id));
      // Bound twice, for last_occurred_at and created_at.
      values.push_back(BoundValue::text(row.now));
      values.push_back(BoundValue::text(row.now));
    }
    context.db().executeTyped(auditInsert(count), values);
  });
  if (!rows.empty()) context.touch("audit_logs");
}

// One instant is read up front and used for the row, its payload and its queue entry, or for the
// merge, so their times agree.
void logAction(CallContext& context, const AuditEntry& entry) {
  std::string now = context.nowIso();
  if (isDedupableAuditAction(entry.action) &&
      mergeIntoUnsyncedRow(context, entry, storeOf(context, entry), detailsOf(entry), now))
    return;
  // The details as the row's text, printed once; the entry's other fields are short.
  AuditEntry row{entry.action,         entry.table_name, entry.record_id,
                 Json(),               entry.store_id,   entry.correlation_id,
                 entry.user_id,        entry.details_text ? entry.details_text : printedDetails(entry.details)};
  std::vector<PreparedAudit> rows;
  // The prepared row only views `now`, which is why that string stays a local until the insert and
  // the queue entry are done.
  rows.push_back(prepareAudit(context, std::move(row), now, context.random()));
  insertAuditRows(context, rows);
  // Appended directly: an audit row is never merged with another change.
  appendPrintedToSyncQueue(context, "audit_logs", rows[0].id, "INSERT", rows[0].payload, now);
  // audit_logs was already touched by insertAuditRows, so only the queue is left to report.
  context.touch("_sync_queue");
}

}  // namespace core::db
