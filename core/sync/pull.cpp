/*
 * Brings the cloud's rows into the local SQLite database, page by page. beginPull loads saved
 * windows and cursors into a PullState and builds the first request; applyPullPage applies one
 * answer and returns the state with the next request, or null when the run is over; finishPull
 * then settles what waited and reports what was skipped. The state travels by value between these
 * calls. Within a page, tables go parents first, existing rows are read in bulk before any is
 * written, and batch quantities are recomputed at the end. A table's saved position moves only
 * while none of its rows was held back.
 */
#include "pull.h"

#include "../db/catalog.h"
#include "../util/errors.h"
#include "pull_windows.h"
#include "remap.h"
#include "tables.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace core::sync {

namespace {

constexpr const char* QUANTITY_ONLY_BATCH_KEYS[] = {"id", "quantity", "updated_at", "_version", "_synced"};
constexpr const char* DUPLICATE_NAME_TABLES[] = {"categories", "suppliers"};
// applyPullPage signals that setup is ready once the windows of these tables have been completed
// in this run.
constexpr const char* SETUP_CRITICAL_TABLES[] = {"stores", "users"};

// Compares with both entries by index, so a third table in the list needs a change here too.
bool isDuplicateNameTable(const std::string& table) {
  return table == DUPLICATE_NAME_TABLES[0] || table == DUPLICATE_NAME_TABLES[1];
}

// Text, null and nested values count as false, so a flag sent as the text "1" is not set.
bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return false;
}

std::string quoted(const std::string& name) { return db::quoteIdentifier(name); }

void crash(CallContext& context, const std::string& message, const std::string& area, Json extra = Json::object()) {
  extra["area"] = area;
  context.reportCrash(Json{{"message", message}, {"context", std::move(extra)}});
}

// Only notes the row for the report in finishPull. Holding the table's window open is a separate
// step: the caller adds the table to skipped_tables when the row should come again.
void skip(PullState& state, const std::string& table, const Json& record, const std::string& reason) {
  state.skipped.push_back(Json{{"table", table}, {"recordId", record}, {"reason", reason}});
}

// Only chooses the wording of the log line; whether a row may be passed over is decided by
// isRefusedRow.
bool isUniqueFailure(const DomainError& error) {
  return std::string(error.what()).find("UNIQUE constraint failed") != std::string::npos;
}

// The database refused this one row (a constraint, a value of the wrong type); its statement
// alone was undone and the page's transaction goes on.
bool isRefusedRow(const DatabaseError& error) {
  // The match rests on SQLite's message texts. "constraint failed" covers UNIQUE, NOT NULL, CHECK
  // and FOREIGN KEY failures alike.
  const std::string text = error.what();
  return text.find("constraint failed") != std::string::npos || text.find("datatype mismatch") != std::string::npos;
}

bool isTombstone(const Json& row) {
  auto deleted = row.find("_deleted");
  return deleted != row.end() && truthy(*deleted);
}

// Looks through the foreign keys of all tables for one that names this table. The answer is kept
// in read.referenced, so a page full of tombstones asks the schema once per table.
bool isReferenced(CallContext& context, PulledTable& read) {
  if (!read.referenced)
    read.referenced = !context.db()
                           .query("SELECT 1 FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                                  "WHERE m.type = 'table' AND f.\"table\" = ? LIMIT 1",
                                  Json::array({read.name}))
                           .empty();
  return *read.referenced;
}

// A tombstone of a row this device does not hold: there is nothing to delete and, unless some
// row may name it, nothing of it to keep (it may carry no fields at all).
bool unappliedTombstone(CallContext& context, const Json& row, PulledTable& read, bool held) {
  return !held && isTombstone(row) && !isReferenced(context, read);
}

// A value as a column keeps it: flags as 1 or 0, nested values as JSON text.
Json columnValue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_object() || value.is_array()) return value.dump();
  return value;
}

// Whether a queued change keeps a pulled row out. A batch's quantity is derived here from its
// movements: an update of the quantity alone leaves the batch's other columns to the server.
bool queuedChangeProtects(const std::string& table, const Json& operation, const Json& payloadText) {
  // In doubt the change protects: a payload that is missing, unreadable or not an object keeps the
  // pulled row out. A payload with id, quantity and updated_at lets the row in, while one further
  // key, such as a price, protects it.
  if (table != "stock_batches" || operation != "UPDATE" || !payloadText.is_string()) return true;
  Json payload = Json::parse(payloadText.get<std::string>(), nullptr, false);
  if (!payload.is_object()) return true;
  for (const auto& item : payload.items()) {
    const std::string& key = item.key();
    if (std::none_of(std::begin(QUANTITY_ONLY_BATCH_KEYS), std::end(QUANTITY_ONLY_BATCH_KEYS),
                     [&key](const char* allowed) { return key == allowed; }))
      return true;
  }
  return false;
}

bool rowExists(CallContext& context, const std::string& table, const std::string& id) {
  return !context.db().query("SELECT 1 FROM " + quoted(table) + " WHERE id = ?", Json::array({id})).empty();
}

// The text values of `key` in `rows`, as one JSON list for a json_each() probe. Ids rarely need
// escaping, so they are written as they are unless they do.
std::string textValues(const Json& rows, const char* key) {
  // Rows with ids a1 and b2 give ["a1","b2"]. Rows that are not objects, or whose value is not
  // text, are left out, so the list can be shorter than the page.
  std::string list = "[";
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    auto found = row.find(key);
    if (found == row.end() || !found->is_string()) continue;
    if (list.size() > 1) list += ',';
    const std::string& text = found->get_ref<const std::string&>();
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
      return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain) list.append("\"").append(text).append("\"");
    else list += found->dump();
  }
  return list + "]";
}

