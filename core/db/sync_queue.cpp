/*
 * Keeps local changes as rows of _sync_queue until the push has delivered them. Writers append
 * rows singly or in chunks, and addToSyncQueue first tries to fold an UPDATE into one already
 * waiting. getPendingSyncItems reads the rows that are due; the outcome comes back through
 * markSynced, which deletes them, or recordSyncFailure, which sets the retry time the next read
 * filters on. Between calls the functions share nothing but cached SQL texts and the table's own
 * columns, such as retry_count, next_retry_at and last_error. None of them begins a transaction,
 * so keeping a change and its queue row together is up to the caller.
 */
#include "sync_queue.h"

#include "../util/errors.h"
#include "../util/js_json.h"
#include "../util/sync_noise.h"
#include "../util/time.h"
#include "catalog.h"
#include "write_chunks.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace core::db {

namespace {

// Limits the error text alone: the truncation marker and the "[REPORTED] " prefix come on top of
// it.
constexpr std::size_t kErrorLimit = 300;
constexpr int64_t kFirstDelayMs = 30'000;
constexpr int64_t kLongestDelayMs = 3'600'000;

// At most 300 characters (counted as the page counts them: UTF-16 units) plus a marker.
std::string shorten(const std::string& text) {
  // The lead byte of each UTF-8 character gives its length in bytes, and a four-byte character
  // counts as two units. The cut is made at the start of a character, so none is split: after 299
  // ASCII letters an emoji would reach 301 units, and the text ends before it.
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t width = length == 4 ? 2 : 1;
    if (units + width > kErrorLimit) return text.substr(0, i) + "…[truncated]";
    units += width;
    i += length;
  }
  return text;
}

// The last two columns are filled by literals in the row text (0 and NULL), so a new entry has no
// failures and is due at once, and five values are left to bind.
constexpr const char* kQueueInsertColumns =
    " INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, next_retry_at) VALUES ";
// Both the parameter numbers in sharedQueueInsert and the values bound in appendManyToSyncQueue
// follow this count and order; change them together.
constexpr std::size_t kOwnQueueValues = 3;  // record, payload, instant

// The insert of `rows` queue entries, each with its own values. Made once per chunk size.
const std::string& queueInsert(std::size_t rows) {
  // Built on the first call and kept for the life of the process, so later calls with the same
  // chunk size get the identical text.
  static const auto texts = chunkTexts([](std::size_t count) {
    return repeatedRows(insertVerb(count) + kQueueInsertColumns, "(?, ?, ?, ?, ?, 0, NULL)", count);
  });
  return texts.at(chunkIndex(rows));
}

// The insert of `rows` queue entries of `kinds` (one or two) kinds taken in turn: kind k's table
// and operation are ?(2k+1) and ?(2k+2); each entry's record, payload and instant follow.
const std::string& sharedQueueInsert(std::size_t kinds, std::size_t rows) {
  auto make = [](std::size_t kindCount) {
    return chunkTexts([kindCount](std::size_t count) {
      std::string sql = insertVerb(count) + kQueueInsertColumns;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t kind = i % kindCount;
        // Own values start after the shared ones. With two kinds, ?1 to ?4 are shared: entry 0
        // becomes (?1, ?5, ?2, ?6, ?7, 0, NULL), entry 1 (?3, ?8, ?4, ?9, ?10, 0, NULL), and entry
        // 2 goes back to ?1 and ?2 with its own values from ?11.
        const std::size_t own = kindCount * 2 + 1 + i * kOwnQueueValues;
        if (i > 0) sql += ", ";
        sql += "(?" + std::to_string(kind * 2 + 1) + ", ?" + std::to_string(own) + ", ?" + std::to_string(kind * 2 + 2) +
               ", ?" + std::to_string(own + 1) + ", ?" + std::to_string(own + 2) + ", 0, NULL)";
      }
      return sql;
    });
  };
  static const auto one = make(1);
  static const auto two = make(2);
  return (kinds == 1 ? one : two).at(chunkIndex(rows));
}

