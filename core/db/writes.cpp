#include "writes.h"

#include "../util/errors.h"
#include "../util/ids.h"
#include "../util/js_json.h"
#include "../util/pin_hash.h"
#include "../util/time.h"
#include "audit.h"
#include "database.h"
#include "schema.h"
#include "sync_queue.h"
#include "write_chunks.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace core::db {

namespace {

BatchResolver batch_resolver = nullptr;

constexpr const char* kInspectionMessage =
    "This is a read-only admin inspection session. Sign in as a store user to make changes.";
constexpr const char* kOtherStoreMessage = "Cannot modify a record owned by a different store";
constexpr std::size_t kIdBytes = 16;  // what generateId draws for one id

std::optional<std::string> storeFor(CallContext& context, const WriteOptions& options) {
  return options.store_id ? options.store_id : context.session().active_store_id;
}

// Values reach SQL as the page would send them: objects and arrays as their JSON text.
Json bindable(const Json& value) {
  return value.is_object() || value.is_array() ? Json(toJsJson(value)) : value;
}

// `bindable(value)` typed for binding; text made for it is kept in `texts`.
sqlbridge::BoundValue bindableValue(const Json& value, std::deque<std::string>& texts) {
  if (value.is_object() || value.is_array()) return sqlbridge::BoundValue::text(texts.emplace_back(toJsJson(value)));
  return boundValue(value, texts);
}

// Checked before anything is written, so the refusal can name the field.
void refuseInexactFields(const std::string& table, const Json& fields) {
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (isInexactWholeNumber(it.value())) refuseInexactNumber("The field \"" + it.key() + "\" of " + table, it.value());
}

void normaliseNameField(const std::string& table, Json& fields) {
  if ((table == "products" || table == "categories") && fields.contains("name") && fields["name"].is_string())
    fields["name"] = normaliseName(fields["name"].get<std::string>());
}

// The store a write claims an unowned row for, if any, given the row's `store_id`; throws for
// another store's row.
std::optional<std::string> ownershipOf(CallContext& context, const std::string& table, const Json& owner,
                                       const WriteOptions& options) {
  if (!isStoreScoped(table)) return std::nullopt;
  auto store = storeFor(context, options);
  if (!store) return std::nullopt;
  if (owner.is_null()) {
    long long stores = context.db().query("SELECT count(*) AS n FROM stores")[0]["n"].get<long long>();
    if (stores > 1) return std::nullopt;
    return store;
  }
  if (owner != Json(*store)) throw DomainError("OTHER_STORE_RECORD", kOtherStoreMessage);
  return std::nullopt;
}

std::optional<std::string> checkOwnership(CallContext& context, const std::string& table, const std::string& id,
                                          const WriteOptions& options) {
  if (!isStoreScoped(table) || !storeFor(context, options)) return std::nullopt;
  Json rows = context.db().query("SELECT store_id FROM " + quoteIdentifier(table) + " WHERE id = ?", Json::array({id}));
  if (rows.empty()) return std::nullopt;
  return ownershipOf(context, table, rows[0]["store_id"], options);
}

bool showsPin(const std::string& table, const Json& details) {
  return table == "users" && details.is_object() && details.contains("pin") && !details["pin"].is_null();
}

// `printed`, when given, is toJsJson(details), already made for the queue entry.
void audit(CallContext& context, const std::string& action, const std::string& table, const std::string& id,
           const Json& details, const WriteOptions& options, std::optional<std::string> printed = std::nullopt) {
  if (showsPin(table, details)) {
    Json shown = details;
    shown["pin"] = kMaskedPin;
    logAction(context, AuditEntry{action, table, id, shown, options.store_id, options.correlation_id, std::nullopt, std::nullopt});
    return;
  }
  AuditEntry entry{action, table, id, printed ? Json() : details, options.store_id, options.correlation_id, std::nullopt,
                   std::move(printed)};
  logAction(context, entry);
}

// A plain PIN must never reach the database: only a bcrypt hash (or no PIN) is stored.
void checkStoredPin(const std::string& table, const Json& fields) {
  if (table != "users" || !fields.contains("pin")) return;
  const Json& pin = fields["pin"];
  if (pin.is_null()) return;
  if (!pin.is_string() || !isBcryptHash(pin.get<std::string>()))
    throw DomainError("PIN_NOT_HASHED", "The PIN was not saved because it was not hashed. Nothing was changed.");
}

void bringBatchUpToDate(CallContext& context, const Json& batch_id, double quantity, bool forward,
                        const WriteOptions& options) {
  if (!batch_resolver || !batch_id.is_string() || batch_id.get<std::string>().empty()) return;
  auto resolution = batch_resolver(context, batch_id.get<std::string>(), quantity, forward);
  if (resolution && resolution->quantity != resolution->stored)
    update(context, "stock_batches", batch_id.get<std::string>(), Json{{"quantity", resolution->quantity}}, options);
}

double numberOr(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

// quoteIdentifier's text appended in place, without a temporary per column.
void appendQuotedIdentifier(std::string& out, const std::string& name) {
  if (name.find('"') != std::string::npos) {
    out += quoteIdentifier(name);
    return;
  }
  out += '"';
  out += name;
  out += '"';
}

}  // namespace

WriteOptions WriteOptions::from(const ArgumentValue& options) {
  WriteOptions parsed;
  parsed.store_id = options.field("storeId").optionalText();
  parsed.action = options.field("action").optionalText();
  parsed.correlation_id = options.field("correlationId").optionalText();
  auto details = options.field("auditDetails");
  if (!details.isMissing()) parsed.audit_details = details.object();
  return parsed;
}

void setBatchResolver(BatchResolver resolver) { batch_resolver = resolver; }

std::string normaliseName(const std::string& name) {
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0, end = name.size();
  while (begin < end && space(static_cast<unsigned char>(name[begin]))) ++begin;
  while (end > begin && space(static_cast<unsigned char>(name[end - 1]))) --end;
  std::string out = name.substr(begin, end - begin);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void assertWritable(CallContext& context) {
  if (context.session().read_only_inspection) throw DomainError("READ_ONLY_INSPECTION", kInspectionMessage);
}

std::string insert(CallContext& context, const std::string& table, const Json& fields, const WriteOptions& options) {
  assertWritable(context);
  refuseBookkeepingTable(table, "insert");
  if (!fields.is_object()) throw DomainError("INVALID_ARGUMENT", "A row to insert must be an object.");
  refuseInexactFields(table, fields);
  checkStoredPin(table, fields);
  std::string now = context.nowIso();
  Json row = fields;
  if (!row.contains("id") || !row["id"].is_string() || row["id"].get<std::string>().empty())
    row["id"] = generateId(context.random());
  if (!row.contains("created_at") || row["created_at"].is_null()) row["created_at"] = now;
  row["updated_at"] = now;
  row["_version"] = 1;
  row["_synced"] = 0;
  auto store = storeFor(context, options);
  if (isStoreScoped(table) && store && (!row.contains("store_id") || row["store_id"].is_null())) row["store_id"] = *store;
  normaliseNameField(table, row);

  auto& database = context.db();
  context.catalog().checkColumns(database, table, row);
  context.catalog().checkRequired(database, table, row, true);
  // Printed before the values are moved out to be bound: the queue entry and the audit
  // details carry this one text.
  std::string printed = toJsJson(row);
  std::string id = row["id"].get<std::string>();
  // What the batch hook needs, read before the row gives its values away.
  const bool liveMovement = table == "stock_movements" && numberOr(row.value("_deleted", Json(0)), 0) == 0;
  const Json movedBatch = liveMovement ? row.value("stock_batch_id", Json()) : Json();
  const double movedQuantity = liveMovement ? numberOr(row.value("quantity", Json(0)), 0) : 0;
  // A user's row is shown to the audit with its PIN masked, so it keeps its values.
  const bool keepValues = table == "users";

  std::string sql = "INSERT INTO " + quoteIdentifier(table) + " (";
  std::string placeholders;
  placeholders.reserve(row.size() * 3);
  Json values = Json::array();
  auto& bound = values.get_ref<Json::array_t&>();
  bound.reserve(row.size());
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!bound.empty()) {
      sql += ", ";
      placeholders += ", ";
    }
    appendQuotedIdentifier(sql, it.key());
    placeholders += '?';
    Json& value = it.value();
    if (value.is_object() || value.is_array()) bound.emplace_back(toJsJson(value));
    else if (keepValues) bound.push_back(value);
    else bound.push_back(std::move(value));
  }
  sql += ") VALUES (";
  sql += placeholders;
  sql += ')';
  database.execute(sql, values);
  addToSyncQueue(context, table, id, "INSERT", row, printed);
  if (table != "feedback") audit(context, options.action.value_or("INSERT"), table, id, row, options, std::move(printed));
  if (liveMovement) bringBatchUpToDate(context, movedBatch, movedQuantity, true, options);
  context.touch(table);
  return id;
}

