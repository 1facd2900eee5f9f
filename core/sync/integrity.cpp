/*
 * Checks stored stock quantities against the movement log and repairs those the log can explain.
 * Healing verifies, folds the log's sums into the diverged batches under a savepoint, verifies
 * again and sends a summary through reportCrash. Separate functions list batches for a
 * reconciliation and store the movements it answers with, and another compares local row counts
 * with the server's to decide whether to resync. StorageError is passed on by the handlers here,
 * while other standard exceptions raised during healing or auditing stop there.
 */
#include "integrity.h"

#include "../db/audit.h"
#include "../stock/ledger.h"
#include "../util/errors.h"
#include "../util/js_json.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace core::sync {

namespace {

// Quantities are doubles, so sums may be off by a rounding error: 0.1 + 0.2 against 0.3 must still
// count as equal.
constexpr double kUnitTolerance = 1e-9;
// These names are pasted into the SQL of assessSyncHealth. Except for stock_batches, which finds
// its store through its product, each table needs its own store_id column, and so does one added
// here.
constexpr const char* HEALTH_TABLES[] = {"products", "stock_batches", "sales", "customers", "categories"};

// Null when no store is active; the queries that test ?1 IS NULL then cover the batches of all
// stores.
Json activeStore(CallContext& context) {
  const auto& store = context.session().active_store_id;
  return store ? Json(*store) : Json();
}

double number(const Json& value) { return value.is_number() ? value.get<double>() : 0; }

// Only the plus has to be added, as a negative number prints its own minus: 3 gives "+3", -2 gives
// "-2" and 0 gives "+0".
std::string signedUnits(double value) {
  std::string text = toJsJson(Json(value));
  return value >= 0 ? "+" + text : text;
}

std::string count(const Json& report, const char* key) { return toJsJson(report[key]); }

// Carries routine summaries as well as failures. Callers mark the routine ones by putting a level
// of "info" in extra.
void crash(CallContext& context, const std::string& message, const std::string& area, Json extra) {
  extra["area"] = area;
  context.reportCrash(Json{{"message", message}, {"context", std::move(extra)}});
}

}  // namespace

// Puts each batch in exactly one verdict, and the order of the tests matters. With movements of +8
// and -3, the inbound sum is 8 and the log says 5. A stored 10 is unreconstructable, since more is
// on hand than ever came in; a stored 5 is consistent; a stored 7 is diverged by 2, or pending if
// a stock delta is still waiting for the batch. The left join keeps batches without movements,
// which count as 0 on both sums. Nothing is written.
Json verifyStockIntegrity(CallContext& context) {
  // One aggregate over the store's live, active batches: no per-batch round trips.
  Json rows = context.db().query(
      "SELECT b.id AS batchId, b.product_id AS productId, coalesce(b.quantity, 0) AS stored, "
      "coalesce(sum(m.quantity), 0) AS total, coalesce(sum(CASE WHEN m.quantity > 0 THEN m.quantity ELSE 0 END), 0) "
      "AS inbound, count(m.id) AS movements, "
      "EXISTS (SELECT 1 FROM _pending_stock_deltas d WHERE d.stock_batch_id = b.id) AS pending "
      "FROM stock_batches b LEFT JOIN products p ON p.id = b.product_id "
      "LEFT JOIN stock_movements m ON m.stock_batch_id = b.id AND coalesce(m._deleted, 0) = 0 "
      "WHERE coalesce(b._deleted, 0) = 0 AND b.is_active = 1 AND (?1 IS NULL OR p.store_id = ?1) "
      "GROUP BY b.id ORDER BY b.rowid",
      Json::array({activeStore(context)}));
  Json report{{"checked", 0},  {"consistent", 0},         {"diverged", 0},
              {"pending", 0},  {"unreconstructable", 0},  {"netUnitDelta", 0},
              {"divergedBatches", Json::array()}, {"unreconstructableBatches", Json::array()}};
  int64_t consistent = 0, diverged = 0, pending = 0, unreconstructable = 0;
  double net = 0;
  for (const Json& row : rows) {
    double stored = number(row["stored"]);
    // A log that sums below zero counts as an empty batch: +2 and -5 give 0, not -3, so a fold
    // never writes a negative quantity.
    double onHand = std::max(number(row["total"]), 0.0);
    double delta = stored - onHand;
    Json verdict{{"batchId", row["batchId"]},          {"productId", row["productId"]},
                 {"batchQuantity", stored},            {"movementQuantity", onHand},
                 {"movementCount", row["movements"]},  {"verdict", ""},
                 {"delta", delta}};
    // Tested before the pending deltas, so a batch holding more than its inbound sum is refused
    // even while a delta waits. A batch with stock but no movements at all lands here too.
    if (stored > number(row["inbound"]) + kUnitTolerance) {
      verdict["verdict"] = "unreconstructable";
      ++unreconstructable;
      net += delta;
      report["unreconstructableBatches"].push_back(std::move(verdict));
    } else if (std::fabs(delta) <= kUnitTolerance) {
      ++consistent;
    } else if (number(row["pending"]) != 0) {
      // The waiting delta may explain the difference, so the batch is only counted: it is not
      // listed, not added to the net and not folded.
      ++pending;
    } else {
      verdict["verdict"] = "diverged";
      ++diverged;
      net += delta;
      report["divergedBatches"].push_back(std::move(verdict));
    }
  }
  report["checked"] = static_cast<int64_t>(rows.size());
  report["consistent"] = consistent;
  report["diverged"] = diverged;
  report["pending"] = pending;
  report["unreconstructable"] = unreconstructable;
  // The net is signed, so one batch at +2 and another at -2 give 0. Use the counts, not this
  // figure, to tell whether anything is wrong.
  report["netUnitDelta"] = net;
  return report;
}

