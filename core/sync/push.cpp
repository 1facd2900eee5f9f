/*
 * Turns the local change queue into batches for the server and applies the server's answer.
 * preparePush reads the queue, merges repeated updates and cuts batches that name queue rows;
 * shapePushBatch reads those rows again and builds the payloads, with settle entries that remember
 * what was sent. applyPushAnswer matches the answer to those entries by id, and failPushBatch
 * records a failure for a whole batch. A queue row is settled only while it still holds the
 * payload that was sent, so an edit made during the push stays queued.
 */
#include "push.h"

#include "../crash/telemetry.h"
#include "../db/catalog.h"
#include "../db/schema.h"
#include "../db/sync_queue.h"
#include "../util/errors.h"
#include "../util/ids.h"
#include "../util/js_json.h"
#include "conflicts.h"
#include "pull_windows.h"
#include "remap.h"
#include "savepoint.h"
#include "tables.h"
#include "upkeep.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace core::sync {

namespace {

constexpr const char* kBatchRejected = "Sync batch rejected by server";
constexpr const char* kUnreadableAnswer = "The server's answer to a sync push could not be read.";
constexpr const char* kUnconfirmed = "The cloud's answer did not confirm this change, so it stays queued.";
// Up to 5 notices are shown one by one; a sixth turns them all into a single summary.
constexpr std::size_t kMaxSingleNotices = 5;

// The control character between the parts keeps pairs apart that would join to the same text, such
// as \"a\" with \"bc\" and \"ab\" with \"c\".
std::string recordKey(const std::string& table, const std::string& record) { return table + '\x1f' + record; }

// An id may come as text or as a number, and both end up as the same text: 42 and \"42\" compare
// equal. Null becomes the empty string, which is also what settleRows compares a null payload
// with.
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return toJsJson(value);
}