// 1 when every entry has the first one's table and operation, 2 when they take turns between
// two such kinds, else 0. Only these shapes share values, so the statement texts stay few.
std::size_t kindsOf(std::span<const QueueAppend> chunk) {
  // Compares the characters, not where they are stored, so equal names from different strings
  // count as one kind.
  auto sameKind = [](const QueueAppend& a, const QueueAppend& b) {
    return a.table == b.table && a.operation == b.operation;
  };
  const bool one = std::all_of(chunk.begin(), chunk.end(), [&](const QueueAppend& e) { return sameKind(e, chunk[0]); });
  if (one) return 1;
  // Comparing with the entry two places back proves the alternation: A B A B passes, while A A B
  // fails at its third entry. Two differing entries never enter the loop and count as taking
  // turns.
  for (std::size_t i = 2; i < chunk.size(); ++i)
    if (!sameKind(chunk[i], chunk[i - 2])) return 0;
  return 2;
}

}  // namespace

// Writes the row without checking the table, operation or payload, and without calling touch:
// addToSyncQueue does both around it, and a direct caller has to see to them itself.
void appendPrintedToSyncQueue(CallContext& context, const std::string& table, const Json& record_id,
                              const std::string& operation, const std::string& printed, const std::string& created_at) {
  // The values are placed straight into the array, reserved for five, in the order of the column
  // list below.
  Json values = Json::array();
  auto& bound = values.get_ref<Json::array_t&>();
  bound.reserve(5);
  bound.emplace_back(table);
  bound.emplace_back(record_id);
  bound.emplace_back(operation);
  bound.emplace_back(printed);
  bound.emplace_back(created_at);
  context.db().execute(
      "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count, next_retry_at) "
      "VALUES (?, ?, ?, ?, ?, 0, NULL)",
      values);
}

void appendToSyncQueue(CallContext& context, const std::string& table, const Json& record_id,
                       const std::string& operation, const Json& payload, const std::string& created_at) {
  appendPrintedToSyncQueue(context, table, record_id, operation, toJsJson(payload), created_at);
}

void addToSyncQueue(CallContext& context, const std::string& table, const std::string& record_id,
                    const std::string& operation, const Json& payload) {
  // A payload that is not an object is not printed; the overload called here refuses it before the
  // empty text could be stored.
  addToSyncQueue(context, table, record_id, operation, payload, payload.is_object() ? toJsJson(payload) : std::string());
}

void addToSyncQueue(CallContext& context, const std::string& table, const std::string& record_id,
                    const std::string& operation, const Json& payload, const std::string& printed) {
  // The checks come before the first query, so a refused change leaves the queue as it was.
  refuseBookkeepingTable(table, "addToSyncQueue");
  if (record_id.empty()) throw DomainError("INVALID_ARGUMENT", "A queued change needs the id of the changed row.");
  if (operation != "INSERT" && operation != "UPDATE" && operation != "DELETE")
    throw DomainError("INVALID_ARGUMENT", "A queued change must be an INSERT, UPDATE or DELETE.");
  if (!payload.is_object()) throw DomainError("INVALID_ARGUMENT", "A queued change must carry its fields as an object.");
  auto& database = context.db();
  // An INSERT or DELETE is appended without looking at the queue.
  if (operation == "UPDATE") {
    // Two rows tell "exactly one"; only a queued UPDATE's payload is read, and parsed once.
    Json queued = database.query(
        "SELECT id, operation, CASE WHEN operation = 'UPDATE' THEN payload END AS payload FROM _sync_queue "
        "WHERE table_name = ? AND record_id = ? LIMIT 2",
        Json::array({table, record_id}));
    // Merging needs the record's only queued row to be an UPDATE. If an UPDATE and then a DELETE
    // were waiting, folding new fields into the first would move them ahead of the DELETE; with
    // two rows the change is appended instead. A payload that cannot be merged also falls through
    // to the append.
    if (queued.size() == 1 && queued[0]["operation"] == "UPDATE" &&
        mergeIntoQueuedUpdate(context, queued[0]["id"], queued[0]["payload"], payload))
      return;
  }
  // The append stores `printed` while a merge reads `payload`, so the two must hold the same
  // fields.
  appendPrintedToSyncQueue(context, table, record_id, operation, printed, context.nowIso());
  context.touch("_sync_queue");
}