void update(CallContext& context, const std::string& table, const std::string& id, const Json& fields,
            const WriteOptions& options) {
  assertWritable(context);
  refuseBookkeepingTable(table, "update");
  if (!fields.is_object()) throw DomainError("INVALID_ARGUMENT", "The changes to a row must be an object.");
  refuseInexactFields(table, fields);
  checkStoredPin(table, fields);
  auto& database = context.db();
  context.catalog().columns(database, table);
  // One read of the row gives both its version and its owner.
  const bool scoped = isStoreScoped(table);
  Json current = database.query(std::string("SELECT _version") + (scoped ? ", store_id" : "") + " FROM " +
                                    quoteIdentifier(table) + " WHERE id = ?",
                                Json::array({id}));
  // Nothing to change: queueing a change of a missing row would push a phantom update.
  if (current.empty()) return;
  auto claimed = ownershipOf(context, table, scoped ? current[0]["store_id"] : Json(), options);

  Json changes = fields;
  changes["updated_at"] = context.nowIso();
  changes["_version"] = current[0]["_version"];
  changes["_synced"] = 0;
  if (claimed) changes["store_id"] = *claimed;
  normaliseNameField(table, changes);
  context.catalog().checkColumns(database, table, changes);
  context.catalog().checkRequired(database, table, changes, false);

  std::string sql = "UPDATE " + quoteIdentifier(table) + " SET ";
  Json values = Json::array();
  auto& bound = values.get_ref<Json::array_t&>();
  bound.reserve(changes.size() + 1);
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (!bound.empty()) sql += ", ";
    appendQuotedIdentifier(sql, it.key());
    sql += " = ?";
    bound.push_back(bindable(it.value()));
  }
  bound.emplace_back(id);
  sql += " WHERE id = ?";
  database.execute(sql, values);
  std::string printed = toJsJson(changes);
  addToSyncQueue(context, table, id, "UPDATE", changes, printed);
  if (table != "feedback") {
    if (options.audit_details.empty()) {
      audit(context, options.action.value_or("UPDATE"), table, id, changes, options, std::move(printed));
    } else {
      Json details = changes;
      for (auto it = options.audit_details.begin(); it != options.audit_details.end(); ++it) details[it.key()] = it.value();
      audit(context, options.action.value_or("UPDATE"), table, id, details, options);
    }
  }
  context.touch(table);
}