// A row's written columns as a statement key: two bytes per column, its position in the
// table's column list, then 'I' or 'U' for an insert or an update.
void addToShape(std::string& shape, std::size_t position) {
  // Low byte first: position 300 becomes the bytes 0x2c and 0x01. Two bytes reach up to position
  // 65535.
  shape.push_back(static_cast<char>(position & 0xff));
  shape.push_back(static_cast<char>((position >> 8) & 0xff));
}

// The casts to unsigned char matter: where char is signed, a byte such as 0xc8 would otherwise
// turn negative and spoil the position.
std::size_t columnAt(std::string_view shape, std::size_t at) {
  return static_cast<unsigned char>(shape[at]) | static_cast<std::size_t>(static_cast<unsigned char>(shape[at + 1])) << 8;
}

// Placeholders run id, shape columns, _version, _deleted, the order in which applyPulledRecord
// fills its parameters. With two columns the shape has five bytes; the loop reads pairs at 0 and 2
// and stops before the closing letter.
std::string insertStatement(const PulledTable& table, std::string_view shape) {
  std::string sql = "INSERT INTO " + quoted(table.name) + " (id";
  std::string marks = "?";
  for (std::size_t at = 0; at + 1 < shape.size(); at += 2) {
    sql += ", " + quoted(std::string(table.column_names[columnAt(shape, at)]));
    marks += ", ?";
  }
  return sql + ", _synced, _version, _deleted) VALUES (" + marks + ", 1, ?, ?)";
}

// Here the id comes last, after the columns, _version and _deleted. With no columns in the shape
// the statement is still valid and sets just the three sync columns.
std::string updateStatement(const PulledTable& table, std::string_view shape) {
  std::string sql = "UPDATE " + quoted(table.name) + " SET ";
  for (std::size_t at = 0; at + 1 < shape.size(); at += 2)
    sql += quoted(std::string(table.column_names[columnAt(shape, at)])) + " = ?, ";
  return sql + "_synced = 1, _version = ?, _deleted = ? WHERE id = ?";
}

// Whether the stored row already holds this text in a column an update may leave out.
bool unchangedText(const PulledTable& table, const PulledTable::StoredRow& row, std::size_t position, const Json& value) {
  if (!value.is_string()) return false;
  // unchanged_skippable is sorted and StoredRow::kept follows the same order, so the index found
  // in one is the index into the other.
  const auto& skippable = table.unchanged_skippable;
  auto at = std::lower_bound(skippable.begin(), skippable.end(), position);
  if (at == skippable.end() || *at != position) return false;
  const Json& kept = row.kept[static_cast<std::size_t>(at - skippable.begin())];
  return kept.is_string() && kept.get_ref<const std::string&>() == value.get_ref<const std::string&>();
}

struct ForeignKey {
  std::string column;
  std::string parent;
  std::string target;
  bool known = false;  // the parent table and column exist here
};

// A key that names no target column is read as pointing at id. A parent table this device does not
// have leaves known at false, and missingParent then ignores that key; other catalog errors go on
// to the caller.
std::vector<ForeignKey> foreignKeys(CallContext& context, const std::string& table) {
  std::vector<ForeignKey> keys;
  for (const Json& row : context.db().query(
           "SELECT \"table\" AS parent, \"from\" AS col, coalesce(\"to\", 'id') AS target FROM pragma_foreign_key_list(?)",
           Json::array({table})))
    if (row["parent"].is_string() && row["col"].is_string() && row["target"].is_string())
      keys.push_back({row["col"].get<std::string>(), row["parent"].get<std::string>(), row["target"].get<std::string>()});
  for (auto& key : keys) {
    try {
      key.known = context.catalog().hasColumn(context.db(), key.parent, key.target);
    } catch (const DomainError& error) {
      if (error.code() != "UNKNOWN_TABLE") throw;
    }
  }
  return keys;
}

// The first parent a row names that this device does not hold, or "".
std::string missingParent(CallContext& context, const std::vector<ForeignKey>& keys, const Json& row) {
  for (const auto& key : keys) {
    // A column the row leaves out or sends as null names no parent, so there is nothing to wait
    // for. A parent that is held but marked deleted still counts as present, because the lookup
    // does not ask about _deleted.
    if (!key.known || !row.contains(key.column) || row[key.column].is_null()) continue;
    Json found = context.db().query("SELECT 1 FROM " + quoted(key.parent) + " WHERE " + quoted(key.target) + " = ? LIMIT 1",
                                    Json::array({columnValue(row[key.column])}));
    if (found.empty()) return key.parent + " " + (row[key.column].is_string() ? row[key.column].get<std::string>() : row[key.column].dump());
  }
  return "";
}

// `stock_batches` first, then the answer's order with parents before their children.
std::vector<std::string> applyOrder(CallContext& context, const Json& changes,
                                    std::map<std::string, std::vector<ForeignKey>>& keys) {
  std::vector<std::string> remaining;
  // Being first in the list makes batches the first choice among the tables that are ready. If
  // stock_batches names a parent that is also in this page, that parent still goes before it.
  if (changes.contains("stock_batches")) remaining.push_back("stock_batches");
  for (const auto& [table, _] : changes.items())
    if (table != "stock_batches") remaining.push_back(table);
  std::vector<std::string> order;
  while (!remaining.empty()) {
    // A table is ready when no other table still in the list is one of its parents. A key to the
    // table itself is ignored, since it could never be met. The search restarts from the front
    // after each pick, so a table passed over earlier is taken as soon as its last parent has left
    // the list.
    auto ready = std::find_if(remaining.begin(), remaining.end(), [&](const std::string& table) {
      if (!keys.count(table)) return true;
      for (const auto& key : keys[table])
        if (key.parent != table && std::find(remaining.begin(), remaining.end(), key.parent) != remaining.end()) return false;
      return true;
    });
    if (ready == remaining.end()) ready = remaining.begin();  // a cycle: keep the answer's order
    order.push_back(*ready);
    remaining.erase(ready);
  }
  (void)context;
  return order;
}