bool mergeIntoQueuedUpdate(CallContext& context, const Json& queue_id, const Json& queued_payload, const Json& payload) {
  // With exceptions off, unreadable text parses to a discarded value, the same value used when the
  // payload is not text, so the one object check below covers both.
  Json merged = queued_payload.is_string()
                    ? Json::parse(queued_payload.get<std::string>(), nullptr, /*allow_exceptions=*/false)
                    : Json(Json::value_t::discarded);
  if (!merged.is_object()) {
    context.log("warn", "[Sync] Failed to collapse queued payload; queueing a new row");
    return false;
  }
  // A shallow merge: {"a":1,"b":2} with {"b":3,"c":4} gives {"a":1,"b":3,"c":4}. A nested object
  // is replaced whole, and a null is stored as null rather than removing the field. `payload` must
  // be an object, since it.key() needs one.
  for (auto it = payload.begin(); it != payload.end(); ++it) merged[it.key()] = it.value();
  // Rewritten in place: the row keeps its id, created_at and back-off, so its place in push order.
  context.db().execute("UPDATE _sync_queue SET payload = ? WHERE id = ?", Json::array({toJsJson(merged), queue_id}));
  context.touch("_sync_queue");
  return true;
}

// A record with nothing queued has no entry in the result. The ids should be distinct: one
// repeated in two chunks of the record-by-record read would have its rows counted twice.
std::unordered_map<std::string, QueuedChanges> queuedChangesOf(CallContext& context, const std::string& table,
                                                               const std::vector<std::string>& record_ids) {
  static const std::string kRead =
      "SELECT record_id, id, operation, CASE WHEN operation = 'UPDATE' THEN payload END AS payload FROM _sync_queue "
      "WHERE table_name = ?";
  static const std::string kHead = kRead + " AND record_id IN (";
  std::unordered_map<std::string, QueuedChanges> found;
  // In queue order per record, as a single probe reads them.
  auto take = [&](Json& row) {
    // Later rows of a record only raise the count; id, update and payload stay those of the first,
    // which is why both reads below order by id.
    QueuedChanges& changes = found[row["record_id"].get<std::string>()];
    if (++changes.rows > 1) return;
    changes.id = std::move(row["id"]);
    changes.update = row["operation"] == "UPDATE";
    changes.payload = std::move(row["payload"]);
  };
  auto& database = context.db();
  // The table's queued rows are counted from the index first, up to one more than the records
  // asked about: when there are no more of them (a synced till holds few or none), they are
  // read all at once instead of looked up record by record.
  const Json counted =
      database.query("SELECT count(*) AS n FROM (SELECT 1 FROM _sync_queue WHERE table_name = ? LIMIT ?)",
                     Json::array({table, static_cast<int64_t>(record_ids.size()) + 1}));
  const Json& queuedRows = counted[0]["n"];
  // The extra one in the LIMIT tells "as many" from "more": for 3 records the count stops at 4, so
  // 0 to 3 means the rows can be read together and 4 means they cannot.
  if (queuedRows.is_number_integer() && queuedRows.get<int64_t>() <= static_cast<int64_t>(record_ids.size())) {
    if (queuedRows.get<int64_t>() == 0) return found;
    // The views point into `record_ids`, which outlives the set. The set is needed because this
    // read also returns rows of records nobody asked about.
    std::unordered_set<std::string_view> asked(record_ids.begin(), record_ids.end());
    for (Json& row : database.query(kRead + " ORDER BY id", Json::array({table})))
      if (row["record_id"].is_string() && asked.count(row["record_id"].get_ref<const std::string&>())) take(row);
    return found;
  }
  forEachChunk(record_ids.size(), [&](std::size_t first, std::size_t count) {
    // The table comes first because its placeholder stands before the IN list.
    Json values = Json::array({table});
    for (std::size_t i = first; i < first + count; ++i) values.push_back(record_ids[i]);
    // Ordering within one statement is enough, as the rows of a record come from the chunk that
    // names it.
    for (Json& row : database.query(repeatedRows(kHead, "?", count) + ") ORDER BY id", values)) take(row);
  });
  return found;
}