void updateEach(CallContext& context, const std::string& table, const std::vector<RowChanges>& rows,
                const WriteOptions& options) {
  auto inTurn = [&] {
    for (const RowChanges& row : rows) update(context, table, row.id, row.fields, options);
  };
  // Rows whose update writes more than the plain change, or an audit row of another shape,
  // keep the one-by-one path.
  const std::string action = options.action.value_or("UPDATE");
  if (rows.size() < 2 || table == "users" || table == "feedback" || !options.audit_details.empty() ||
      isDedupableAuditAction(action))
    return inTurn();
  assertWritable(context);
  refuseBookkeepingTable(table, "update");
  auto& database = context.db();
  context.catalog().columns(database, table);
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const RowChanges& row : rows) {
    // One shape for every row: one statement sets the same columns of each. Anything else,
    // a refusal included, takes the one-by-one path, which refuses at the same row.
    if (!row.fields.is_object() || !rows[0].fields.is_object() || row.fields.size() != rows[0].fields.size() ||
        row.fields.empty())
      return inTurn();
    auto a = row.fields.begin(), b = rows[0].fields.begin();
    for (; a != row.fields.end(); ++a, ++b)
      if (a.key() != b.key() || a.key() == "name") return inTurn();
    ids.push_back(row.id);
  }
  const bool known = std::all_of(rows.begin(), rows.end(), [](const RowChanges& row) { return row.read.has_value(); });
  if (!known) {
    // A row named twice: hashed rather than sorted, which compared long ids many times over.
    // Rows read by the caller are checked as they are noted below.
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const std::string& id : ids)
      if (!seen.insert(id).second) return inTurn();
  }

  // Each row's rowid, version and owner: as the caller read them, or in a few reads.
  const bool scoped = isStoreScoped(table);
  auto store = storeFor(context, options);
  struct Current {
    Json rowid;
    const Json* version;  // into `rows` or `readVersions`
  };
  std::unordered_map<std::string_view, Current> current;
  current.reserve(rows.size());
  std::deque<Json> readVersions;      // versions read here, kept in place
  std::deque<std::string> readIds;    // ids read here, which `current` is keyed by
  bool plain = true;
  // A row to claim for the store or owned by another store: the one-by-one path claims it,
  // or refuses at the same row.
  auto ownedElsewhere = [&](const Json& owner) {
    return scoped && store && !(owner.is_string() && owner.get_ref<const std::string&>() == *store);
  };
  auto note = [&](const Json& row, const Json& id) {
    if (!row.contains("rowid") || !row.contains("_version") || ownedElsewhere(row.value("store_id", Json())))
      plain = false;
    else if (id.is_string())
      current[readIds.emplace_back(id.get_ref<const std::string&>())] =
          Current{row["rowid"], &readVersions.emplace_back(row["_version"])};
  };
  if (known) {
    for (const RowChanges& row : rows) {
      // A row named twice.
      if (!current.try_emplace(row.id, Current{Json(row.read->rowid), &row.read->version}).second) return inTurn();
      if (ownedElsewhere(row.read->store_id)) plain = false;
    }
  } else {
    const std::string head = std::string("SELECT rowid AS \"rowid\", id, _version") + (scoped ? ", store_id" : "") +
                             " FROM " + quoteIdentifier(table) + " WHERE id IN (";
    forEachChunk(ids.size(), [&](std::size_t first, std::size_t count) {
      Json values = Json::array();
      for (std::size_t i = first; i < first + count; ++i) values.push_back(ids[i]);
      for (const Json& row : database.query(repeatedRows(head, "?", count) + ")", values)) note(row, row.value("id", Json()));
    });
  }
  if (!plain) return inTurn();
  // A refused field refuses at its own row, after the rows before it.
  for (const RowChanges& row : rows) {
    for (auto it = row.fields.begin(); it != row.fields.end(); ++it)
      if (isInexactWholeNumber(it.value())) return inTurn();
    if (context.catalog().emptyRequiredColumn(database, table, row.fields, false)) return inTurn();
  }

  auto queued = queuedChangesOf(context, table, ids);
  using sqlbridge::BoundValue;
  // Per written row, its statement row's values one after the other: the rowid, then each
  // column's. They point into the rows, `current`, and these:
  std::vector<BoundValue> bound;
  std::size_t stamped = 0;            // rows written
  std::deque<std::string> instants;   // the times rows are stamped with, each printed once
  int64_t instantMillis = 0;          // the last of them
  std::deque<std::string> texts;      // text made for binding
  std::deque<Json> restampedChanges;  // changes that name a stamped column, as bound
  std::vector<QueueAppend> appends;
  std::vector<PreparedAudit> audits;
  // The stamped columns follow the given ones, unless the changes already name one of them.
  const Json& shape = rows[0].fields;
  const bool restamped = shape.contains("updated_at") || shape.contains("_version") || shape.contains("_synced");
  std::vector<std::string> columns;
  // Each given field's key as the printed changes carry it, with what comes before it: the
  // same for every row.
  std::vector<std::string> keyTexts;
  if (!restamped)
    for (auto it = shape.begin(); it != shape.end(); ++it) {
      std::string& text = keyTexts.emplace_back(keyTexts.empty() ? "{" : ",");
      appendJsString(text, it.key());
      text += ':';
    }
  // The audit ids, drawn together: the same bytes from the id source, in the same order, as
  // one draw per row.
  std::size_t written = 0;
  for (const RowChanges& row : rows) written += current.count(row.id);
  bound.reserve(written * (shape.size() + 4));
  appends.reserve(written * 2);
  audits.reserve(written);
  std::vector<uint8_t> idBytes(written * kIdBytes);
  if (!idBytes.empty()) context.randomBytes(idBytes.data(), idBytes.size());
  std::size_t drawn = 0;
  RandomSource pooled = [&](uint8_t* out, std::size_t size) {
    if (drawn + size > idBytes.size()) return context.randomBytes(out, size);
    std::copy_n(idBytes.data() + drawn, size, out);
    drawn += size;
  };
  AuditPrintCache auditPrint;
  for (const RowChanges& row : rows) {
    auto found = current.find(row.id);
    // Nothing to change: queueing a change of a missing row would push a phantom update.
    if (found == current.end()) continue;
    // Stamped with the time as nowIso gives it, printed again only when the clock moved on.
    const int64_t millis = context.nowMillis();
    if (instants.empty() || millis != instantMillis) {
      instants.emplace_back(isoFromMillis(millis));
      instantMillis = millis;
    }
    const std::string& now = instants.back();
    ++stamped;
    const Json& version = *found->second.version;
    auto changesJson = [&] {
      Json changes = row.fields;
      changes["updated_at"] = now;
      changes["_version"] = version;
      changes["_synced"] = 0;
      return changes;
    };
    // Every row names the same columns.
    if (columns.empty()) {
      Json changes = changesJson();
      context.catalog().checkColumns(database, table, changes);
      for (auto it = changes.begin(); it != changes.end(); ++it) columns.push_back(it.key());
    }
    bound.push_back(boundValue(found->second.rowid, texts));
    std::string printed;
    if (restamped) {
      const Json& changes = restampedChanges.emplace_back(changesJson());
      for (auto it = changes.begin(); it != changes.end(); ++it) bound.push_back(bindableValue(it.value(), texts));
      printed = toJsJson(changes);
    } else {
      // Printed as toJsJson prints the changes object, without building it.
      printed.reserve(96 + now.size());
      std::size_t field = 0;
      for (auto it = row.fields.begin(); it != row.fields.end(); ++it, ++field) {
        printed += keyTexts[field];
        appendJsJson(printed, it.value());
        bound.push_back(bindableValue(it.value(), texts));
      }
      printed += std::string_view(",\"updated_at\":");
      appendJsString(printed, now);
      printed += std::string_view(",\"_version\":");
      appendJsJson(printed, version);
      printed += std::string_view(",\"_synced\":0}");
      // `_synced` is the statement's own 0.
      bound.push_back(BoundValue::text(now));
      bound.push_back(boundValue(version, texts));
    }

    auto probe = queued.find(row.id);
    bool merged = probe != queued.end() && probe->second.rows == 1 && probe->second.update &&
                  mergeIntoQueuedUpdate(context, probe->second.id, probe->second.payload, changesJson());
    // The queue entries point into the audit rows, which stay in place (reserved above).
    const PreparedAudit& prepared = audits.emplace_back(prepareAudit(
        context,
        AuditEntry{action, table, row.id, Json(), options.store_id, options.correlation_id, std::nullopt, std::move(printed)},
        now, pooled, &auditPrint));
    // The row's change is the audit row's details.
    if (!merged) appends.push_back(QueueAppend{table, row.id, "UPDATE", *prepared.details, now});
    appends.push_back(QueueAppend{"audit_logs", prepared.id, "INSERT", prepared.payload, now});
  }
  if (stamped == 0) return;

  // UPDATE ... FROM (VALUES ...) sets each row from its own statement row, found by rowid.
  // A stamp the write makes itself and the same for every row is written as a constant.
  std::string update = std::string(kUpdateVerb) + " " + quoteIdentifier(table) + " SET ";
  std::string placeholders = "(?";
  std::size_t width = 1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) update += ", ";
    appendQuotedIdentifier(update, columns[i]);
    if (!restamped && columns[i] == "_synced") {
      update += " = 0";
      continue;
    }
    update += " = v.column" + std::to_string(++width);
    placeholders += ", ?";
  }
  placeholders += ')';
  update += " FROM (VALUES ";
  const std::string tail = ") AS v WHERE " + quoteIdentifier(table) + ".rowid = v.column1";
  std::array<std::string, kChunkSizes.size()> statements;  // made at a chunk size's first use
  forEachChunk(stamped, [&](std::size_t first, std::size_t count) {
    std::string& statement = statements[chunkIndex(count)];
    if (statement.empty()) statement = repeatedRows(update, placeholders, count) + tail;
    database.executeTyped(statement, sqlbridge::BoundValues(bound).subspan(first * width, count * width));
  });
  insertAuditRows(context, audits);
  appendManyToSyncQueue(context, appends);
  context.touch(table);
}