// Keeps the figures and drops the batch lists. A missing or non-numeric figure becomes 0, so a
// caller can rely on all six keys being there.
Json summarizeIntegrity(const Json& report) {
  Json summary = Json::object();
  for (const char* key : {"checked", "consistent", "diverged", "pending", "unreconstructable", "netUnitDelta"})
    summary[key] = report.is_object() && report.contains(key) && report[key].is_number() ? report[key] : Json(0);
  return summary;
}

// Missing keys stay null, and anything but an object gives a session without an identity; the
// repair is then still audited, with nulls in those places.
RepairSession repairSessionFrom(const Json& session) {
  RepairSession out;
  if (!session.is_object()) return out;
  auto pick = [&](const char* key) { return session.contains(key) ? session[key] : Json(); };
  out.admin_id = pick("admin_id");
  out.admin_email = pick("admin_email");
  out.session_id = pick("session_id");
  out.device_id = pick("device_id");
  out.store_id = pick("store_id");
  return out;
}

void logTillRepair(CallContext& context, const std::string& action, const std::string& record_id, const Json& details,
                   const RepairSession& session) {
  Json full = details.is_object() ? details : Json::object();
  // Written after the details are copied, so the session's values win over details of the same
  // name.
  full["admin_id"] = session.admin_id;
  full["admin_email"] = session.admin_email;
  full["session_id"] = session.session_id;
  full["device_id"] = session.device_id;
  full["store_id"] = session.store_id;
  db::AuditEntry entry;
  entry.action = action;
  entry.table_name = "admin_till_sessions";
  entry.record_id = record_id;
  entry.details = full;
  if (session.admin_id.is_string()) entry.user_id = session.admin_id.get<std::string>();
  // The repair stands whether or not its audit row could be written.
  try {
    // The audit row has its own savepoint inside whatever the caller has open, so a failed write
    // is undone without losing the repaired quantities. The outer try is for the savepoint
    // statements themselves: if one of them fails, the repair still goes on.
    context.db().execute("SAVEPOINT till_repair_audit");
    try {
      db::logAction(context, entry);
      context.db().execute("RELEASE till_repair_audit");
    } catch (const StorageError&) {
      throw;
    } catch (const std::exception& error) {
      context.db().execute("ROLLBACK TO till_repair_audit");
      context.db().execute("RELEASE till_repair_audit");
      context.log("warn", std::string("[StockIntegrity] Could not audit the till repair: ") + error.what());
    }
  } catch (const StorageError&) {
    throw;
  } catch (const std::exception&) {
  }
}

