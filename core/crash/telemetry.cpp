/*
 * Sums up a store's stock, its tables and the sync queue for the push, and fills in missing stores
 * on queued products. The three builders return null without a store id, and catch a failed query,
 * log a warning and return null as well. buildQueueStateReport passes queue errors through
 * canonicaliseReason. attributeStorelessProductsFromEvidence is the one that writes, and it lets
 * errors reach its caller.
 */
#include "telemetry.h"

#include "../db/schema.h"
#include "../util/js_json.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace core::crash {

namespace {

int64_t integerOf(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  // The cast drops the fraction: 2.9 becomes 2.
  if (value.is_number()) return static_cast<int64_t>(value.get<double>());
  return 0;
}

}  // namespace

Json buildStockFingerprint(CallContext& context, const std::optional<std::string>& store_id) {
  if (!store_id) return nullptr;
  try {
    // The store is taken from the product, not the batch. A missing cost price counts as 0.
    Json rows = context.db().query(
        "SELECT COUNT(*) AS batch_count, COALESCE(SUM(b.quantity), 0) AS quantity_sum, "
        "COALESCE(SUM(b.quantity * COALESCE(b.cost_price, 0)), 0) AS value_sum "
        "FROM stock_batches b JOIN products p ON p.id = b.product_id "
        "WHERE COALESCE(b._deleted, 0) = 0 AND p.store_id = ?",
        Json::array({*store_id}));
    // An aggregate without GROUP BY yields one row even when nothing matches, so a store without
    // batches gets zeros rather than null.
    return rows.at(0);
  } catch (const std::exception&) {
    context.log("warn", "[Sync] Could not build stock fingerprint");
    return nullptr;
  }
}

Json buildTableFingerprint(CallContext& context, const std::optional<std::string>& store_id) {
  if (!store_id) return nullptr;
  // This is a reference into the session, so the assignment below is what later calls compare
  // against.
  auto& built_at = context.session().table_fingerprint_built_at;
  int64_t now = context.nowMillis();
  // With an interval of 900000, a call 899999 ms after the last build answers null and one at
  // 900000 builds again. The time is not kept per store.
  if (built_at && now - *built_at < TABLE_FINGERPRINT_INTERVAL_MS) return nullptr;
  try {
    Json entries = Json::array();
    for (std::string_view name : db::STORE_SCOPED_TABLES) {
      if (name == "audit_logs") continue;
      std::string table(name);
      // The inner try keeps one failing table from costing the others their entries.
      try {
        // The name comes from the schema's own list; quoted all the same.
        Json counts = context.db().query("SELECT COUNT(*) AS r, COALESCE(SUM(_version), 0) AS v FROM \"" + table +
                                             "\" WHERE store_id = ?",
                                         Json::array({*store_id}));
        // Unlike the row count and version sum, this counts the table's queue entries for all
        // stores.
        Json queued = context.db().query("SELECT COUNT(*) AS p FROM _sync_queue WHERE table_name = ?", Json::array({table}));
        entries.push_back(Json{{"t", table}, {"r", counts[0]["r"]}, {"v", counts[0]["v"]}, {"p", queued[0]["p"]}});
      } catch (const std::exception&) {
        // A table this database lacks (or lacks the columns of) is left out.
      }
    }
    if (entries.empty()) return nullptr;
    // Set only once there is something to return, so an empty or failed build does not use up the
    // interval.
    built_at = now;
    return Json{{"tables", std::move(entries)}};
  } catch (const std::exception&) {
    context.log("warn", "[Sync] Could not build table fingerprint");
    return nullptr;
  }
}

Json buildQueueStateReport(CallContext& context, const std::optional<std::string>& store_id, const Json& delivered_ages) {
  if (!store_id) return nullptr;
  try {
    auto& database = context.db();
    // 2440587.5 is the Julian day of the Unix epoch, so the expression gives Unix milliseconds. On
    // an empty queue MIN is NULL and the age stays null.
    Json depth = database.query(
        "SELECT COUNT(*) AS n, (julianday(MIN(created_at)) - 2440587.5) * 86400000.0 AS oldest_ms FROM _sync_queue");
    Json oldest = nullptr;
    if (depth[0]["oldest_ms"].is_number()) {
      double seconds = (static_cast<double>(context.nowMillis()) - depth[0]["oldest_ms"].get<double>()) / 1000.0;
      // Rounds to the nearest second, halves upward: 12.5 gives 13. An entry dated ahead of the
      // clock counts as 0.
      oldest = std::max<int64_t>(0, static_cast<int64_t>(std::floor(seconds + 0.5)));
    }
    Json stuck = Json::array();
    // The limit bounds the report's size; the entries retried most come first, and equal counts go
    // by id.
    for (const Json& row : database.query(
             "SELECT table_name, record_id, retry_count, last_error FROM _sync_queue WHERE retry_count >= 5 "
             "ORDER BY retry_count DESC, id LIMIT 50")) {
      std::string error = row["last_error"].is_string() ? row["last_error"].get<std::string>() : std::string();
      stuck.push_back(Json{{"table_name", row["table_name"]},
                           {"record_id", row["record_id"]},
                           {"attempts", row["retry_count"]},
                           {"reason", canonicaliseReason(error)}});
    }
    return Json{{"queue_depth", depth[0]["n"]},
                {"oldest_queued_seconds", oldest},
                {"delivered_ages", delivered_ages},
                {"stuck", std::move(stuck)}};
  } catch (const std::exception&) {
    context.log("warn", "[Sync] Could not build queue state report");
    return nullptr;
  }
}