// Parsing runs with exceptions off, so broken text gives a discarded value that is not an object
// and ends as an empty object, as do arrays and plain values.
Json parseObject(const Json& text) {
  if (!text.is_string()) return Json::object();
  Json parsed = Json::parse(text.get<std::string>(), nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

// These reasons end the change: its queue row is dropped and a conflict recorded. Any other
// reason, an empty one included, counts as temporary and leaves the row queued for another try.
bool isTerminalReason(const std::string& reason) {
  return reason == "version_conflict" || reason == "stale_timestamp" || reason == "quantity_received_exceeds_ordered" ||
         reason == "permission_denied";
}

std::string tableNoun(const std::string& table) {
  static const std::map<std::string, std::string> nouns = {
      {"products", "a product"},       {"stock_batches", "a stock batch"},     {"customers", "a customer"},
      {"sales", "a sale"},             {"categories", "a category"},           {"suppliers", "a supplier"},
      {"expenses", "an expense"},      {"purchase_orders", "a purchase order"}, {"prescriptions", "a prescription"},
      {"users", "a staff account"},    {"stores", "a store"}};
  if (auto found = nouns.find(table); found != nouns.end()) return found->second;
  // A table outside the list is spelled from its own name, so stock_movements gives \"a stock
  // movements record\".
  std::string spaced = table;
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return "a " + spaced + " record";
}

// YYYY-MM-DDTHH:MM:SS, then optionally a fraction, then optionally "Z": the cloud stores
// these as "YYYY-MM-DD HH:MM:SS".
bool isIsoInstantText(const std::string& text) {
  // \"2024-05-01T10:00:00.123Z\" passes, while a trailing offset such as \"+02:00\" fails the
  // final length check, since cutting it off would change the instant.
  if (text.size() < 19) return false;
  static const char* shape = "dddd-dd-ddTdd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i) {
    char c = text[i];
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A dot must be followed by at least one digit.
    if (at == start) return false;
  }
  if (at < text.size() && text[at] == 'Z') ++at;
  return at == text.size();
}

// The stock_movements row's reference, read from its queued payload.
struct MovementReference {
  // Compared with \"sale\" and \"backorder\" when batches are cut.
  std::string type;
  // Kept as text so that a backorder and its sale match even if one payload holds the id as a
  // number.
  std::string id;
};

// Answers nothing when the payload is null or unreadable, has no text type or has no id; such a
// movement then has no say in where a batch ends.
std::optional<MovementReference> movementReference(const Json& payload_text) {
  Json payload = parseObject(payload_text);
  if (!payload.contains("reference_type") || !payload["reference_type"].is_string()) return std::nullopt;
  if (!payload.contains("reference_id") || payload["reference_id"].is_null()) return std::nullopt;
  return MovementReference{payload["reference_type"].get<std::string>(), textOf(payload["reference_id"])};
}

// A settled row's record counts as synced once nothing of it is left in the queue.
void flagSyncedWhenDrained(CallContext& context, const std::string& table, const std::string& record) {
  // The table name goes into the UPDATE below, so names that are not synced business tables stop
  // here.
  if (!isSyncedBusinessTable(context, table)) return;
  auto& database = context.db();
  // A row still queued, such as an edit made while the push was under way, means the local record
  // is ahead of the cloud and must not be flagged.
  if (!database.query("SELECT 1 FROM _sync_queue WHERE table_name = ? AND record_id = ? LIMIT 1",
                      Json::array({table, record}))
           .empty())
    return;
  database.execute("UPDATE " + db::quoteIdentifier(table) + " SET _synced = 1 WHERE id = ?", Json::array({record}));
  context.touch(table);
}

// Deletes the batch's queue rows that still hold what was sent; answers them.
std::vector<const SentRow*> settleRows(CallContext& context, const SettleEntry& entry) {
  // The pointers lead into the entry's own rows, so the entry has to outlive the answer.
  std::vector<const SentRow*> settled;
  for (const SentRow& row : entry.rows) {
    // The payload is part of the condition: if the queued row was changed after sending, nothing
    // matches and the newer content waits for the next push.
    auto result = context.db().execute(
        "DELETE FROM _sync_queue WHERE id = ? AND table_name = ? AND record_id = ? AND COALESCE(payload, '') = ?",
        Json::array({row.id, entry.table_name, entry.record_id, row.payload}));
    if (result.rows_affected > 0) settled.push_back(&row);
  }
  if (!settled.empty()) context.touch("_sync_queue");
  return settled;
}

// Where rows of another table point at a row of `table`: declared foreign keys and the
// "<singular>_id" columns the schema uses throughout.
std::vector<std::pair<std::string, std::string>> referencesTo(CallContext& context, const std::string& table) {
  // Builds the column name other tables use: categories gives category_id, stock_batches gives
  // stock_batch_id and sales gives sale_id. The longer endings are tested first because a plain
  // cut of the last letter would leave \"stock_batche\".
  std::string singular = table;
  if (singular.size() > 3 && singular.ends_with("ies")) singular = singular.substr(0, singular.size() - 3) + "y";
  else if (singular.ends_with("ches") || singular.ends_with("shes") || singular.ends_with("sses") ||
           singular.ends_with("xes"))
    singular = singular.substr(0, singular.size() - 2);
  else if (singular.ends_with("s")) singular.pop_back();
  std::string column = singular + "_id";
  std::vector<std::pair<std::string, std::string>> found;
  auto& database = context.db();
  for (const Json& row : database.query(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND substr(name, 1, 1) != '_'")) {
    std::string other = row["name"].get<std::string>();
    if (context.catalog().hasColumn(database, other, column)) found.emplace_back(other, column);
    // A foreign key on the conventional column was already added above if it exists, so it is
    // skipped here to avoid checking it twice.
    for (const Json& key :
         database.query("SELECT \"from\" AS col, \"table\" AS target FROM pragma_foreign_key_list(?)", Json::array({other})))
      if (key["target"] == table && key["col"].is_string() && key["col"] != column)
        found.emplace_back(other, key["col"].get<std::string>());
  }
  return found;
}

// Removes rows the server has purged for good, but just those already marked deleted here and no
// longer referred to by a live row. Each id runs in its own savepoint, so its work is kept apart
// from that of the other ids.
void purgeRows(CallContext& context, const Json& purged) {
  if (!purged.is_object()) return;
  auto& database = context.db();
  for (auto it = purged.begin(); it != purged.end(); ++it) {
    const std::string& table = it.key();
    if (!db::isStoreScoped(table) || !isSyncedBusinessTable(context, table) || !it.value().is_array()) continue;
    // Finding the references scans the whole schema, so it is put off until a row really qualifies
    // and then reused for the rest of the table.
    std::optional<std::vector<std::pair<std::string, std::string>>> references;
    for (const Json& id_value : it.value()) {
      if (!id_value.is_string() && !id_value.is_number_integer()) continue;
      std::string id = textOf(id_value);
      withSavepoint(context, "[Sync] Failed to purge " + table + "/" + id + ":", [&] {
        Json local = database.query("SELECT _deleted FROM " + db::quoteIdentifier(table) + " WHERE id = ?", Json::array({id}));
        // A row that is live here stays, whatever the answer lists, and an id that is not present
        // has nothing to remove.
        if (local.empty() || local[0]["_deleted"] != 1) return;
        if (!references) references = referencesTo(context, table);
        for (const auto& [other, column] : *references) {
          // Rows marked deleted do not hold the purge back; in a table without that column every
          // referring row counts as live.
          std::string live = context.catalog().hasColumn(database, other, "_deleted") ? " AND COALESCE(_deleted, 0) = 0" : "";
          if (!database.query("SELECT 1 FROM " + db::quoteIdentifier(other) + " WHERE " + db::quoteIdentifier(column) +
                                  " = ?" + live + " LIMIT 1",
                              Json::array({id}))
                   .empty()) {
            context.log("warn", "[Sync] Kept purged " + table + "/" + id + ": a live " + other + " row still refers to it");
            return;
          }
        }
        database.execute("DELETE FROM " + db::quoteIdentifier(table) + " WHERE id = ?", Json::array({id}));
        context.touch(table);
      });
    }
  }
}

// Stores the versions the server assigned, so that the next update of each record is sent with the
// version the server now holds.
void applyVersions(CallContext& context, const Json& versions) {
  if (!versions.is_object()) return;
  for (auto it = versions.begin(); it != versions.end(); ++it) {
    const std::string& table = it.key();
    if (!it.value().is_object() || !isSyncedBusinessTable(context, table)) continue;
    for (auto entry = it.value().begin(); entry != it.value().end(); ++entry) {
      const std::string& record = entry.key();
      withSavepoint(context, "[Sync] Failed to apply server-assigned _version to " + table + "/" + record + ":", [&] {
        const Json& version = entry.value();
        // Throwing inside the savepoint sends a bad version down the same path as a failed update,
        // under the log text that names the record.
        if (!version.is_number_integer() || version.get<int64_t>() < 0)
          throw std::invalid_argument("the version " + toJsJson(version) + " is not a whole number");
        context.db().execute("UPDATE " + db::quoteIdentifier(table) + " SET _version = ? WHERE id = ?",
                             Json::array({version.get<int64_t>(), record}));
        context.touch(table);
      });
    }
  }
}

// Whether the answer names the record as taken: a version assigned, an id merged or a row purged.
// An answer that names nothing (a proxy's bare success, a half-deployed server) confirms nothing.
bool answerConfirms(const Json& answer, const std::string& table, const std::string& record) {
  // Looks up one table's part of the answer and gives null if it is absent. The contains checks
  // must come first, because reading a missing key of a const object is undefined.
  auto listed = [&](const char* key) -> const Json* {
    if (!answer.contains(key)) return nullptr;
    const Json& tables = answer[key];
    if (!tables.is_object() || !tables.contains(table)) return nullptr;
    return &tables[table];
  };
  // The presence of the key is enough to confirm; whether the value is usable is checked later,
  // when it is applied.
  if (const Json* versions = listed("versions"); versions && versions->is_object() && versions->contains(record)) return true;
  if (const Json* ids = listed("id_map"); ids && ids->is_object() && ids->contains(record)) return true;
  if (const Json* purged = listed("purged_ids"); purged && purged->is_array())
    for (const Json& id : *purged)
      if ((id.is_string() || id.is_number_integer()) && textOf(id) == record) return true;
  return false;
}

void applyIdMap(CallContext& context, const Json& id_map) {
  if (!id_map.is_object()) return;
  // Ids are remapped for these two tables alone; entries for other tables still count as
  // confirmation but change nothing here.
  for (const char* table : {"categories", "suppliers"}) {
    if (!id_map.contains(table) || !id_map[table].is_object() || !isSyncedBusinessTable(context, table)) continue;
    for (auto it = id_map[table].begin(); it != id_map[table].end(); ++it) {
      if (!it.value().is_string()) continue;
      std::string server_id = it.value().get<std::string>();
      // An empty id gives no target, and an equal one means the record kept its id.
      if (server_id.empty() || server_id == it.key()) continue;
      withSavepoint(context, std::string("[Sync] Failed to remap ") + table + "/" + it.key() + ":",
                    [&] { remapForeignKey(context, table, it.key(), server_id); });
    }
  }
}

}  // namespace

// Builds the reports and the batches without changing the queue. The batches carry ids rather than
// payloads, because shapePushBatch reads the content afresh when each batch's turn comes.
PreparedPush preparePush(CallContext& context, bool manual, const std::optional<std::string>& store_id,
                         const Json& delivered_ages) {
  auto& database = context.db();
  PreparedPush prepared;
  withSavepoint(context, "[Sync] Legacy product attribution skipped", [&] { crash::attributeStorelessProductsFromEvidence(context); });
  prepared.reports = Json{{"stock_fingerprint", crash::buildStockFingerprint(context, store_id)},
                          {"table_fingerprint", crash::buildTableFingerprint(context, store_id)},
                          {"queue_state", crash::buildQueueStateReport(context, store_id, delivered_ages)}};

  // Only a movement's payload matters here (a backorder travels with its sale).
  Json rows = database.query(
      "SELECT id, table_name, record_id, operation, next_retry_at, "
      "CASE WHEN table_name = 'stock_movements' THEN payload END AS payload FROM _sync_queue ORDER BY created_at, id");
  // Counts every queued row, including those still backing off that this push leaves out.
  prepared.queue_depth = static_cast<int64_t>(rows.size());
  prepared.pending_results = database.query("SELECT COUNT(*) AS n FROM _pending_command_results")[0]["n"].get<int64_t>();
  std::string now = context.nowIso();

  struct Loaded {
    const Json* row;
    std::string key;
  };
  std::vector<Loaded> loaded;
  std::unordered_set<std::string> waiting;  // records with an older row still backing off
  for (const Json& row : rows) {
    std::string key = recordKey(textOf(row["table_name"]), textOf(row["record_id"]));
    // Times are compared as text, which works as long as next_retry_at has the same format as
    // nowIso. A manual push ignores the back-off.
    bool due = manual || row["next_retry_at"].is_null() ||
               (row["next_retry_at"].is_string() && row["next_retry_at"].get<std::string>() <= now);
    if (!due) {
      // If a record's older row waits until noon and its newer one is due now, both stay behind;
      // sending the newer first would let the older overwrite it later.
      waiting.insert(key);
      continue;
    }
    // A change never overtakes an older one of the same record.
    if (waiting.count(key)) continue;
    loaded.push_back({&row, std::move(key)});
  }
  // Categories go first so that a new category reaches the server before products that name it.
  // The partition is stable, so within each record the changes keep their queue order.
  std::stable_partition(loaded.begin(), loaded.end(), [](const Loaded& l) { return (*l.row)["table_name"] == "categories"; });

  std::vector<PushChange> changes;
  std::vector<std::optional<MovementReference>> references;
  std::unordered_map<std::string, std::size_t> open_update;  // record -> its UPDATE change still open to merging
  for (const Loaded& l : loaded) {
    const Json& row = *l.row;
    std::string operation = textOf(row["operation"]);
    int64_t queue_id = row["id"].get<int64_t>();
    if (operation == "UPDATE") {
      // For one record, rows UPDATE 7, UPDATE 9, DELETE 12 and UPDATE 15 become three changes: 7
      // carrying queue ids 7 and 9, then 12, then 15.
      if (auto open = open_update.find(l.key); open != open_update.end()) {
        changes[open->second].queue_ids.push_back(queue_id);
        continue;
      }
      open_update[l.key] = changes.size();
    } else {
      // An INSERT or DELETE between two UPDATEs keeps them apart.
      open_update.erase(l.key);
    }
    changes.push_back(PushChange{queue_id, textOf(row["table_name"]), textOf(row["record_id"]), operation, {queue_id}});
    // This list runs index for index with changes, so it gets an entry exactly when a change is
    // added and none for a merged update.
    references.push_back(row["table_name"] == "stock_movements" ? movementReference(row["payload"]) : std::nullopt);
  }

  // Cuts the changes into batches, stretching one when a backorder of a sale in it lies just past
  // its end. If a batch held 3 changes with a reach of 2, a sale at index 2 with its backorder at
  // index 4 would set extended to 5. The change at index 3 goes along, which keeps the order, and
  // the next batch starts at 5.
  for (std::size_t start = 0; start < changes.size();) {
    std::size_t end = std::min(changes.size(), start + PUSH_BATCH_SIZE);
    std::unordered_set<std::string> sales;
    for (std::size_t i = start; i < end; ++i)
      if (references[i] && references[i]->type == "sale") sales.insert(references[i]->id);
    std::size_t extended = end;
    for (std::size_t i = end; i < std::min(changes.size(), end + BACKORDER_REACH); ++i)
      if (references[i] && references[i]->type == "backorder" && sales.count(references[i]->id)) extended = i + 1;
    PushBatch batch{store_id, {}};
    batch.changes.assign(changes.begin() + static_cast<std::ptrdiff_t>(start), changes.begin() + static_cast<std::ptrdiff_t>(extended));
    prepared.batches.push_back(std::move(batch));
    start = extended;
  }
  return prepared;
}

// Reads the queue rows again and builds what is sent, since rows may have been settled or edited
// after the push was prepared. Changes and settle entries are added together, in the same order.
ShapedBatch shapePushBatch(CallContext& context, const PushBatch& batch) {
  auto& database = context.db();
  ShapedBatch shaped;
  shaped.store_id = batch.store_id;
  for (const PushChange& change : batch.changes) {
    Json ids = Json::array();
    for (int64_t id : change.queue_ids) ids.push_back(id);
    Json rows = database.query(
        "SELECT * FROM _sync_queue WHERE id IN (SELECT value FROM json_each(?)) AND table_name = ? AND record_id = ? "
        "AND operation = ? ORDER BY created_at, id",
        Json::array({ids.dump(), change.table_name, change.record_id, change.operation}));
    if (rows.empty()) continue;  // settled or given up since the push was prepared

    // The entry takes the id of the first row still present, the same row that is sent below, so a
    // refusal finds its entry even if an earlier row of the merged change has gone.
    SettleEntry entry{rows[0]["id"].get<int64_t>(), change.table_name, change.record_id, change.operation, std::nullopt, {}};
    Json payload = Json::object();
    for (const Json& row : rows) {
      Json queued = parseObject(row["payload"]);
      // Later rows win key by key: {name: A, price: 5} followed by {price: 6} is sent as name A
      // with price 6.
      for (auto& [key, value] : queued.items())
        // A merged change keeps the first payload's version; it is re-read below anyway.
        if (key != "_version" || !payload.contains("_version")) payload[key] = value;
      // The text is kept as queued, not as shaped, because settleRows compares it with the stored
      // payload.
      entry.rows.push_back(SentRow{row["id"].get<int64_t>(), textOf(row["payload"]),
                                   row["retry_count"].is_number_integer() ? row["retry_count"].get<int64_t>() : 0,
                                   textOf(row["created_at"])});
    }

    // An un-delete must reach the cloud; any other deletion flag is the cloud's to keep.
    bool undelete = change.operation == "UPDATE" && payload.contains("_deleted") &&
                    (payload["_deleted"] == 0 || payload["_deleted"] == false);
    // The flag is read before this erase and put back as 0 only for an un-delete; the local sync
    // marks do not go out.
    for (const char* key : {"_deleted", "_synced", "_synced_at"}) payload.erase(key);
    if (undelete) payload["_deleted"] = 0;
    if (change.operation == "UPDATE") {
      bool reread = false;
      if (isSyncedBusinessTable(context, change.table_name)) {
        Json current = database.query("SELECT _version FROM " + db::quoteIdentifier(change.table_name) + " WHERE id = ?",
                                      Json::array({change.record_id}));
        if (!current.empty()) {
          // An earlier push may have raised the record's version after this edit was queued, and
          // the frozen one would then be refused as a conflict.
          payload["_version"] = current[0]["_version"];
          reread = true;
        }
      }
      if (!reread)
        context.log("warn", "[Sync] Failed to re-read current _version for " + change.table_name + "/" + change.record_id +
                                ", sending the frozen value instead:");
    }
    for (auto& [key, value] : payload.items()) {
      // Turns \"2024-05-01T10:00:00.123Z\" into \"2024-05-01 10:00:00\". Only top-level text
      // values are converted; nested ones go as they are.
      if (!value.is_string() || !isIsoInstantText(value.get_ref<const std::string&>())) continue;
      std::string text = value.get<std::string>().substr(0, 19);
      text[10] = ' ';
      value = text;
    }

    std::optional<std::string> rejection;
    if (change.table_name == "products") {
      payload.erase("brand_name");
      payload.erase("supplier_id");
      // Null is allowed and means no category. Any other value that is not a UUID is refused here,
      // before the change is sent.
      if (payload.contains("category_id") && !payload["category_id"].is_null() &&
          !(payload["category_id"].is_string() && isUuid(payload["category_id"].get<std::string>())))
        rejection = "Invalid category_id (not a UUID)";
    } else if (change.table_name == "stock_batches") {
      payload.erase("selling_price");
      // The default applies to inserts alone; in an update a missing batch number means it did not
      // change, and filling it in would overwrite the real one.
      if (change.operation == "INSERT" && (!payload.contains("batch_number") || payload["batch_number"].is_null()))
        payload["batch_number"] = "Opening Stock";
    }
    if (rejection) {
      // A rejected change enters neither list, so applying the answer does not touch its rows
      // again; their ids are handed back in rejected.
      for (const SentRow& row : entry.rows) {
        db::recordSyncFailure(context, row.id, *rejection, true);
        shaped.rejected.push_back(row.id);
      }
      continue;
    }

    // Taken after shaping, so a conflict is described by the fields that were really sent.
    entry.fields = conflictFieldList(payload);
    Json sent = rows[0];
    sent["payload"] = std::move(payload);
    shaped.changes.push_back(std::move(sent));
    shaped.settle.push_back(std::move(entry));
  }
  return shaped;
}

// Settles one batch in a fixed order: judge the answer as a whole, go through the entries one by
// one, then apply merged ids, versions and purges, and last collect notices and commands. Each
// entry ends as accepted, unconfirmed, refused for now or refused for good.
PushAnswerOutcome applyPushAnswer(CallContext& context, const ShapedBatch& batch, const Json& answer) {
  PushAnswerOutcome outcome;
  bool success = answer.is_object() && answer.contains("success") && answer["success"] == true;
  // If failed is present but not a list, the refusals cannot be known, so nothing is accepted and
  // the whole batch is recorded as failed.
  bool readable = success && (!answer.contains("failed") || answer["failed"].is_null() || answer["failed"].is_array());
  if (!readable) {
    std::string message = kBatchRejected;
    if (!success && answer.is_object() && answer.contains("message") && answer["message"].is_string() &&
        !answer["message"].get<std::string>().empty())
      message = answer["message"].get<std::string>();
    else if (success)
      message = kUnreadableAnswer;
    failPushBatch(context, batch, message);
    outcome.batch_failed = true;
    return outcome;
  }

  // Refusals name the change by the id it was sent with; anything else in the list is ignored.
  std::map<int64_t, std::string> refused;
  if (answer.contains("failed") && answer["failed"].is_array())
    for (const Json& entry : answer["failed"]) {
      if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()) continue;
      // A refusal without a reason is stored as empty text, which is not terminal, so its rows are
      // tried again.
      refused[entry["id"].get<int64_t>()] = entry.contains("reason") ? textOf(entry["reason"]) : "";
    }

  outcome.delivered_ages = emptyDeliveredAges();
  int64_t now = context.nowMillis();
  std::vector<RecordRef> accepted_records;
  struct Notice {
    std::string table, record, operation;
  };
  std::vector<Notice> to_notify;
  std::set<std::string> rewound;
  // A batch without a store uses the empty string as its window key.
  std::string window_store = batch.store_id.value_or("");

  for (const SettleEntry& entry : batch.settle) {
    auto refusal = refused.find(entry.id);
    if (refusal == refused.end()) {
      if (!answerConfirms(answer, entry.table_name, entry.record_id)) {
        // Neither taken nor refused: it goes out again once its back-off has passed.
        for (const SentRow& row : entry.rows) db::recordSyncFailure(context, row.id, kUnconfirmed, false);
        outcome.unconfirmed += static_cast<int64_t>(entry.rows.size());
        continue;
      }
      // Counted per queue row, not per change: a merged update of three rows adds three to pushed.
      // A row edited since it was sent is not deleted, so it is not counted either.
      for (const SentRow* row : settleRows(context, entry)) {
        countDeliveredAge(outcome.delivered_ages, row->created_at, now);
        ++outcome.pushed;
      }
      flagSyncedWhenDrained(context, entry.table_name, entry.record_id);
      accepted_records.push_back({entry.table_name, entry.record_id});
      continue;
    }
    const std::string& reason = refusal->second;
    if (!isTerminalReason(reason)) {
      for (const SentRow& row : entry.rows) db::recordSyncFailure(context, row.id, reason, false);
      continue;
    }
    // Uses the retry count from when the batch was shaped. An earlier attempt may have been
    // applied with its answer lost, so a retried edit can conflict with itself and is logged
    // instead of shown.
    bool retried = std::any_of(entry.rows.begin(), entry.rows.end(), [](const SentRow& row) { return row.retry_count > 0; });
    settleRows(context, entry);
    const std::string& table = entry.table_name;
    if (table == "audit_logs" || table == "feedback" || reason == "permission_denied")
      db::markConflictSettled(context, table, entry.record_id);
    recordTerminalConflict(context, {table, entry.record_id, reason, entry.fields});
    // A table is rewound once per answer, so ten conflicts in one table spend one rewind of its
    // budget and not the whole of it. The re-pull then brings in the server's version of the rows.
    if ((reason == "version_conflict" || reason == "stale_timestamp") && table != "feedback" && !rewound.count(table) &&
        isSyncedBusinessTable(context, table)) {
      rewindPullWindow(context, window_store, table, reason);
      context.touch("_sync_state");
      rewound.insert(table);
    }
    // The order of these cases matters: a permission refusal is logged as such even for the quiet
    // tables. For sale_items only a version conflict on an UPDATE is quiet; a refused INSERT goes
    // on to the last two cases.
    if (reason == "permission_denied") {
      context.log("info", "[Sync] " + table + " record " + entry.record_id +
                              " was rejected as permission_denied; queue row dropped. No pull can settle this reason, so "
                              "the local row keeps the value that lost. No toast shown.");
    } else if (table == "feedback" || table == "audit_logs" ||
               (reason == "version_conflict" && entry.operation == "UPDATE" && table == "sale_items")) {
      context.log("info", "[Sync] " + table + " record " + entry.record_id +
                              " hit a version conflict; server's version kept, no toast shown.");
    } else if (retried) {
      context.log("info", "[Sync] Retried edit to " + table + "/" + entry.record_id +
                              " hit a version conflict, likely its own earlier attempt already applied; server's version "
                              "kept, no toast shown.");
    } else {
      to_notify.push_back({table, entry.record_id, entry.operation});
    }
  }
  resolveConflictsForRecords(context, accepted_records);

  // This runs after the entries are settled, because answerConfirms reads the same three parts to
  // decide what was taken. Merged ids come first, so versions and purges are applied to the
  // remapped records.
  applyIdMap(context, answer.value("id_map", Json()));
  applyVersions(context, answer.value("versions", Json()));
  purgeRows(context, answer.value("purged_ids", Json()));

  if (to_notify.size() > kMaxSingleNotices) {
    outcome.notices.push_back(std::to_string(to_notify.size()) +
                              " changes could not be saved because the records changed since those edits. The server's "
                              "current versions were kept.");
  } else {
    for (const Notice& notice : to_notify)
      outcome.notices.push_back("A change to " + tableNoun(notice.table) +
                                " could not be saved because the record changed since this edit. The server's current "
                                "version was kept.");
  }

  if (answer.contains("sync_commands") && answer["sync_commands"].is_array())
    for (const Json& command : answer["sync_commands"]) {
      // A command needs an id and a text action, or it is passed over. The table and record are
      // optional and become empty text when absent or of another type.
      if (!command.is_object() || !command.contains("id") || !command.contains("action")) continue;
      if (!(command["id"].is_string() || command["id"].is_number_integer()) || !command["action"].is_string()) continue;
      auto optional_text = [&](const char* key) {
        return command.contains(key) && (command[key].is_string() || command[key].is_number_integer()) ? textOf(command[key])
                                                                                                       : std::string();
      };
      outcome.commands.push_back(
          SyncCommand{textOf(command["id"]), command["action"].get<std::string>(), optional_text("table_name"), optional_text("record_id")});
    }
  return outcome;
}