template <class Pairs>
auto findKey(Pairs& pairs, const std::string& key) {
  return std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
}

// Counts the rows received, not the rows applied: a page of 50 rows with 3 skipped adds 50.
void addOffset(PullState& state, const std::string& table, int64_t count) {
  auto found = findKey(state.page_offset, table);
  if (found == state.page_offset.end()) state.page_offset.emplace_back(table, count);
  else found->second += count;
}

// The cursor is the updated_at and id of the last row in the answer, with a number such as 42 kept
// as the text "42". If that row lacks either, the earlier cursor stays. This changes the state
// alone; savePullPosition is what stores it.
void setCursor(PullState& state, const std::string& table, const Json& rows) {
  if (rows.empty()) return;
  const Json& last = rows.back();
  if (!last.is_object() || !last.contains("updated_at") || !last["updated_at"].is_string() || !last.contains("id")) return;
  const Json& id = last["id"];
  if (!id.is_string() && !id.is_number()) return;
  PullCursor cursor{last["updated_at"].get<std::string>(), id.is_string() ? id.get<std::string>() : id.dump()};
  auto found = findKey(state.page_cursor, table);
  if (found == state.page_cursor.end()) state.page_cursor.emplace_back(table, cursor);
  else found->second = cursor;
}

std::optional<PullCursor> cursorOf(const PullState& state, const std::string& table) {
  auto found = std::find_if(state.page_cursor.begin(), state.page_cursor.end(),
                            [&](const auto& pair) { return pair.first == table; });
  if (found == state.page_cursor.end()) return std::nullopt;
  return found->second;
}

// The two member names are the ones beginPull looks for when it parses server_cursor, so they have
// to change together.
std::string cursorText(const PullCursor& cursor) {
  return Json{{"updated_at", cursor.updated_at}, {"id", cursor.id}}.dump();
}

// An account-wide sign-in receives every store of the account, so a store missing from the list
// is gone, unless this device still holds something of it.
bool signedInAccountWide(CallContext& context) {
  const auto& user = context.session().current_user_id;
  if (!user) return false;
  Json rows = context.db().query("SELECT store_id FROM users WHERE id = ?", Json::array({*user}));
  // A user row this device does not hold answers false, so no store is retired without knowing the
  // account's reach.
  return !rows.empty() && (rows[0]["store_id"].is_null() || rows[0]["store_id"] == "");
}

void retireUnlistedStores(CallContext& context, const Json& rows) {
  if (!signedInAccountWide(context)) return;
  Json listed = Json::array();
  for (const Json& row : rows)
    if (row.is_object() && row.contains("id") && row["id"].is_string()) listed.push_back(row["id"]);
  // A store with a queued change of its own is not a candidate: it may have been made here and not
  // yet sent.
  Json candidates = context.db().query(
      "SELECT id FROM stores WHERE coalesce(_deleted, 0) = 0 AND id NOT IN (SELECT value FROM json_each(?)) "
      "AND NOT EXISTS (SELECT 1 FROM _sync_queue q WHERE q.table_name = 'stores' AND q.record_id = stores.id)",
      Json::array({listed.dump()}));
  if (candidates.empty()) return;
  // Finds the tables that have a store_id column, leaving out SQLite's own and those starting with
  // an underscore. The ESCAPE is needed because a bare underscore in LIKE matches any character,
  // which would exclude nearly every table.
  Json scoped = context.db().query(
      "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name NOT LIKE '\\_%' ESCAPE '\\' "
      "AND m.name NOT LIKE 'sqlite%' AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'store_id')");
  for (const Json& candidate : candidates) {
    bool named = false;
    for (const Json& table : scoped) {
      // One row in one table is enough to keep the store, even a row marked deleted.
      if (!context.db().query("SELECT 1 FROM " + quoted(table["name"].get<std::string>()) + " WHERE store_id = ? LIMIT 1",
                              Json::array({candidate["id"]}))
               .empty()) {
        named = true;
        break;
      }
    }
    if (named) continue;
    context.db().execute("UPDATE stores SET _deleted = 1 WHERE id = ?", Json::array({candidate["id"]}));
    context.touch("stores");
  }
}

// Trims the name and lowers its letters: store s1 with "  Dairy " gives "s1|dairy". The name has
// to be text already. The unsigned char in the lambda matters because tolower is undefined for
// negative values.
std::string nameKey(const std::string& store, const Json& name) {
  std::string text = name.get<std::string>();
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return store + "|" + text;
}