// Both checks throw before anything is written. The quantity updates have no savepoint here, so a
// caller that needs all or nothing must open one, as healStockIntegrity does. An audit entry is
// attempted even when no batch was folded.
Json foldStockQuantities(CallContext& context, const std::string& trigger, const RepairSession& session) {
  const auto& store = context.session().active_store_id;
  if (!store) throw DomainError("NO_ACTIVE_STORE", "No active store on this device, so there is nothing safe to rebuild.");
  Json window = context.db().query(
      "SELECT server_cursor FROM _sync_state WHERE store_id = ? AND table_name = 'stock_movements'", Json::array({*store}));
  // A non-empty cursor means the pull of movements is still under way, and folding from a partial
  // log would write wrong quantities. No row, a null or an empty text lets the fold go on.
  if (!window.empty() && window[0]["server_cursor"].is_string() && !window[0]["server_cursor"].get<std::string>().empty())
    throw DomainError("MOVEMENT_LOG_INCOMPLETE",
                      "This device is still catching up on stock movements, so its log cannot rebuild quantities yet. "
                      "Let the sync finish and try again.");

  Json report = verifyStockIntegrity(context);
  // Unreconstructable batches keep their stored quantity, because the log lacks the movements that
  // would explain it; their ids go back to the caller instead.
  Json refusedIds = Json::array();
  for (const Json& batch : report["unreconstructableBatches"]) refusedIds.push_back(batch["batchId"]);
  int64_t folded = 0;
  double units = 0;
  for (const Json& batch : report["divergedBatches"]) {
    // A plain update, not queued: the movement log is what syncs.
    context.db().execute("UPDATE stock_batches SET quantity = ? WHERE id = ?",
                         Json::array({batch["movementQuantity"], batch["batchId"]}));
    ++folded;
    // Adds up sizes without signs: corrections of +2 and -3 count as 5 units, where the report's
    // net would show a difference of 1.
    units += std::fabs(number(batch["batchQuantity"]) - number(batch["movementQuantity"]));
  }
  if (folded > 0) context.touch("stock_batches");
  Json answer{{"folded", folded}, {"refused", refusedIds.size()}, {"unitsCorrected", units}, {"refusedBatchIds", refusedIds}};
  // Only the exact trigger "auto-heal" is audited as an automatic repair; any other trigger is
  // audited as a fold, with its own text kept in the details.
  logTillRepair(context, trigger == "auto-heal" ? TILL_REPAIR_AUTO_HEAL : TILL_REPAIR_FOLD, *store,
                Json{{"folded", folded}, {"refused", refusedIds.size()}, {"units_corrected", units}, {"trigger", trigger}},
                session);
  return answer;
}