void appendManyToSyncQueue(CallContext& context, const std::vector<QueueAppend>& entries) {
  using sqlbridge::BoundValue;
  std::vector<BoundValue> values;
  forEachChunk(entries.size(), [&](std::size_t first, std::size_t count) {
    // The vector is reused from chunk to chunk; without clearing it, the values of the previous
    // chunk would be bound again.
    values.clear();
    const auto chunk = std::span(entries).subspan(first, count);
    // The shape is judged per chunk, so one call may use both kinds of statement.
    const std::size_t kinds = kindsOf(chunk);
    if (kinds == 0) {
      values.reserve(count * 5);
      for (const QueueAppend& entry : chunk) {
        values.push_back(BoundValue::text(entry.table));
        values.push_back(BoundValue::text(entry.record_id));
        values.push_back(BoundValue::text(entry.operation));
        values.push_back(BoundValue::text(entry.printed));
        values.push_back(BoundValue::text(entry.created_at));
      }
      context.db().executeTyped(queueInsert(count), values);
      return;
    }
    // The table and operation of each kind bound once for the chunk.
    values.reserve(kinds * 2 + count * kOwnQueueValues);
    // The first one or two entries stand for the kinds, in the order of ?1 to ?4. A result of 2
    // means some entry differs from the first, so chunk[1] exists. For 20 alternating entries this
    // binds 4 + 60 values instead of 100.
    for (std::size_t kind = 0; kind < kinds; ++kind) {
      values.push_back(BoundValue::text(chunk[kind].table));
      values.push_back(BoundValue::text(chunk[kind].operation));
    }
    for (const QueueAppend& entry : chunk) {
      values.push_back(BoundValue::text(entry.record_id));
      values.push_back(BoundValue::text(entry.printed));
      values.push_back(BoundValue::text(entry.created_at));
    }
    context.db().executeTyped(sharedQueueInsert(kinds, count), values);
  });
  // One touch covers the whole batch, and an empty list, which writes nothing, causes none.
  if (!entries.empty()) context.touch("_sync_queue");
}

// A row that has never failed has a NULL next_retry_at and is due. The times are compared as text,
// so isoFromMillis, used by recordSyncFailure, and nowIso must keep one format that sorts by time.
Json getPendingSyncItems(CallContext& context, bool all) {
  if (all) return context.db().query("SELECT * FROM _sync_queue ORDER BY created_at, id");
  return context.db().query(
      "SELECT * FROM _sync_queue WHERE next_retry_at IS NULL OR next_retry_at <= ? ORDER BY created_at, id",
      Json::array({context.nowIso()}));
}

void markSynced(CallContext& context, const Json& queue_ids, const Json& rows) {
  // Without at least one queue id nothing happens at all: the rows in `rows` are not flagged
  // either.
  if (!queue_ids.is_array() || queue_ids.empty()) return;
  auto& database = context.db();
  for (const auto& id : queue_ids) {
    // The handler for StorageError has to stay ahead of the general one, because handlers are
    // tried in order. Other errors, including the one thrown here for an id that is not a whole
    // number, cost only that id.
    try {
      if (!id.is_number_integer()) throw std::invalid_argument("the queue id " + toJsJson(id) + " is not a whole number");
      database.execute("DELETE FROM _sync_queue WHERE id = ?", Json::array({id}));
    } catch (const StorageError&) {
      throw;  // the transaction may be gone: never go on after the disk failed
    } catch (const std::exception& error) {
      context.log("warn", std::string("[Sync] Failed to remove delivered queue row: ") + error.what());
    }
  }
  context.touch("_sync_queue");
  if (!rows.is_array()) return;
  for (const auto& row : rows) {
    // A malformed entry is one failed flag: logged, and the loop goes on.
    auto text = [&](const char* key) {
      return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
    };
    std::string table = text("table_name");
    std::string record = text("record_id");
    try {
      if (!row.is_object()) throw std::invalid_argument("the entry " + toJsJson(row) + " is not a row");
      if (table.empty() || record.empty()) throw std::invalid_argument("the entry names no table and row id");
      // The result is dropped; the call comes before the UPDATE so that anything it throws is
      // logged for this entry alone. A table name cannot be a bound parameter, hence the quoting
      // in the next statement, while the id is bound.
      context.catalog().columns(database, table);
      database.execute("UPDATE " + quoteIdentifier(table) + " SET _synced = 1 WHERE id = ?", Json::array({record}));
      context.touch(table);
    } catch (const StorageError&) {
      throw;  // the transaction may be gone: never go on after the disk failed
    } catch (const std::exception& error) {
      context.log("warn", "[Sync] Failed to flag " + table + "/" + record + " as synced: " + error.what());
    }
  }
}