// A category or supplier made on this device under a name the cloud already holds under another
// id folds into the pulled row: what points at it follows, and its own INSERT never goes out.
void mergeNameDuplicates(CallContext& context, const std::string& table, const Json& rows) {
  auto& database = context.db();
  const bool scoped = context.catalog().hasColumn(database, table, "store_id");
  std::map<std::string, std::string> pulledByKey;
  // Holds every pulled id, including deleted and unnamed rows, so that the pass over local rows
  // does not take a row the cloud just sent for a local duplicate.
  std::set<std::string> pulledIds;
  std::set<std::string> pulledStores;
  for (const Json& row : rows) {
    if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
    const std::string id = row["id"].get<std::string>();
    pulledIds.insert(id);
    // A deleted row is no home for live local rows: folding into it would hide them.
    if (row.contains("_deleted") && truthy(row["_deleted"])) continue;
    if (!row.contains("name") || !row["name"].is_string()) continue;
    const std::string store = scoped && row.contains("store_id") && row["store_id"].is_string() ? row["store_id"].get<std::string>() : "";
    pulledStores.insert(store);
    // Only a row that landed here can take the local one's children.
    if (database.query("SELECT 1 FROM " + quoted(table) + " WHERE id = ? AND coalesce(_deleted, 0) = 0", Json::array({id})).empty())
      continue;
    // emplace keeps the first entry, so when two pulled rows share a name in one store, local
    // duplicates fold into the one listed first.
    pulledByKey.emplace(nameKey(store, row["name"]), id);
  }
  if (pulledByKey.empty()) return;

  std::optional<std::string> onlyStore;
  // Two rows are enough to tell one store from several, so the query stops there.
  Json stores = database.query("SELECT id FROM stores ORDER BY id LIMIT 2");
  const bool severalStores = stores.size() > 1;
  if (scoped && stores.size() == 1 && stores[0]["id"].is_string()) onlyStore = stores[0]["id"].get<std::string>();
  Json locals = database.query(std::string("SELECT id, name, ") + (scoped ? "store_id" : "NULL AS store_id") + " FROM " +
                               quoted(table) + " WHERE coalesce(_deleted, 0) = 0 ORDER BY id");
  for (const Json& local : locals) {
    if (!local["id"].is_string() || !local["name"].is_string()) continue;
    const std::string id = local["id"].get<std::string>();
    if (pulledIds.count(id)) continue;
    // A row with a store is looked up under that store alone. A row without one tries the key
    // without a store first and then the only store: on a device with just s1, "Dairy" tries
    // "|dairy" and then "s1|dairy". With several stores its owner cannot be told, so it is left
    // alone.
    std::vector<std::string> keys;
    std::optional<std::string> owner;
    if (local["store_id"].is_string()) {
      const std::string store = local["store_id"].get<std::string>();
      if (scoped && !pulledStores.count(store)) continue;
      keys.push_back(nameKey(store, local["name"]));
    } else {
      if (severalStores) continue;
      // A row without a store belongs to the device's one store.
      keys.push_back(nameKey("", local["name"]));
      if (onlyStore) keys.push_back(nameKey(*onlyStore, local["name"]));
      owner = onlyStore;
    }
    for (const std::string& key : keys) {
      auto found = pulledByKey.find(key);
      if (found == pulledByKey.end()) continue;
      // Only the queued INSERT is removed, and before the remap, so the duplicate is not created
      // in the cloud under its old id.
      database.execute("DELETE FROM _sync_queue WHERE table_name = ? AND record_id = ? AND operation = 'INSERT'",
                       Json::array({table, id}));
      remapForeignKey(context, table, id, found->second, owner);
      context.log("info", "[Sync] Merged local " + table + "/" + id + " into " + found->second + " of the same name");
      // The local row is folded now; trying the second key could fold it again into another row.
      break;
    }
  }
}

// Waiting deltas of movements that this same page deletes are discarded first, otherwise they
// would be added to batches that have just arrived. The result is not used here; finishPull tries
// again with true and keeps the reports.
void settleDeltasAfterBatches(CallContext& context, const Json& changes) {
  std::vector<std::string> gone;
  if (changes.contains("stock_movements") && changes["stock_movements"].is_array())
    for (const Json& row : changes["stock_movements"])
      if (row.is_object() && row.contains("id") && row["id"].is_string() && row.contains("_deleted") && truthy(row["_deleted"]))
        gone.push_back(row["id"].get<std::string>());
  discardDeferredStockDeltas(context, gone);
  applyDeferredStockDeltas(context, false);
}

}  // namespace

// Gathers the changes of a page per batch: -3 and then +5 for one batch leave a single entry with
// delta 2. touched keeps the order of first touch and touched_at maps a batch to its index there.
// A change of {0, 0} adds nothing but still has the batch recomputed.
void PullPageContext::touch(const std::string& batch, const stock::MovementChange& change) {
  auto [found, added] = touched_at.try_emplace(batch, touched.size());
  if (added) {
    touched.emplace_back(batch, change);
    return;
  }
  touched[found->second].second.delta += change.delta;
  touched[found->second].second.inbound += change.inbound;
}

// The columns come from the local schema, so a field the cloud sends that this device does not
// know finds no place in writable and is dropped.
const std::vector<std::string>& getValidColumns(CallContext& context, const std::string& table) {
  return context.catalog().columns(context.db(), table);
}