// Errors other than StorageError are logged and reported, not thrown, so a failed heal does not
// stop the caller.
void healStockIntegrity(CallContext& context, const RepairSession& session) {
  try {
    Json report = verifyStockIntegrity(context);
    Json summary = summarizeIntegrity(report);
    int64_t diverged = report["diverged"].get<int64_t>();
    // Pending batches alone do not keep the run going. Unreconstructable ones do, even with
    // nothing to fold, so that they get reported.
    if (diverged == 0 && report["unreconstructable"].get<int64_t>() == 0) return;

    std::string skipped;
    // An inspection session only looks: nothing is folded or audited in one.
    if (context.session().read_only_inspection) skipped = "inspection-session";
    else if (diverged > 0 && !stock::movementLogIsComplete(context)) skipped = "movement-log-incomplete";
    Json fold{{"folded", 0}, {"unitsCorrected", 0}, {"refusedBatchIds", Json::array()}};
    // Starts at the first count, so a skipped heal reports the divergence as unchanged.
    int64_t divergedAfter = diverged;
    if (skipped.empty()) {
      // The fold and its audit land together or not at all; a failure leaves the batches as they were.
      context.db().execute("SAVEPOINT stock_auto_heal");
      try {
        fold = foldStockQuantities(context, "auto-heal", session);
        context.db().execute("RELEASE stock_auto_heal");
      } catch (...) {
        // Undoes every quantity already written, then rethrows so that the outer handlers decide
        // whether to report the error or pass it on.
        context.db().execute("ROLLBACK TO stock_auto_heal");
        context.db().execute("RELEASE stock_auto_heal");
        throw;
      }
      // Verifies again from the database, not from the fold's own count, so that batches which
      // still disagree show up in the message.
      if (fold["folded"].get<int64_t>() > 0) divergedAfter = verifyStockIntegrity(context)["diverged"].get<int64_t>();
    }

    // Sorts a copy of the first report's list, so the differences shown are those from before the
    // fold. Size counts, not sign: -8 comes before +5, and equal sizes keep the report's order.
    std::vector<Json> worst(report["divergedBatches"].begin(), report["divergedBatches"].end());
    std::stable_sort(worst.begin(), worst.end(),
                     [](const Json& a, const Json& b) { return std::fabs(number(a["delta"])) > std::fabs(number(b["delta"])); });
    Json worstJson = Json::array();
    for (std::size_t i = 0; i < worst.size() && i < 10; ++i)
      worstJson.push_back(Json{{"batchId", worst[i]["batchId"]}, {"productId", worst[i]["productId"]}, {"delta", worst[i]["delta"]}});
    Json refused = Json::array();
    // At most ten ids are sent, to keep the report small; the full number is still in the
    // summary's unreconstructable count.
    for (std::size_t i = 0; i < report["unreconstructableBatches"].size() && i < 10; ++i)
      refused.push_back(report["unreconstructableBatches"][i]["batchId"]);

    Json extra = summary;
    extra["folded"] = fold["folded"];
    extra["unitsCorrected"] = fold["unitsCorrected"];
    extra["divergedAfter"] = divergedAfter;
    if (!skipped.empty()) extra["healSkipped"] = skipped;
    extra["worstDiverged"] = worstJson.dump();
    extra["refusedBatchIds"] = refused.dump();

    std::string net = signedUnits(number(report["netUnitDelta"]));
    std::string message;
    // The first case that fits sets the message. With 4 diverged batches, 4 folded and 1 still
    // off, the second case says that 1 of 4 still disagree. The last case also covers a run that
    // folded nothing and found only unreconstructable batches.
    if (!skipped.empty())
      message = "Stock integrity: " + count(report, "diverged") + " batch(es) disagree with their movement log (net " + net +
                " units); auto-heal skipped (" + skipped + ")";
    else if (fold["folded"].get<int64_t>() > 0 && divergedAfter > 0)
      message = "Stock auto-heal did not converge: " + std::to_string(divergedAfter) + " of " + count(report, "diverged") +
                " batch(es) still disagree with their movement log after folding " + toJsJson(fold["folded"]);
    else
      message = "Stock auto-heal corrected " + toJsJson(fold["folded"]) + " batch(es) of " + count(report, "checked") + " (net " +
                net + " units), " + count(report, "unreconstructable") + " refused as unreconstructable";
    extra["level"] = "info";
    crash(context, message, "stock-autoheal", std::move(extra));
  } catch (const StorageError&) {
    throw;
  } catch (const std::exception& error) {
    context.log("error", std::string("Stock auto-heal failed: ") + error.what());
    // Sent without a level, which sets a failure apart from the "info" summaries above.
    crash(context, std::string("Stock auto-heal failed: ") + error.what(), "stock-autoheal", Json::object());
  }
}

// Unlike verifyStockIntegrity, this also lists inactive batches. Quantities go out as whole
// numbers of at least 0: 2.5 becomes 3, and -1.2 becomes 0.
Json stockReconciliationBatches(CallContext& context) {
  if (!stock::movementLogIsComplete(context))
    throw DomainError("MOVEMENT_LOG_INCOMPLETE",
                      "This device is still rebuilding its stock history. Wait for the sync to finish, then try again.");
  Json rows = context.db().query(
      "SELECT b.id AS id, coalesce(b.quantity, 0) AS quantity FROM stock_batches b LEFT JOIN products p ON p.id = b.product_id "
      "WHERE coalesce(b._deleted, 0) = 0 AND (?1 IS NULL OR p.store_id = ?1) ORDER BY b.rowid",
      Json::array({activeStore(context)}));
  Json batches = Json::array();
  for (const Json& row : rows)
    batches.push_back(Json{{"id", row["id"]}, {"quantity", std::max(0.0, std::round(number(row["quantity"])))}});
  return batches;
}

// Stores the movements as already synced, since they come from the answer and need no push. It
// does not change batch quantities. Calling it again with the same answer adds no rows.
Json applyStockReconciliation(CallContext& context, const Json& answer) {
  const std::string now = context.nowIso();
  if (answer.is_object() && answer.contains("movements") && answer["movements"].is_array()) {
    for (const Json& movement : answer["movements"]) {
      // An entry without a text id is passed over silently. Other missing fields are bound as
      // null, and the table's own constraints decide whether that is accepted.
      if (!movement.is_object() || !movement.contains("id") || !movement["id"].is_string()) continue;
      auto field = [&](const char* key) { return movement.contains(key) ? movement[key] : Json(); };
      // Rows already here stay as they are (the reconciliation may be retried); a row the
      // table refuses for any other reason fails the call.
      context.db().execute(
          "INSERT INTO stock_movements (id, stock_batch_id, product_id, store_id, movement_type, quantity, reason, "
          "performed_by, movement_date, created_at, updated_at, _version, _synced, _synced_at, _deleted) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, ?, 0) ON CONFLICT DO NOTHING",
          Json::array({movement["id"], field("stock_batch_id"), field("product_id"), field("store_id"), field("movement_type"),
                       field("quantity"), field("reason"), field("performed_by"), field("movement_date"), field("created_at"),
                       field("updated_at"), now}));
    }
    context.touch("stock_movements");
  }
  // Hands the answer's number on unchanged, without rounding, or 0 if it is missing or not a
  // number.
  auto whole = [&](const char* key) {
    return answer.is_object() && answer.contains(key) && answer[key].is_number() ? answer[key] : Json(0);
  };
  return Json{{"reconciled", whole("reconciled")}, {"checked", whole("checked")}};
}

