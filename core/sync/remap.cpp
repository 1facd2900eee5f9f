/*
 * Replaces one category or supplier id with another across the tables that refer to it and the
 * sync queue. For each referring column it collects the affected row ids, rewrites the column,
 * patches queued payloads and hands the ids to requeueOrphanedRows. Only then does it delete the
 * local row and redirect its queue entries. It opens no transaction, so the caller's must cover
 * all the steps.
 */
#include "remap.h"

#include "../db/catalog.h"
#include "../util/js_json.h"
#include "upkeep.h"

#include <map>
#include <utility>
#include <vector>

namespace core::sync {

namespace {

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return toJsJson(value);
}

}  // namespace

void remapForeignKey(CallContext& context, const std::string& table, const std::string& local_id,
                     const std::string& server_id, const std::optional<std::string>& owner) {
  static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> referrers = {
      {"categories", {{"products", "category_id"}}},
      {"suppliers",
       {{"stock_batches", "supplier_id"}, {"purchase_orders", "supplier_id"}, {"supplier_payments", "supplier_id"}}}};
  auto& database = context.db();
  auto& catalog = context.catalog();
  Json local = database.query("SELECT store_id FROM " + db::quoteIdentifier(table) + " WHERE id = ?", Json::array({local_id}));
  // With no local row the function stops before any write, so queued payloads keep the old id too.
  if (local.empty()) {
    context.log("warn", "[Sync] No local " + table + "/" + local_id + " to remap to " + server_id);
    return;
  }
  // May be null; the scope below compares with IS, which, unlike =, also matches null to null.
  Json store = owner ? Json(*owner) : local[0]["store_id"];
  // at() throws for a table other than categories or suppliers.
  for (const auto& [other, column] : referrers.at(table)) {
    if (!catalog.hasColumn(database, other, column)) continue;
    std::string scope;
    Json params = Json::array({local_id});
    if (catalog.hasColumn(database, other, "store_id")) {
      scope = " AND (store_id IS ? OR store_id IS NULL)";
      params.push_back(store);
    }
    std::string quoted = db::quoteIdentifier(other);
    // Read the ids before the UPDATE, because afterwards no row in scope still holds local_id to
    // be found by.
    Json moved = database.query("SELECT id FROM " + quoted + " WHERE " + db::quoteIdentifier(column) + " = ?" + scope, params);
    if (moved.empty()) continue;
    // The new id comes first because SET's placeholder precedes those of the WHERE clause.
    Json update_params = Json::array({server_id});
    for (const auto& p : params) update_params.push_back(p);
    database.execute("UPDATE " + quoted + " SET " + db::quoteIdentifier(column) + " = ?, _synced = 0 WHERE " +
                         db::quoteIdentifier(column) + " = ?" + scope,
                     update_params);
    context.touch(other);
    // Queued payloads carry the old id as text; theirs must name the server's row.
    database.execute("UPDATE _sync_queue SET payload = replace(payload, ?, ?) WHERE instr(payload, ?) > 0",
                     Json::array({local_id, server_id, local_id}));
    std::vector<std::string> ids;
    for (const Json& row : moved) ids.push_back(textOf(row["id"]));
    std::map<std::string, std::vector<std::string>> wanted{{other, ids}};
    requeueOrphanedRows(context, {other}, &wanted);
  }
  // Runs again outside the loop because a table without matching rows is skipped there, yet a
  // queued payload may still name the old id.
  database.execute("UPDATE _sync_queue SET payload = replace(payload, ?, ?) WHERE instr(payload, ?) > 0",
                   Json::array({local_id, server_id, local_id}));
  database.execute("DELETE FROM " + db::quoteIdentifier(table) + " WHERE id = ?", Json::array({local_id}));
  database.execute("UPDATE _sync_queue SET record_id = ? WHERE table_name = ? AND record_id = ?",
                   Json::array({server_id, table, local_id}));
  context.touch(table);
  context.touch("_sync_queue");
}

}  // namespace core::sync