// Reads everything the rows of one table will need before the first write: stored rows, queued
// changes and known batches. It is a snapshot, so applyPulledRecord notes each id it writes and
// reads that row afresh if the page names it again.
PulledTable readPulledTable(CallContext& context, const std::string& table, const Json& rows,
                            const std::vector<std::string>& columns) {
  PulledTable read;
  read.name = table;
  const bool batches = table == "stock_batches";
  const bool movements = table == "stock_movements";
  for (std::size_t at = 0; at < columns.size(); ++at) {
    read.column_names.emplace_back(columns[at]);
    const std::string& name = columns[at];
    // These four are set by the fixed part of each statement; listing them as writable would name
    // them twice.
    if (name == "id" || name == "_deleted" || name == "_synced" || name == "_version") continue;
    if (batches && name == "quantity") continue;  // derived here from the batch's movements
    read.writable.emplace(name, at);
  }
  auto& database = context.db();
  // A table with triggers gets all its pulled columns written, because an UPDATE OF trigger fires
  // by the columns a statement sets. Elsewhere, leaving an unchanged indexed column out spares
  // SQLite the work on that index.
  if (!context.catalog().hasTriggers(database, table)) {
    const auto& indexed = context.catalog().indexedColumns(database, table);
    // A foreign key's columns are written, so the key is checked as before.
    const auto& keyed = context.catalog().foreignKeyColumns(database, table);
    for (const std::string& name : indexed) {
      auto column = read.writable.find(name);
      if (column != read.writable.end() && std::find(keyed.begin(), keyed.end(), name) == keyed.end())
        read.unchanged_skippable.push_back(column->second);
    }
    // unchangedText searches this list by halves, so it must be sorted before the query below
    // fixes the order of the kept values.
    std::sort(read.unchanged_skippable.begin(), read.unchanged_skippable.end());
  }
  std::string kept;
  // The alias gives each kept value a name of its own, so it cannot collide with the id or
  // stock_batch_id selected before it.
  for (std::size_t position : read.unchanged_skippable) kept += ", t." + quoted(columns[position]) + " AS k" + std::to_string(position);

  const Json ids = Json::array({textValues(rows, "id")});
  // Each probe walks the page's list and looks every id up by key (CROSS JOIN keeps that order):
  // the table may hold far more rows than the page.
  for (Json& found : database.query(std::string("SELECT t.id") + (movements ? ", t.stock_batch_id" : "") + kept +
                                              " FROM json_each(?) AS page CROSS JOIN " + quoted(table) +
                                              " AS t ON t.id = page.value",
                                          ids)) {
    if (!found["id"].is_string()) continue;
    PulledTable::StoredRow row;
    if (movements && found["stock_batch_id"].is_string()) row.batch = found["stock_batch_id"].get<std::string>();
    // The kept values are the row's last columns, in the order asked for.
    auto& cells = found.get_ref<Json::object_t&>();
    // Counts back from the end: a movement with id, stock_batch_id and two kept values has four
    // cells, so the kept ones start at 2. The min keeps the unsigned subtraction from wrapping.
    const std::size_t first = cells.size() - std::min(cells.size(), read.unchanged_skippable.size());
    for (std::size_t at = first; at < cells.size(); ++at) row.kept.push_back(std::move((cells.begin() + at)->second));
    read.stored.emplace(found["id"].get<std::string>(), std::move(row));
  }
  // Most tables have nothing queued: one look at the queue spares probing it for every id.
  const bool anyQueued =
      !database.query("SELECT 1 FROM _sync_queue WHERE table_name = ? LIMIT 1", Json::array({table})).empty();
  if (anyQueued)
    for (const Json& queued : database.query("SELECT q.record_id, q.operation, q.payload FROM json_each(?2) AS page "
                                             "CROSS JOIN _sync_queue AS q ON q.table_name = ?1 AND q.record_id = page.value",
                                             Json::array({table, ids[0]}))) {
      if (!queued["record_id"].is_string()) continue;
      // A new entry starts as false, and one protecting change among several queued for the same
      // row is enough to make it true.
      bool& protects = read.queued[queued["record_id"].get<std::string>()];
      protects = protects || queuedChangeProtects(table, queued["operation"], queued["payload"]);
    }
  // Asked when the movements' turn comes, so batches written earlier in this page are already
  // counted as present.
  if (movements)
    for (const Json& found : database.query("SELECT b.id FROM json_each(?) AS page CROSS JOIN stock_batches AS b ON b.id = page.value",
                                            Json::array({textValues(rows, "stock_batch_id")})))
      if (found["id"].is_string()) read.batches_here.insert(found["id"].get<std::string>());
  return read;
}

// The form for a single row: it does the whole read-ahead for that row alone, so a list of rows is
// better served by one readPulledTable and the overload below.
PulledRecordResult applyPulledRecord(CallContext& context, const std::string& table, const Json& row,
                                     const std::vector<std::string>& columns, PullPageContext& page) {
  PulledTable read = readPulledTable(context, table, Json::array({row}), columns);
  return applyPulledRecord(context, row, read, page);
}