// Finds tables with fewer live local rows than the server counts: 100 products against 120 give a
// gap of 20, while extra local rows are no deficit. The caller must pass the returned state back
// as previous_state next time, or the count of rounds without progress never grows.
Json assessSyncHealth(CallContext& context, const Json& server_counts, const Json& previous_state) {
  Json store = activeStore(context);
  Json deficits = Json::object();
  Json gaps = Json::object();
  for (const char* table : HEALTH_TABLES) {
    // A table without a numeric server count is left out, so a partial answer cannot raise a false
    // deficit.
    if (!server_counts.is_object() || !server_counts.contains(table) || !server_counts[table].is_number()) continue;
    // Tables named here are fixed, never from the server.
    std::string scope = std::string(table) == "stock_batches"
                            ? " t JOIN products p ON p.id = t.product_id WHERE p.store_id = ? AND (t._deleted = 0 OR t._deleted IS NULL)"
                            : " t WHERE t.store_id = ? AND (t._deleted = 0 OR t._deleted IS NULL)";
    Json local = context.db().query(std::string("SELECT count(*) AS n FROM ") + table + scope, Json::array({store}));
    double localCount = number(local[0]["n"]);
    double serverCount = number(server_counts[table]);
    if (localCount < serverCount) {
      deficits[table] = Json{{"local", local[0]["n"]}, {"server", server_counts[table]}};
      gaps[table] = serverCount - localCount;
    }
  }
  // With no gap left the state is cleared, so a later deficit starts counting from 0 again.
  if (deficits.empty()) return Json{{"deficits", deficits}, {"state", nullptr}, {"givingUp", false}, {"resync", false}};

  // A first round without earlier gaps gives 0. If the same gap is found next time the count is 1,
  // then 2, and any improvement sets it back to 0.
  int64_t nonImproving = 0;
  if (previous_state.is_object() && previous_state.contains("gaps") && previous_state["gaps"].is_object()) {
    bool improved = false;
    // One smaller gap is enough for the whole round. From products 20 and sales 5 to products 20
    // and sales 3 counts as improved, and a table that has caught up counts as a gap of 0. Tables
    // that fell behind only now are not compared.
    for (const auto& [table, before] : previous_state["gaps"].items()) {
      double now = gaps.contains(table) ? number(gaps[table]) : 0;
      if (now < number(before)) improved = true;
    }
    int64_t previous = previous_state.contains("nonImprovingCount") && previous_state["nonImprovingCount"].is_number()
                           ? previous_state["nonImprovingCount"].get<int64_t>()
                           : 0;
    nonImproving = improved ? 0 : previous + 1;
  }
  // Once the limit is reached, resync stays false in each later round until some gap shrinks or
  // all of them close.
  bool givingUp = nonImproving >= SYNC_HEALTH_GIVE_UP_ROUNDS;
  std::string list = toJsJson(deficits);
  std::string message =
      givingUp ? "Sync health check: this device has a persistent deficit a resync hasn't fixed after " +
                     std::to_string(nonImproving) +
                     " attempts - likely a permanently unrecoverable row (see pull's UNIQUE-collision give-up), not a stuck cursor: " +
                     list
               : "Sync health check found this device behind the server: " + list;
  Json extra{{"deficits", list}, {"givingUp", givingUp ? "true" : "false"}};
  // Only the rounds that still ask for a resync are marked as information; giving up is reported
  // without a level.
  if (!givingUp) extra["level"] = "info";
  crash(context, message, "sync-health-check", std::move(extra));
  return Json{{"deficits", deficits},
              {"state", Json{{"gaps", gaps}, {"nonImprovingCount", nonImproving}}},
              {"givingUp", givingUp},
              {"resync", !givingUp}};
}

}  // namespace core::sync