void softDelete(CallContext& context, const std::string& table, const std::string& id, const WriteOptions& options) {
  assertWritable(context);
  refuseBookkeepingTable(table, "softDelete");
  auto& database = context.db();
  context.catalog().columns(database, table);
  auto claimed = checkOwnership(context, table, id, options);

  // A row that is not here has nothing to delete: a queued DELETE of it would leave a tombstone
  // in the cloud that refuses the record when the till that made it sends it.
  if (database.query("SELECT 1 FROM " + quoteIdentifier(table) + " WHERE id = ?", Json::array({id})).empty()) return;

  Json live_movement;
  if (table == "stock_movements") {
    Json rows = database.query("SELECT stock_batch_id, quantity FROM stock_movements WHERE id = ? AND _deleted = 0",
                               Json::array({id}));
    if (!rows.empty()) live_movement = rows[0];
  }

  Json changes{{"_deleted", 1}, {"updated_at", context.nowIso()}, {"_synced", 0}};
  if (claimed) changes["store_id"] = *claimed;
  if (table == "users") {
    // Frees the e-mail and user name for reuse under their unique constraints.
    Json rows = database.query("SELECT email, username FROM users WHERE id = ?", Json::array({id}));
    std::string marker = "_del_" + std::to_string(context.nowMillis());
    if (!rows.empty()) {
      for (const char* column : {"email", "username"})
        if (rows[0][column].is_string()) changes[column] = rows[0][column].get<std::string>() + marker;
    }
  }
  std::string assignments;
  Json values = Json::array();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (!assignments.empty()) assignments += ", ";
    assignments += quoteIdentifier(it.key()) + " = ?";
    values.push_back(it.value());
  }
  values.push_back(id);
  database.execute("UPDATE " + quoteIdentifier(table) + " SET " + assignments + " WHERE id = ?", values);

  Json payload{{"id", id}};
  if (claimed) payload["store_id"] = *claimed;
  addToSyncQueue(context, table, id, "DELETE", payload);
  audit(context, "DELETE", table, id, Json{{"id", id}}, options);
  if (!live_movement.is_null())
    bringBatchUpToDate(context, live_movement["stock_batch_id"], numberOr(live_movement["quantity"], 0), false, options);
  context.touch(table);
}

void remove(CallContext& context, const std::string& table, const std::string& id, const WriteOptions& options) {
  assertWritable(context);
  refuseBookkeepingTable(table, "remove");
  auto& database = context.db();
  context.catalog().columns(database, table);
  checkOwnership(context, table, id, options);
  Json rows = database.query("SELECT * FROM " + quoteIdentifier(table) + " WHERE id = ?", Json::array({id}));
  // A row that is not there has nothing to remove, push or audit.
  if (rows.empty()) return;

  database.execute("DELETE FROM " + quoteIdentifier(table) + " WHERE id = ?", Json::array({id}));
  // The record's queued changes stay ahead of its DELETE: dropping a queued INSERT would have the
  // cloud delete a row it never received, and another till pull a tombstone with no fields.
  addToSyncQueue(context, table, id, "DELETE", Json{{"id", id}});
  audit(context, options.action.value_or("HARD_DELETE"), table, id, rows[0], options);
  context.touch(table);
}

}  // namespace core::db