// Writes one row and answers {counted, skipped}, where skipped asks the caller to hold the table's
// window open. The row must have a text id, and the caller has already looked for missing parents.
// Quantities are not written here; the batches concerned are noted in the page for the recompute
// at its end.
PulledRecordResult applyPulledRecord(CallContext& context, const Json& row, PulledTable& read, PullPageContext& page) {
  const std::string& table = read.name;
  const std::string id = row["id"].get<std::string>();
  const bool batches = table == "stock_batches";
  const bool movements = table == "stock_movements";

  bool exists = false;
  std::optional<std::string> previousBatch;
  const PulledTable::StoredRow* stored = nullptr;  // as the page found it; null once the page wrote it
  if (read.written.count(id)) {
    // The page named this id before: what it wrote then is read afresh.
    exists = rowExists(context, table, id);
    if (exists && movements) {
      Json before = context.db().query("SELECT stock_batch_id FROM stock_movements WHERE id = ?", Json::array({id}));
      if (!before.empty() && before[0]["stock_batch_id"].is_string()) previousBatch = before[0]["stock_batch_id"].get<std::string>();
    }
  } else if (auto found = read.stored.find(id); found != read.stored.end()) {
    exists = true;
    stored = &found->second;
    previousBatch = stored->batch;
  }
  if (exists) {
    auto queued = read.queued.find(id);
    // The local change has not been sent yet, so the pulled row is left out and the window stays
    // open to bring it again later.
    if (queued != read.queued.end() && queued->second) return {false, true};
  } else if (unappliedTombstone(context, row, read, false)) {
    return {false, false};
  }

  std::string shape;
  shape.reserve(2 * row.size() + 1);
  Json params = Json::array();
  params.get_ref<Json::array_t&>().reserve(row.size() + 3);
  // Parameters follow the statement's placeholders: an insert takes the id first, an update takes
  // it last.
  if (!exists) params.push_back(id);
  const Json* version = nullptr;
  int deleted = 0;
  for (auto item = row.begin(); item != row.end(); ++item) {
    const std::string& key = item.key();
    auto column = read.writable.find(key);
    if (column != read.writable.end()) {
      // Applies only while the stored values are those the page found; once this page has written
      // the row, stored is null and each column is written again.
      if (stored && unchangedText(read, *stored, column->second, item.value())) continue;
      addToShape(shape, column->second);
      params.push_back(columnValue(item.value()));
    } else if (key == "_version") {
      version = &item.value();
    } else if (key == "_deleted") {
      deleted = truthy(item.value()) ? 1 : 0;
    }
  }
  // A version that is missing or not a number is stored as 1.
  params.push_back(version && version->is_number() ? *version : Json(1));
  params.push_back(deleted);
  if (exists) params.push_back(id);
  shape.push_back(exists ? 'U' : 'I');
  // Rows that write the same columns share one statement text. The closing letter keeps an insert
  // and an update with equal columns apart.
  auto [statement, added] = read.statements.try_emplace(shape);
  if (added) statement->second = exists ? updateStatement(read, shape) : insertStatement(read, shape);

  try {
    context.db().execute(statement->second, params);
  } catch (const StorageError&) {
    throw;
  } catch (const DatabaseError& error) {
    // One row the database refuses never stops the pull.
    if (!isRefusedRow(error)) throw;
    const std::string verb = exists ? "update" : "insert";
    const bool unique = isUniqueFailure(error);
    context.log("warn", std::string("[Sync] Skipped ") + (exists ? "updating" : "inserting") + " record in " + table +
                            (unique ? " due to unique constraint: " : " the database refused: ") + error.what());
    skip(page.state, table, id, verb + ": " + error.what());
    const std::string key = table + ":" + id;
    // Despite its name the count covers any refusal, not just unique failures. It lives in the
    // state, and beginPull takes the counts of earlier runs. A stored value that is not a whole
    // number starts again at 1. The row holds the window up to and including UNIQUE_SKIP_GIVE_UP
    // hits; the next hit lets it go.
    int64_t hits = page.state.unique_skip_counts.value(key, Json(0)).is_number_integer()
                       ? page.state.unique_skip_counts.value(key, Json(0)).get<int64_t>() + 1
                       : 1;
    page.state.unique_skip_counts[key] = hits;
    // Five runs keep the window open for it; after that the row is given up so the table moves on.
    // A protected row waits for its push; a refused one only for a fix on either side.
    return {true, hits <= UNIQUE_SKIP_GIVE_UP};
  }
  // Reached only after a successful write, so a refused row still counts as the page found it.
  read.written.insert(id);

  // The batch's pulled quantity was left out of the statement, so the batch is marked for the
  // recompute even though no movement changed.
  if (batches) page.touch(id, {0, 0});
  if (movements) {
    const Json& batch = row.contains("stock_batch_id") ? row["stock_batch_id"] : Json();
    // A movement already held may have changed its quantity, its batch or its deleted flag, so no
    // delta is worked out. If it went from batch b1 to b2, both are marked and recomputed.
    if (exists) {
      if (batch.is_string()) page.touch(batch.get<std::string>(), {0, 0});
      if (previousBatch && (!batch.is_string() || batch.get<std::string>() != *previousBatch)) page.touch(*previousBatch, {0, 0});
    } else if (!deleted && batch.is_string() && row.contains("quantity") && row["quantity"].is_number()) {
      double quantity = row["quantity"].get<double>();
      if (read.batches_here.count(batch.get<std::string>())) {
        page.touch(batch.get<std::string>(), stock::movementChange(quantity));
      } else {
        recordDeferredStockDelta(context, id, batch.get<std::string>(), quantity);
        page.state.deferred = true;
      }
    }
  }
  return {true, false};
}

// Answers null unless the cloud names exactly the store that was asked for as refused. Otherwise
// it lists the other live stores of the answer, with an empty name where none was sent.
Json readStoreRefusal(const Json& answer, const std::string& store) {
  if (!answer.is_object() || store.empty()) return nullptr;
  if (!answer.contains("refused_store_id") || answer["refused_store_id"] != store) return nullptr;
  Json accessible = Json::array();
  bool deleted = false;
  if (answer.contains("changes") && answer["changes"].is_object() && answer["changes"].contains("stores") &&
      answer["changes"]["stores"].is_array()) {
    for (const Json& row : answer["changes"]["stores"]) {
      if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
      bool gone = (row.contains("_deleted") && truthy(row["_deleted"])) ||
                  (row.contains("deleted_at") && !row["deleted_at"].is_null());
      if (row["id"] == store) {
        // The refused store's own row is not offered as an alternative; it only tells whether that
        // store was deleted.
        deleted = deleted || gone;
        continue;
      }
      if (gone) continue;
      accessible.push_back(Json{{"id", row["id"]}, {"name", row.contains("name") && row["name"].is_string() ? row["name"] : Json("")}});
    }
  }
  return Json{{"storeId", store}, {"accessibleStores", std::move(accessible)}, {"storeDeleted", deleted}};
}

