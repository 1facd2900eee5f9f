/*
 * Keeps the database rows that let a pull resume, start over and catch up on stock. A window moves
 * from a saved cursor to a completed time; a rewind sets that time aside as a baseline and clears
 * it, and a spent budget brings the baseline back. Movements that arrive before their batch are
 * recorded as deltas, and a later apply settles them by having the stock ledger recompute the
 * batches. All state lives in the two tables, so the functions share nothing in memory.
 */
#include "pull_windows.h"

#include "../stock/ledger.h"

#include <string>
#include <utility>

namespace core::sync {

namespace {

// The area is written into the extra context last, so it replaces an area the caller may have put
// there.
void crash(CallContext& context, const std::string& message, const std::string& area, Json extra = Json::object()) {
  extra["area"] = area;
  context.reportCrash(Json{{"message", message}, {"context", std::move(extra)}});
}

// Restoring: the baseline comes back as the last time, so the table pulls incrementally again.
void restoreWindow(CallContext& context, const std::string& store, const std::string& table, const std::string& cause) {
  // SQLite reads the old row for every right-hand side, so coalesce still sees the baseline that
  // the same statement clears. The rewind count is left alone, so further rewinds are turned down
  // until completePullWindow resets it.
  context.db().execute(
      "UPDATE _sync_state SET last_synced_at = coalesce(rewound_from, last_synced_at), rewound_from = NULL, "
      "server_cursor = NULL WHERE store_id = ? AND table_name = ?",
      Json::array({store, table}));
  crash(context,
        "Pull window rewind budget (3) spent on " + table + " by refused re-pushes (" + cause +
            "); baseline restored and the incremental pull continues, so this table stops asking for a full re-pull "
            "until it drains skip-free",
        "sync-pull-window");
}

}  // namespace

void savePullPosition(CallContext& context, const std::string& store, const std::string& table,
                      const std::string& cursor) {
  // On an existing window the rewind count and baseline stay as they are, so saving a position in
  // the middle of a forced re-pull does not renew its budget.
  context.db().execute(
      "INSERT INTO _sync_state (store_id, table_name, server_cursor) VALUES (?, ?, ?) "
      "ON CONFLICT (store_id, table_name) DO UPDATE SET server_cursor = excluded.server_cursor",
      Json::array({store, table, cursor}));
}

void completePullWindow(CallContext& context, const std::string& store, const std::string& table,
                        const std::string& time) {
  // Reaching the end of the table is what earns a fresh budget: the count returns to 0 and the
  // baseline is dropped, since the new time replaces it.
  context.db().execute(
      "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor, rewind_count, rewound_from) "
      "VALUES (?, ?, ?, NULL, 0, NULL) ON CONFLICT (store_id, table_name) DO UPDATE SET "
      "last_synced_at = excluded.last_synced_at, server_cursor = NULL, rewind_count = 0, rewound_from = NULL",
      Json::array({store, table, time}));
}

// Take a window with time T1 and count 0. The first call moves T1 to rewound_from and sets the
// count to 1; the second and third find no last time, so coalesce keeps T1, and the count reaches
// 3. The fourth sees 3 >= 3, puts T1 back and answers false.
bool rewindPullWindow(CallContext& context, const std::string& store, const std::string& table,
                      const std::string& cause) {
  Json rows = context.db().query("SELECT rewind_count FROM _sync_state WHERE store_id = ? AND table_name = ?",
                                 Json::array({store, table}));
  if (!rows.empty() && rows[0]["rewind_count"].is_number() && rows[0]["rewind_count"].get<double>() >= PULL_REWIND_BUDGET) {
    restoreWindow(context, store, table, cause);
    return false;
  }
  // A window that did not exist starts at count 1 with no baseline, so a later restore leaves its
  // last time null.
  context.db().execute(
      "INSERT INTO _sync_state (store_id, table_name, last_synced_at, server_cursor, rewind_count, rewound_from) "
      "VALUES (?, ?, NULL, NULL, 1, NULL) ON CONFLICT (store_id, table_name) DO UPDATE SET "
      "rewound_from = coalesce(rewound_from, last_synced_at), last_synced_at = NULL, server_cursor = NULL, "
      "rewind_count = rewind_count + 1",
      Json::array({store, table}));
  return true;
}

std::vector<std::string> restoreExhaustedPullWindows(CallContext& context, const std::string& store) {
  std::vector<std::string> restored;
  Json rows = context.db().query(
      "SELECT table_name FROM _sync_state WHERE store_id = ? AND rewind_count >= ? ORDER BY table_name",
      Json::array({store, PULL_REWIND_BUDGET}));
  for (const Json& row : rows) {
    std::string table = row["table_name"].get<std::string>();
    // A table that is not pulled would not complete its window, so its spent count would stay; the
    // row is deleted and left out of the answer.
    if (table == TABLES_NEVER_PULLED) {
      context.db().execute("DELETE FROM _sync_state WHERE store_id = ? AND table_name = ?", Json::array({store, table}));
      continue;
    }
    restoreWindow(context, store, table, "budget still exhausted");
    restored.push_back(table);
  }
  return restored;
}

Json clearPullWindows(CallContext& context, const std::string& store) {
  // The rows are read before the delete because the answer is their only copy; it has the columns
  // restorePullWindows needs to put them back.
  Json rows = context.db().query(
      "SELECT store_id, table_name, last_synced_at, server_cursor, rewind_count, rewound_from FROM _sync_state "
      "WHERE store_id = ? ORDER BY table_name",
      Json::array({store}));
  context.db().execute("DELETE FROM _sync_state WHERE store_id = ?", Json::array({store}));
  return rows;
}

bool restorePullWindows(CallContext& context, const std::string& store, const Json& rows) {
  if (!rows.is_array() || rows.empty()) return false;
  Json present = context.db().query("SELECT 1 FROM _sync_state WHERE store_id = ? LIMIT 1", Json::array({store}));
  // One existing window is enough to stop: newer positions have been written since, and old rows
  // must not replace or mix with them.
  if (!present.empty()) return false;
  for (const Json& row : rows) {
    // The rows come back under the store they are restored to, whatever they name.
    context.db().execute(
        "INSERT OR REPLACE INTO _sync_state (store_id, table_name, last_synced_at, server_cursor, rewind_count, "
        "rewound_from) VALUES (?, ?, ?, ?, ?, ?)",
        Json::array({store, row["table_name"], row.value("last_synced_at", Json()), row.value("server_cursor", Json()),
                     row.value("rewind_count", Json(0)), row.value("rewound_from", Json())}));
  }
  return true;
}

void forgetWithheldPullWindows(CallContext& context, const std::string& store, const std::vector<std::string>& keep) {
  // The list travels as one JSON parameter, so its length does not change the statement. An empty
  // list makes NOT IN true for every row and deletes all windows of the store.
  context.db().execute(
      "DELETE FROM _sync_state WHERE store_id = ? AND table_name NOT IN (SELECT value FROM json_each(?))",
      Json::array({store, Json(keep).dump()}));
}

void recordDeferredStockDelta(CallContext& context, const std::string& movement_id, const std::string& batch_id,
                              double quantity) {
  // A movement pulled again replaces its batch and quantity but keeps its attempts, so the report
  // schedule does not start over.
  context.db().execute(
      "INSERT INTO _pending_stock_deltas (movement_id, stock_batch_id, quantity, attempts) VALUES (?, ?, ?, 0) "
      "ON CONFLICT (movement_id) DO UPDATE SET stock_batch_id = excluded.stock_batch_id, quantity = excluded.quantity",
      Json::array({movement_id, batch_id, quantity}));
}

int64_t countDeferredStockDeltas(CallContext& context) {
  Json rows = context.db().query("SELECT count(*) AS n FROM _pending_stock_deltas");
  return rows[0]["n"].get<int64_t>();
}

namespace {

// True at attempts 10, 35, 60 and so on: at 35, (35 - 10) % 25 is 0, while 25 and 50 give 15 and
// are passed over.
bool reportDue(int64_t attempts) { return attempts == 10 || (attempts > 10 && (attempts - 10) % 25 == 0); }

}  // namespace

// The left joins show in one query which movements and batches exist. Each delta then takes one of
// three ways: dropped when its movement is missing or deleted, kept waiting when its batch is
// missing, or removed and settled.
Json applyDeferredStockDeltas(CallContext& context, bool count_attempts) {
  auto& database = context.db();
  Json deltas = database.query(
      "SELECT d.movement_id, d.stock_batch_id, d.quantity, d.attempts, m.id AS movement, m._deleted AS movement_deleted, "
      "b.id AS batch FROM _pending_stock_deltas d LEFT JOIN stock_movements m ON m.id = d.movement_id "
      "LEFT JOIN stock_batches b ON b.id = d.stock_batch_id ORDER BY d.rowid");
  Json report = Json::array();
  std::vector<std::pair<std::string, stock::MovementChange>> settled;
  for (const Json& delta : deltas) {
    const Json& id = delta["movement_id"];
    // A null _deleted counts as live; a missing movement shows as a null id from the join.
    bool movementLive = delta["movement"].is_string() && !(delta["movement_deleted"].is_number() &&
                                                           delta["movement_deleted"].get<double>() != 0);
    if (!movementLive) {
      database.execute("DELETE FROM _pending_stock_deltas WHERE movement_id = ?", Json::array({id}));
      continue;
    }
    double quantity = delta["quantity"].is_number() ? delta["quantity"].get<double>() : 0;
    if (delta["batch"].is_null()) {
      // Without counting, a waiting delta is left untouched, so extra calls do not bring its next
      // report closer.
      if (!count_attempts) continue;
      int64_t attempts = (delta["attempts"].is_number() ? delta["attempts"].get<int64_t>() : 0) + 1;
      database.execute("UPDATE _pending_stock_deltas SET attempts = ? WHERE movement_id = ?", Json::array({attempts, id}));
      if (reportDue(attempts))
        report.push_back(Json{{"movementId", id}, {"batchId", delta["stock_batch_id"]}, {"quantity", quantity},
                              {"attempts", attempts}});
      continue;
    }
    // The delta goes before the recompute, which runs once for all settled batches after the loop;
    // the caller's transaction is what ties the two together.
    database.execute("DELETE FROM _pending_stock_deltas WHERE movement_id = ?", Json::array({id}));
    settled.emplace_back(delta["stock_batch_id"].get<std::string>(), stock::movementChange(quantity));
  }
  // The movement is already in the batch's log; the ledger resolves the batch from it.
  stock::recomputeBatchQuantities(context, settled);
  if (!deltas.empty()) context.touch("_pending_stock_deltas");
  return report;
}

void discardDeferredStockDeltas(CallContext& context, const std::vector<std::string>& movement_ids) {
  if (movement_ids.empty()) return;
  context.db().execute("DELETE FROM _pending_stock_deltas WHERE movement_id IN (SELECT value FROM json_each(?))",
                       Json::array({Json(movement_ids).dump()}));
}

}  // namespace core::sync