// Records the failure on every queue row behind each change, so the rows of a merged update back
// off together. Rows rejected during shaping are not in settle and get no second failure.
void failPushBatch(CallContext& context, const ShapedBatch& batch, const std::string& message) {
  for (const SettleEntry& entry : batch.settle)
    for (const SentRow& row : entry.rows) db::recordSyncFailure(context, row.id, message, false);
}

// Unlike the snake_case row fields, storeId and queueIds are camelCase; a reader of this JSON has
// to use the names exactly as written.
Json toJson(const PushBatch& batch) {
  Json changes = Json::array();
  for (const PushChange& change : batch.changes)
    changes.push_back(Json{{"id", change.id},
                           {"table_name", change.table_name},
                           {"record_id", change.record_id},
                           {"operation", change.operation},
                           {"queueIds", change.queue_ids}});
  return Json{{"storeId", batch.store_id ? Json(*batch.store_id) : Json(nullptr)}, {"changes", std::move(changes)}};
}

Json toJson(const ShapedBatch& batch) {
  Json settle = Json::array();
  for (const SettleEntry& entry : batch.settle) {
    Json rows = Json::array();
    // The payload goes out as its original text and must come back unchanged, since settleRows
    // deletes a row only on an exact match.
    for (const SentRow& row : entry.rows)
      rows.push_back(Json{{"id", row.id}, {"payload", row.payload}, {"retry_count", row.retry_count}, {"created_at", row.created_at}});
    settle.push_back(Json{{"id", entry.id},
                          {"table_name", entry.table_name},
                          {"record_id", entry.record_id},
                          {"operation", entry.operation},
                          {"fields", entry.fields ? Json(*entry.fields) : Json(nullptr)},
                          {"rows", std::move(rows)}});
  }
  return Json{{"storeId", batch.store_id ? Json(*batch.store_id) : Json(nullptr)},
              {"changes", batch.changes},
              {"settle", std::move(settle)},
              {"rejected", batch.rejected}};
}

}  // namespace core::sync