PullStep beginPull(CallContext& context, const std::optional<std::string>& run_id, const std::optional<std::string>& store,
                   const Json& unique_skip_counts) {
  PullState state;
  state.run_id = run_id;
  state.store = store.value_or("");
  state.unique_skip_counts = unique_skip_counts.is_object() ? unique_skip_counts : Json::object();
  for (const char* table : SETUP_CRITICAL_TABLES) state.setup_critical.push_back(table);

  // Has to come before the query below, so that the loop reads the windows as restored.
  restoreExhaustedPullWindows(context, state.store);
  for (const Json& window : context.db().query(
           "SELECT table_name, last_synced_at, server_cursor FROM _sync_state WHERE store_id = ? ORDER BY table_name",
           Json::array({state.store}))) {
    std::string table = window["table_name"].get<std::string>();
    if (isDuplicateNameTable(table)) continue;  // always pulled whole
    if (window["last_synced_at"].is_string()) state.last_synced[table] = window["last_synced_at"].get<std::string>();
    if (!window["server_cursor"].is_string()) continue;
    // A saved cursor that cannot be parsed or lacks a text field is ignored without an error; the
    // table then starts without a cursor.
    Json cursor = Json::parse(window["server_cursor"].get<std::string>(), nullptr, false);
    if (cursor.is_object() && cursor.contains("updated_at") && cursor["updated_at"].is_string() && cursor.contains("id") &&
        cursor["id"].is_string())
      state.page_cursor.emplace_back(table, PullCursor{cursor["updated_at"].get<std::string>(), cursor["id"].get<std::string>()});
  }
  // Deltas left waiting by an earlier run get a try before anything new arrives. Those still
  // unresolved go into the state's reports, for finishPull to act on.
  if (countDeferredStockDeltas(context) > 0)
    for (Json& report : applyDeferredStockDeltas(context, true)) state.reports.push_back(std::move(report));
  // Built before the return, because the state is moved away there.
  Json request = pullRequest(state);
  return PullStep{std::move(state), std::move(request)};
}

PageOutcome applyPullPage(CallContext& context, PullState state, const Json& answer) {
  if (!answer.is_object())
    throw DomainError("INVALID_PULL_ANSWER", "The cloud's pull answer was not an object, so nothing was applied.");
  // A state is good for one run: once it has ended, or the page limit is reached, a further answer
  // is refused and nothing is written.
  if (state.reached_end || !state.more || state.pages >= MAX_PULL_PAGES)
    throw DomainError("INVALID_ARGUMENT", "This pull has already ended; start a new one.");
  PageOutcome outcome;
  if (state.pages == 0) {
    if (!answer.contains("server_timestamp") || !answer["server_timestamp"].is_string() ||
        answer["server_timestamp"].get<std::string>().empty())
      throw DomainError("INVALID_PULL_ANSWER", "The cloud's pull answer had no server time, so nothing was applied.");
    // Taken from the first page and used to close every window of the run, so changes made in the
    // cloud while later pages are fetched do not fall before the saved time.
    state.window_time = answer["server_timestamp"].get<std::string>();
    Json refusal = readStoreRefusal(answer, state.store);
    if (!refusal.is_null()) {
      state.refusal = refusal;
      // The tables this answer does contain are passed on as the ones to keep.
      std::vector<std::string> keep;
      if (answer.contains("changes") && answer["changes"].is_object())
        for (const auto& [table, _] : answer["changes"].items()) keep.push_back(table);
      forgetWithheldPullWindows(context, state.store, keep);
    }
  }
  state.pages += 1;

  const Json none;
  const Json& changes = answer.contains("changes") ? answer["changes"] : none;
  if (!changes.is_null() && !changes.is_object())
    throw DomainError("INVALID_PULL_ANSWER", "The cloud's pull answer listed its changes in an unknown shape, so nothing was applied.");
  // No changes means the end of the run. state.more is not updated on this path, so reached_end is
  // what tells finishPull that the pull is complete.
  if (changes.is_null() || changes.empty()) {
    state.reached_end = true;
    outcome.step = PullStep{std::move(state), nullptr};
    return outcome;
  }
  const Json empty = Json::object();
  const Json& hasMore = answer.contains("has_more") && answer["has_more"].is_object() ? answer["has_more"] : empty;

  stock::keepPulledRecostRows(changes, state.recost);

  std::map<std::string, std::vector<ForeignKey>> keys;
  std::map<std::string, bool> eligible;
  // Decides once per page which tables can be applied. Tables that cannot get no key list, and
  // applyOrder treats them as ready at once.
  for (const auto& [table, _] : changes.items()) {
    eligible[table] = table != TABLES_NEVER_PULLED && isSyncedBusinessTable(context, table);
    if (eligible[table]) keys[table] = foreignKeys(context, table);
  }

  PullPageContext page{state};
  for (const std::string& table : applyOrder(context, changes, keys)) {
    const Json& rows = changes[table];
    const bool more = hasMore.contains(table) && hasMore[table].is_boolean() && hasMore[table].get<bool>();
    if (!rows.is_array()) {
      skip(state, table, nullptr, "the rows were not a list");
      state.skipped_tables.insert(table);
      continue;
    }
    if (!eligible[table]) {
      // The warning goes out once per run for each such table. Offset and cursor still advance, so
      // the cloud can send what follows, but no window is saved or completed for it.
      if (state.warned_tables.insert(table).second) {
        context.log("warn", "[SyncPull] Skipping \"" + table + "\": this device has no local schema for it.");
        crash(context, "Pull skipped table " + table + ": missing from local schema", "sync-pull");
      }
      addOffset(state, table, static_cast<int64_t>(rows.size()));
      setCursor(state, table, rows);
      continue;
    }

    const auto& columns = getValidColumns(context, table);
    PulledTable read = readPulledTable(context, table, rows, columns);
    for (const Json& row : rows) {
      if (!row.is_object() || !row.contains("id") || !row["id"].is_string() || row["id"].get<std::string>().empty()) {
        // It can never be applied, so it does not hold the window back.
        skip(state, table, row.is_object() && row.contains("id") ? row["id"] : Json(), "the row has no text id");
        continue;
      }
      // A tombstone that is not applied waits for no parent.
      const std::string& id = row["id"].get_ref<const std::string&>();
      // The snapshot answers for rows held before the page; an id written earlier in this page has
      // to be looked up.
      const bool held = read.stored.count(id) > 0 || (read.written.count(id) > 0 && rowExists(context, table, id));
      std::string parent = unappliedTombstone(context, row, read, held) ? "" : missingParent(context, keys[table], row);
      if (!parent.empty()) {
        // The parent comes in a later page or run; the window stays open until it has.
        skip(state, table, row["id"], "parent missing: " + parent);
        state.skipped_tables.insert(table);
        continue;
      }
      PulledRecordResult result;
      try {
        result = applyPulledRecord(context, row, read, page);
      } catch (const DomainError& error) {
        // A number out of range costs this one row, which is reported without holding the window.
        // Any other error ends the page.
        if (error.code() != "NUMBER_OUT_OF_RANGE") throw;
        skip(state, table, row["id"], error.what());
        continue;
      }
      if (result.counted) {
        state.pulled += 1;
        outcome.pulled += 1;
      }
      if (result.skipped) state.skipped_tables.insert(table);
    }
    if (!rows.empty()) {
      state.updated_tables.push_back(table);
      outcome.updated_tables.push_back(table);
      context.touch(table);
    }
    // Both steps work on rows that are already stored: a folded duplicate needs its pulled row in
    // place to take over the children.
    if (table == "stores" && !rows.empty()) retireUnlistedStores(context, rows);
    if (isDuplicateNameTable(table) && !rows.empty()) mergeNameDuplicates(context, table, rows);

    addOffset(state, table, static_cast<int64_t>(rows.size()));
    setCursor(state, table, rows);
    // skipped_tables is not cleared between pages, so a table held back on page 1 saves no
    // position on page 2 either, even if all rows there went in. The next run then starts again
    // from the old position.
    const bool heldBack = state.skipped_tables.count(table) > 0;
    // Movements with deltas still waiting do not move their saved position yet. What would have
    // been done is noted as "position" or "complete", and finishPull carries it out after settling
    // the deltas.
    const bool holdMovements = table == "stock_movements" && state.deferred;
    auto cursor = cursorOf(state, table);
    if (more && cursor && !heldBack) {
      if (holdMovements) state.movements_held = "position";
      else savePullPosition(context, state.store, table, cursorText(*cursor));
    } else if (!more && !heldBack) {
      if (holdMovements) {
        state.movements_held = "complete";
      } else {
        completePullWindow(context, state.store, table, *state.window_time);
        std::erase(state.setup_critical, table);
      }
    }
    // Movements that waited for these batches settle now that the batches are here.
    if (table == "stock_batches" && !rows.empty()) settleDeltasAfterBatches(context, changes);
  }
  // Runs once, after all tables, so a batch touched by many movements is recomputed a single time
  // with the summed change.
  stock::recomputeBatchQuantities(context, page.touched);

  // Signalled at most once per run, on the page that completes the last of the setup tables.
  if (!state.setup_ready_signalled && state.setup_critical.empty()) {
    state.setup_ready_signalled = true;
    outcome.setup_critical_ready = true;
  }
  state.more = false;
  for (const auto& [_, value] : hasMore.items())
    if (value.is_boolean() && value.get<bool>()) state.more = true;
  // At the page limit the request is null while state.more stays true, which is how finishPull can
  // tell a run cut short from a complete one.
  const bool another = state.more && state.pages < MAX_PULL_PAGES;
  Json request = another ? pullRequest(state) : Json();
  outcome.step = PullStep{std::move(state), std::move(request)};
  return outcome;
}