std::string canonicaliseReason(const std::string& reason) {
  // The prefix is 11 characters with its space and is matched before trimming: "[REPORTED]
  // version_conflict" becomes "version_conflict".
  std::string text = reason.rfind("[REPORTED] ", 0) == 0 ? reason.substr(11) : reason;
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  text = text.substr(start);
  static const std::set<std::string> known = {"forbidden",         "permission_denied", "unsupported_operation",
                                              "quantity_received_exceeds_ordered", "version_conflict",
                                              "stale_timestamp",   "schema_mismatch"};
  // The match is exact and case-sensitive, so "Forbidden" falls through to "other".
  if (known.contains(text)) return text;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "UNIQUE constraint failed" gives "server_error" through the lowered copy, while SQLSTATE must
  // open the text in capitals.
  if (text.rfind("SQLSTATE", 0) == 0 || lower.find("duplicate entry") != std::string::npos ||
      lower.find("constraint") != std::string::npos)
    return "server_error";
  return "other";
}

int64_t attributeStorelessProductsFromEvidence(CallContext& context) {
  auto& database = context.db();
  auto& catalog = context.catalog();
  if (!catalog.hasColumn(database, "products", "store_id")) return 0;
  Json candidates = database.query(
      "SELECT DISTINCT p.id FROM products p JOIN _sync_queue q ON q.table_name = 'products' AND q.record_id = p.id "
      "AND q.operation = 'INSERT' WHERE p.store_id IS NULL");
  if (candidates.empty()) return 0;
  // With fewer than two live stores there is no choice to settle, and nothing is changed.
  if (integerOf(database.query("SELECT COUNT(*) AS n FROM stores WHERE COALESCE(_deleted, 0) = 0")[0]["n"]) < 2) return 0;

  std::vector<std::string> evidence_tables;
  // A table lacking either column is skipped, as the query below would fail on it.
  for (const char* table : {"stock_batches", "stock_movements"})
    if (catalog.hasColumn(database, table, "store_id") && catalog.hasColumn(database, table, "product_id"))
      evidence_tables.emplace_back(table);

  int64_t repaired = 0;
  for (const Json& candidate : candidates) {
    std::string product = candidate["id"].get<std::string>();
    std::set<std::string> stores;
    for (const std::string& table : evidence_tables)
      for (const Json& row : database.query("SELECT DISTINCT store_id FROM \"" + table +
                                                "\" WHERE product_id = ? AND store_id IS NOT NULL AND store_id != ''",
                                            Json::array({product})))
        if (row["store_id"].is_string()) stores.insert(row["store_id"].get<std::string>());
    // Both tables feed one set. Batches and movements all naming A give one store and a repair; a
    // batch naming A and a movement naming B give two, and the product is left alone, as it is
    // with no evidence.
    if (stores.size() != 1) continue;
    const std::string& store = *stores.begin();
    database.execute("UPDATE products SET store_id = ? WHERE id = ? AND store_id IS NULL", Json::array({store, product}));
    // The queued payload holds its own copy of the product, so it needs the store as well as the
    // row.
    for (const Json& queued : database.query(
             "SELECT id, payload FROM _sync_queue WHERE table_name = 'products' AND record_id = ? AND operation = 'INSERT'",
             Json::array({product}))) {
      if (!queued["payload"].is_string()) continue;
      // Parsing without exceptions turns malformed text into a value that is not an object, which
      // the next line skips. A payload that already names a store is kept.
      Json payload = Json::parse(queued["payload"].get<std::string>(), nullptr, false);
      if (!payload.is_object() || (payload.contains("store_id") && !payload["store_id"].is_null())) continue;
      payload["store_id"] = store;
      database.execute("UPDATE _sync_queue SET payload = ? WHERE id = ?", Json::array({toJsJson(payload), queued["id"]}));
    }
    // Counts products, not payloads: one whose payload was skipped still counts.
    ++repaired;
  }
  // The updates went through execute directly, so the changed tables are named here, and only when
  // something was repaired.
  if (repaired > 0) {
    context.touch("products");
    context.touch("_sync_queue");
  }
  return repaired;
}

}  // namespace core::crash