// Flags the row as markSynced does, but leaves the record's queue rows in place; removing those is
// a separate step.
void markConflictSettled(CallContext& context, const std::string& table, const std::string& record_id) {
  try {
    context.catalog().columns(context.db(), table);
    context.db().execute("UPDATE " + quoteIdentifier(table) + " SET _synced = 1 WHERE id = ?", Json::array({record_id}));
    context.touch(table);
  } catch (const StorageError&) {
    throw;  // the transaction may be gone: never go on after the disk failed
  } catch (const std::exception& error) {
    context.log("warn", "[Sync] Failed to settle conflicted " + table + "/" + record_id + ": " + error.what());
  }
}

void recordSyncFailure(CallContext& context, int64_t queue_id, const std::string& error, bool force_report) {
  auto& database = context.db();
  Json rows = database.query("SELECT table_name, record_id, retry_count, last_error FROM _sync_queue WHERE id = ?",
                             Json::array({queue_id}));
  // The row may have left the queue in the meantime; then there is nothing to back off or report.
  if (rows.empty()) return;
  const Json& row = rows[0];
  // Counts the present failure too, so the first one gives 1.
  int64_t attempts = (row["retry_count"].is_number() ? row["retry_count"].get<int64_t>() : 0) + 1;
  int64_t delay = kLongestDelayMs;
  // The waits run 30 s, 60 s, 120 s and so on; the seventh failure gives 1,920 s, and the eighth
  // would give 3,840 s but is held at 3,600 s. The bound of 20 keeps the shift small enough for 64
  // bits however high the count climbs.
  if (attempts - 1 < 20) delay = std::min(kFirstDelayMs << (attempts - 1), kLongestDelayMs);
  std::string next_retry = isoFromMillis(context.nowMillis() + delay);

  std::string last_error = row["last_error"].is_string() ? row["last_error"].get<std::string>() : std::string();
  // The prefix of last_error is the only record that a report was made. It is written back with
  // each later error below; dropping it would report the row again at the next failure.
  bool already_reported = last_error.rfind("[REPORTED]", 0) == 0;
  bool report_due = force_report || attempts >= 5;
  bool report_now = report_due && !already_reported;

  std::string shortened = shorten(error);
  std::string stored = already_reported || report_now ? "[REPORTED] " + shortened : shortened;
  database.execute("UPDATE _sync_queue SET retry_count = ?, last_error = ?, next_retry_at = ? WHERE id = ?",
                   Json::array({attempts, stored, next_retry, queue_id}));
  context.touch("_sync_queue");

  std::string table = row["table_name"].get<std::string>();
  std::string record = row["record_id"].get<std::string>();
  // A feedback row goes on past this point at each failure once a report is due, even when already
  // reported, so that the clean-up at the end can still take it out of the queue.
  if (!report_now && !(report_due && table == "feedback")) return;
  std::string text = "Sync item stuck after " + std::to_string(attempts) + " attempts on " + table + "/" + record + ": " + shortened;
  // Tests the full error, not the shortened one. The back-off and the marker are already stored by
  // now, so they stand even when nothing is sent, and a feedback row skips the clean-up and stays
  // queued.
  if (isExpectedSyncNoise(error)) return;
  if (table != "feedback") {
    context.reportCrash(Json{{"message", text}, {"context", Json{{"area", "sync"}, {"table", table}, {"recordId", record}}}});
    return;
  }
  // The crash log's own rows go straight to the crash-report service, never back into the
  // crash log, and an automatic crash row stops retrying.
  if (report_now) {
    context.log("error", "[Sync] " + text);
    context.reportCrash(Json{{"message", text},
                             {"direct", true},
                             {"tags", Json{{"area", "sync"}, {"table", "feedback"}}},
                             {"extra", Json{{"recordId", record}}}});
  }
  Json feedback = database.query("SELECT type, fingerprint FROM feedback WHERE id = ?", Json::array({record}));
  // Counts as automatic only as a "bug" with a non-empty fingerprint; other feedback that still
  // exists stays queued with the back-off set above.
  bool automatic = !feedback.empty() && feedback[0]["type"] == "bug" && feedback[0]["fingerprint"].is_string() &&
                   !feedback[0]["fingerprint"].get<std::string>().empty();
  // When the feedback row no longer exists, the queue row is dropped as well, and the UPDATE
  // simply matches nothing.
  if (feedback.empty() || automatic) {
    database.execute("DELETE FROM _sync_queue WHERE id = ?", Json::array({queue_id}));
    database.execute("UPDATE feedback SET _synced = 1 WHERE id = ?", Json::array({record}));
    context.touch("feedback");
  }
}

}  // namespace core::db