// Call once, after the last page. Sales are recosted only when the pull reached its end; a run cut
// off by the page limit leaves that step out.
PullState finishPull(CallContext& context, PullState state) {
  if (state.reached_end || !state.more)
    stock::recostSalesTouchedByPull(context, state.recost, state.store.empty() ? std::nullopt : std::optional(state.store));

  const bool movementsSkipped = state.skipped_tables.count("stock_movements") > 0;
  if (countDeferredStockDeltas(context) > 0 || state.movements_held) {
    // Settling comes before saving: the movements' window moves only after the waiting deltas have
    // had their last try, and not at all if a movement was held back in this run.
    for (Json& report : applyDeferredStockDeltas(context, true)) state.reports.push_back(std::move(report));
    auto cursor = cursorOf(state, "stock_movements");
    if (state.movements_held == "complete" && state.window_time && !movementsSkipped)
      completePullWindow(context, state.store, "stock_movements", *state.window_time);
    else if (state.movements_held == "position" && cursor && !movementsSkipped)
      savePullPosition(context, state.store, "stock_movements", cursorText(*cursor));
    state.movements_held.reset();
  }
  if (!state.reports.empty()) {
    // The batches these deltas wait for never arrived, so the stock_batches window is set back to
    // have them sent again. The reports may include ones from beginPull.
    rewindPullWindow(context, state.store, "stock_batches", "unresolved stock delta");
    for (const Json& report : state.reports)
      crash(context,
            "Pull deferred stock delta unresolved: movement " + report.value("movementId", std::string()) +
                " still has no stock_batches row " + report.value("batchId", std::string()),
            "sync-pull");
  }
  if (!state.skipped.empty()) {
    std::set<std::string> tables;
    for (const Json& entry : state.skipped)
      if (entry.contains("table") && entry["table"].is_string()) tables.insert(entry["table"].get<std::string>());
    std::string list;
    for (const auto& table : tables) list += (list.empty() ? "" : ", ") + table;
    Json first = Json::array();
    // The message gives the full count, but at most 20 entries are attached: with 35 skipped rows
    // it says 35 and carries the first 20.
    for (std::size_t i = 0; i < state.skipped.size() && i < 20; ++i) first.push_back(state.skipped[i]);
    crash(context,
          "Pull skipped " + std::to_string(state.skipped.size()) + " record(s) across " + std::to_string(tables.size()) +
              " table(s): " + list,
          "sync-pull", Json{{"skipped", first.dump()}});
  }
  return state;
}

}  // namespace core::sync
