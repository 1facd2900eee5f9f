// The sync push and pull against the account's rows.
#include "cloud_internal.h"

#include <algorithm>
#include <cmath>

namespace localcloud {

namespace {

// Columns the server owns or the till keeps to itself; never stored from a payload.
bool isServerOwnedKey(const std::string& key) {
  // push still reads _version and _deleted from the payload to judge conflicts and undeletes.
  // Skipping them in merge() only keeps them out of the stored data, where they would compete with
  // the row's own columns.
  return key == "id" || key == "_version" || key == "_deleted" || key == "_synced" || key == "_synced_at" ||
         key == "updated_at";
}

std::optional<int64_t> integerField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_integer() || found->is_number_unsigned()) return found->get<int64_t>();
  if (found->is_number_float()) return static_cast<int64_t>(found->get<double>());
  if (found->is_string()) {
    // stoll throws on text without leading digits and on values beyond 64 bits; both end as
    // nullopt, so one odd field does not abort the whole request.
    try {
      size_t used = 0;
      int64_t value = std::stoll(found->get<std::string>(), &used);
      if (used == found->get<std::string>().size()) return value;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// The row as it stood before the change. push merges into a separate copy of data, so this one
// still shows the old quantity and batch when the movement log is adjusted. An empty store_key
// means that the row belongs to no store.
struct Existing {
  Json data;
  int64_t version = 0;
  bool deleted = false;
  std::string store_key;
};

// An empty reason is what lets push go on to write, so each refusal has to set one. The version is
// the one reported back to the till, and stays 0 when there was nothing to delete.
struct Outcome {
  bool accepted = false;
  int64_t version = 0;
  std::string reason;
};

// An UPDATE of a record the cloud does not hold that is too partial to make the row from: it may
// pass once the record's INSERT has arrived.
constexpr const char* kUnknownRecord = "unknown_record";

// An UPDATE of a batch that only carries the till's own figure for its quantity. The cloud derives
// the quantity from the batch's movements, so there is nothing to write and nothing to conflict.
bool onlyDerivedBatchKeys(const Json& payload, const std::string& store_key) {
  // One key outside the list makes the update a real edit. A store_id passes only when it repeats
  // the held store, since moving a batch to another store has to be written. An empty payload
  // counts as derived only.
  for (auto& [key, value] : payload.items()) {
    if (key == "quantity" || key == "id" || key == "updated_at" || key == "_version" || key == "_synced" ||
        key == "_synced_at")
      continue;
    if (key == "store_id" && value.is_string() && value.get<std::string>() == store_key) continue;
    return false;
  }
  return true;
}

// What a movement row adds to its batch's log: its quantity while it is live.
struct LoggedMovement {
  // Without a batch the row adds nothing to any log: it is a tombstone, its quantity is missing or
  // not a number, or it names no batch.
  std::optional<std::string> batch;
  double quantity = 0;

  // push calls this on the row before and after a change and passes the difference to followLog,
  // so creating, editing, moving, deleting and restoring a movement all take the same path.
  static LoggedMovement of(const Json& data, bool deleted) {
    LoggedMovement movement;
    auto quantity = data.find("quantity");
    if (deleted || quantity == data.end() || !quantity->is_number()) return movement;
    movement.batch = textField(data, "stock_batch_id");
    movement.quantity = quantity->get<double>();
    return movement;
  }
};


}  // namespace

// Works through the changes in the order sent, inside one transaction. Each change ends either in
// failed or in versions, and a refused one does not stop those after it. The order matters: a
// later change sees the rows, and the store reach, left by the earlier ones. Reports, command
// results and scripted extras are handled after the changes.
std::string Cloud::push(const Caller& caller, const DeviceHeaders&, const Json& body) {
  if (!body.is_object() || !body.contains("changes") || !body["changes"].is_array())
    throw ApiError(422, "The changes field must be a list.");

  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  OrderedJson failed = OrderedJson::array();
  OrderedJson versions = OrderedJson::object();

  auto fail = [&](const Json& id, const std::string& table, const std::string& record, const std::string& reason) {
    failed.push_back({{"id", id}, {"table_name", table}, {"record_id", record}, {"reason", reason}});
  };

  db_.transaction([&] {
    // One stamp serves the whole push, so all rows it writes share the same updated_at. That is
    // why pull orders and pages by updated_at together with id.
    std::string stamp = formatIso(clock_.tick());
    for (const Json& change : body["changes"]) {
      // The fields are read before the change is validated, so that a refusal can still name
      // whatever id, table and record could be found.
      Json queue_id = change.is_object() && change.contains("id") ? change["id"] : Json(nullptr);
      std::string table = textField(change, "table_name").value_or("");
      std::string record;
      if (change.is_object() && change.contains("record_id")) {
        const Json& value = change["record_id"];
        record = value.is_string() ? value.get<std::string>() : value.is_number() ? value.dump() : "";
      }
      std::string operation = textField(change, "operation").value_or("");
      Json payload = change.is_object() && change.contains("payload") ? change["payload"] : Json::object();
      // The payload may arrive as an object or as JSON text holding one. Null becomes an empty
      // object, so a DELETE needs no payload; anything else that is not an object is refused
      // below.
      if (payload.is_string()) payload = parseJson(payload.get<std::string>());
      if (payload.is_null()) payload = Json::object();
      std::string created_at = textField(change, "created_at").value_or("");

      // The queue id must be an integer because it is part of the key under which the outcome is
      // kept.
      if (!change.is_object() || !queue_id.is_number_integer()) {
        fail(queue_id, table, record, "schema_mismatch");
        continue;
      }
      if (operation != "INSERT" && operation != "UPDATE" && operation != "DELETE") {
        fail(queue_id, table, record, "unsupported_operation");
        continue;
      }
      if (!isSyncedTable(table) || record.empty() || !payload.is_object()) {
        fail(queue_id, table, record, "schema_mismatch");
        continue;
      }

      // The same change again answers what it got the first time and writes nothing.
      std::string payload_hash = sha256Hex(operation + "\n" + payload.dump());
      // The queue id alone does not identify a change: account, device, table, record and creation
      // time must match as well.
      auto& kept = db_.prepare(
          "SELECT accepted, version, reason, payload_hash FROM push_outcomes WHERE account_id = ? AND device_id = ? "
          "AND queue_id = ? AND table_name = ? AND record_id = ? AND created_at = ?");
      kept.bind(1, caller.account_id).bind(2, caller.device_id).bind(3, queue_id.get<int64_t>());
      kept.bind(4, table).bind(5, record).bind(6, created_at);
      // The hash covers the operation and the payload. If either differs under the same key, the
      // change is not a repeat and is judged afresh.
      if (kept.step() && kept.text(3) == payload_hash) {
        if (kept.integer(0)) versions[table][record] = kept.integer(1);
        else fail(queue_id, table, record, kept.text(2));
        continue;
      }

      // Scripted refusals come after the replay check, so a change with a kept outcome does not
      // use one up. With remaining at 2, the next two matching changes are refused and the entry
      // is then erased. Nothing is kept for these refusals, so the same change sent again
      // afterwards is judged normally.
      auto scripted = std::find_if(push_script_.refusals.begin(), push_script_.refusals.end(), [&](const auto& refusal) {
        return refusal.table_name == table && refusal.record_id == record;
      });
      if (scripted != push_script_.refusals.end()) {
        fail(queue_id, table, record, scripted->reason);
        if (--scripted->remaining <= 0) push_script_.refusals.erase(scripted);
        continue;
      }

      std::optional<Existing> existing;
      auto& read = db_.prepare(
          "SELECT data, version, deleted, store_key FROM records WHERE account_id = ? AND table_name = ? AND id = ?");
      read.bind(1, caller.account_id).bind(2, table).bind(3, record);
      // The query does not filter on deleted, so a tombstone counts as existing. The conflict,
      // undelete and repeated DELETE rules below depend on that.
      if (read.step()) existing = Existing{Json::parse(read.text(0)), read.integer(1), read.integer(2) != 0, read.text(3)};

      // Store reach: a row belongs to the store its store_id names; a store row to itself.
      std::optional<std::string> store_id;
      bool forbidden = false;
      if (table == "stores") {
        store_id = record;
        if (!reach.contains(record)) {
          // The lookup leaves out the account on purpose: a store id held by any account, even as
          // a tombstone, cannot be taken by another.
          auto& elsewhere = db_.prepare("SELECT 1 FROM records WHERE table_name = 'stores' AND id = ?");
          elsewhere.bind(1, record);
          // Only an account-wide token may add a store, and only one nobody holds yet.
          forbidden = !reach.account_wide || existing || elsewhere.step() || operation == "DELETE";
        }
      } else {
        // Both ends are checked: the store the payload names and the store the row is in now.
        // Checking only the first would let a caller pull a row out of a store it cannot reach by
        // naming one that it can.
        auto named = textField(payload, "store_id");
        if (named && !reach.contains(*named)) forbidden = true;
        if (existing && !existing->store_key.empty() && !reach.contains(existing->store_key)) forbidden = true;
        // A payload that names no store leaves the row where it is. A new row without one belongs
        // to no store, and pull offers such rows whichever store is asked for.
        store_id = named ? named : existing && !existing->store_key.empty() ? std::optional(existing->store_key)
                                                                             : std::nullopt;
      }
      if (forbidden) {
        fail(queue_id, table, record, "forbidden");
        continue;
      }

      Outcome outcome;
      // Starting from the held data makes each payload a patch: a row with name "A" and price 5
      // that gets only price 6 keeps its name. Columns the payload leaves out are not cleared.
      Json data = existing ? existing->data : Json::object();
      bool deleted = existing && existing->deleted;
      const bool batches = table == "stock_batches";
      auto merge = [&] {
        for (auto& [key, value] : payload.items()) {
          if (isServerOwnedKey(key)) continue;
          // A held batch's quantity follows its movements here; the till's figure may be stale.
          if (batches && existing && key == "quantity") continue;
          data[key] = value;
        }
      };
      // An UPDATE that sets _deleted to 0 brings a row back; any other late edit of a
      // tombstone is refused.
      bool undelete = operation == "UPDATE" && payload.contains("_deleted") &&
                      (payload["_deleted"] == 0 || payload["_deleted"] == false);
      const bool derived_only = batches && existing && operation == "UPDATE" &&
                                onlyDerivedBatchKeys(payload, existing->store_key);
      // The order of these cases matters. An undelete skips the tombstone case but still reaches
      // the version check. INSERT and DELETE on a held row are not compared by version at all.
      if (!existing && operation == "UPDATE" && !carriesWholeRow(table, payload)) {
        outcome.reason = kUnknownRecord;
      } else if (existing && existing->deleted && operation != "DELETE" && !undelete) {
        outcome.reason = "version_conflict";
      } else if (operation == "UPDATE" && existing && !derived_only) {
        auto sent = integerField(payload, "_version");
        // With version 4 held, an update sent with 3 is refused, while 4 is accepted and the row
        // becomes version 5. An update without a readable _version is accepted as it is.
        if (sent && *sent < existing->version) outcome.reason = "version_conflict";
      }
      if (outcome.reason.empty()) {
        outcome.accepted = true;
        if (operation == "DELETE" && !existing) {
          // Nothing to delete: a tombstone made from this payload alone would be a row nobody sent,
          // and would refuse the record's INSERT if it comes later.
          outcome.version = 0;
        } else if (operation == "DELETE" && existing->deleted) {
          outcome.version = existing->version;  // already a tombstone: nothing to write
        } else if (derived_only) {
          // Answering the held version without raising it tells the till that its change is
          // settled, while updates pending on other tills against that version stay valid.
          outcome.version = existing->version;
        } else {
          const LoggedMovement before =
              existing ? LoggedMovement::of(existing->data, existing->deleted) : LoggedMovement{};
          merge();
          if (operation == "DELETE") deleted = true;
          if (undelete) deleted = false;
          outcome.version = existing ? existing->version + 1 : 1;
          // The row must be written before followLog runs, because the log is summed from the
          // records table and has to include this change already.
          writeRecord(caller.account_id, table, record, store_id, data.dump(), outcome.version, deleted, stamp);
          if (table == "stock_movements") {
            const LoggedMovement after = LoggedMovement::of(data, deleted);
            // A movement edited from 5 to 3 within one batch passes -2 once. If it moves from
            // batch A to batch B instead, A gets -5 and B gets +5. The second figure counts
            // inbound stock only: a sale of -4 counts as 0 there.
            if (before.batch && before.batch == after.batch) {
              followLog(caller.account_id, *after.batch, after.quantity - before.quantity,
                        std::max(after.quantity, 0.0) - std::max(before.quantity, 0.0));
            } else {
              if (before.batch) followLog(caller.account_id, *before.batch, -before.quantity, -std::max(before.quantity, 0.0));
              if (after.batch) followLog(caller.account_id, *after.batch, after.quantity, std::max(after.quantity, 0.0));
            }
          }
          // A batch that arrives after some of its movements counts them now.
          if (batches) followLog(caller.account_id, record, 0, 0);
          // Keeps the reach in step within this push, so rows for a store inserted a moment ago
          // are not refused as forbidden. A store with deleted_at set counts as gone even though
          // its row is no tombstone.
          if (table == "stores" && reach.account_wide) {
            bool live = !deleted && (!data.contains("deleted_at") || data["deleted_at"].is_null());
            if (live) reach.stores.insert(record);
            else reach.stores.erase(record);
          }
        }
        versions[table][record] = outcome.version;
      } else {
        fail(queue_id, table, record, outcome.reason);
      }
      // Kept in the same transaction as the row it describes. Changes refused earlier, for their
      // form, by script or for reach, have left the loop by now and leave no outcome behind.
      auto& keep = db_.prepare(
          "INSERT OR REPLACE INTO push_outcomes (account_id, device_id, queue_id, table_name, record_id, created_at, "
          "payload_hash, accepted, version, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      keep.bind(1, caller.account_id).bind(2, caller.device_id).bind(3, queue_id.get<int64_t>()).bind(4, table);
      keep.bind(5, record).bind(6, created_at).bind(7, payload_hash).bind(8, static_cast<int64_t>(outcome.accepted));
      keep.bind(9, outcome.version).bind(10, outcome.reason).run();
    }

    // Reports and command results, kept per device for the operators (and the tests).
    for (const char* kind : {"stock_fingerprint", "table_fingerprint", "queue_state"}) {
      // Each push that carries a report adds a row, so earlier reports stay readable.
      if (!body.contains(kind) || body[kind].is_null()) continue;
      auto& report = db_.prepare(
          "INSERT INTO device_reports (account_id, device_id, kind, body, received_at) VALUES (?, ?, ?, ?, ?)");
      report.bind(1, caller.account_id).bind(2, caller.device_id).bind(3, std::string_view(kind));
      report.bind(4, body[kind].dump()).bind(5, stamp).run();
    }
    if (body.contains("sync_command_results") && body["sync_command_results"].is_array()) {
      for (const Json& result : body["sync_command_results"]) {
        if (!result.is_object() || !result.contains("id")) continue;
        // A numeric command id is stored as its text, so 7 and "7" name the same command.
        std::string id = result["id"].is_string() ? result["id"].get<std::string>() : result["id"].dump();
        auto& save = db_.prepare(
            "INSERT OR REPLACE INTO command_results (account_id, device_id, command_id, status, result, received_at) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        save.bind(1, caller.account_id).bind(2, caller.device_id).bind(3, id);
        save.bindOptional(4, textField(result, "status")).bindOptional(5, textField(result, "result")).bind(6, stamp).run();
      }
    }
    saveClock();
  });

  OrderedJson answer;
  answer["success"] = true;
  answer["message"] = "Sync push processed.";
  answer["failed"] = std::move(failed);
  answer["id_map"] = OrderedJson(push_script_.id_map);
  answer["versions"] = std::move(versions);
  answer["purged_ids"] = OrderedJson(push_script_.purged_ids);
  OrderedJson commands = OrderedJson::array();
  // Commands addressed to another device stay queued for it. One without a device_id goes to
  // whichever device pushes next. The address is removed before sending, and a command is handed
  // out once.
  for (auto it = push_script_.sync_commands.begin(); it != push_script_.sync_commands.end();) {
    auto target = textField(*it, "device_id");
    if (target && *target != caller.device_id) {
      ++it;
      continue;
    }
    Json command = *it;
    command.erase("device_id");
    commands.push_back(OrderedJson(command));
    it = push_script_.sync_commands.erase(it);
  }
  answer["sync_commands"] = std::move(commands);
  // These two are also given out once, to the first push that completes after they were scripted,
  // whatever its device. The lock is still held here, so two pushes cannot both take them.
  push_script_.id_map = Json::object();
  push_script_.purged_ids = Json::object();
  return answer.dump();
}

// Takes no lock of its own and is called with mutex_ held. Total is the signed sum of the live
// movements and inbound the sum of the positive ones: +10, -3 and +2 give 9 and 12. A batch
// without movements gives 0 and 0, since COALESCE replaces the NULL that SUM returns for no rows.
Cloud::BatchLog Cloud::batchLog(const std::string& account_id, const std::string& batch_id) {
  auto& sums = db_.prepare(
      "SELECT COALESCE(SUM(json_extract(data, '$.quantity')), 0), "
      "COALESCE(SUM(MAX(json_extract(data, '$.quantity'), 0)), 0) FROM records WHERE account_id = ? "
      "AND table_name = 'stock_movements' AND json_extract(data, '$.stock_batch_id') = ? AND deleted = 0");
  sums.bind(1, account_id).bind(2, batch_id);
  if (!sums.step()) return {};
  return {sums.real(0), sums.real(1)};
}

// The tills' ledger rule, with the batch's log already holding the change: the quantity is the
// sum of the live movements, never below 0, unless the stored quantity is more than the other
// inbound movements explain (stock entered before the ledger), which then takes the change.
// Not an edit of the row: its version and stamp stay, so no till's pending edit conflicts with it.
void Cloud::followLog(const std::string& account_id, const std::string& batch_id, double delta, double inbound_change) {
  // Tombstoned batches are followed too, so a batch that is brought back has a current quantity.
  auto& read = db_.prepare(
      "SELECT json_extract(data, '$.quantity') FROM records WHERE account_id = ? AND table_name = 'stock_batches' "
      "AND id = ?");
  read.bind(1, account_id).bind(2, batch_id);
  if (!read.step()) return;  // the batch has not arrived; its INSERT counts the movements
  const bool missing = read.isNull(0);
  const double stored = missing ? 0 : read.real(0);
  BatchLog log = batchLog(account_id, batch_id);
  // The log already holds the change, so its inbound part is taken off first. A batch stored at 10
  // with no earlier movements and a sale of -3 compares 10 > 0 and becomes 7. A batch at 5
  // explained by a +5 movement compares 5 > 5, which fails, so the same sale makes it the log's
  // total, 2.
  const bool carve_out = stored > log.inbound - inbound_change;
  const double quantity = carve_out ? std::max(stored + delta, 0.0) : std::max(log.total, 0.0);
  // A missing quantity is written even when the result is 0, so that the row gets a number in
  // place of nothing.
  if (quantity == stored && !missing) return;
  auto& write = db_.prepare(
      "UPDATE records SET data = json_set(data, '$.quantity', ?) WHERE account_id = ? AND table_name = 'stock_batches' "
      "AND id = ?");
  // Whole quantities are bound as integers so the JSON holds 7 and not 7.0. Below 9e15 a double
  // still represents each whole number exactly, and the cast cannot overflow.
  if (quantity == std::floor(quantity) && std::abs(quantity) < 9e15) write.bind(1, static_cast<int64_t>(quantity));
  else write.bind(1, quantity);
  write.bind(2, account_id).bind(3, batch_id).run();
}

// Shaped like a pull answer that holds only the stores table, with refused_store_id added. It
// ignores the till's cursors and windows and lists the stores in full, because the till needs the
// whole choice to switch.
std::string Cloud::pullRefusal(const Caller& caller, const Reach& reach, const std::string& store_id, int64_t stamp) {
  std::string rows;
  auto& read = db_.prepare(std::string("SELECT ") + kRowJson +
                           ", id, deleted = 1 OR json_extract(data, '$.deleted_at') IS NOT NULL FROM records "
                           "WHERE account_id = ? AND table_name = 'stores' ORDER BY updated_at, id");
  read.bind(1, caller.account_id);
  while (read.step()) {
    std::string id = read.text(1);
    // The stores the caller may switch to, and the refused one when the account deleted it
    // (so the till can tell a deleted store from a withdrawn one).
    bool deleted_here = id == store_id && read.integer(2) != 0;
    if (!reach.contains(id) && !deleted_here) continue;
    rows += (rows.empty() ? "" : ",") + read.text(0);
  }
  return "{\"changes\":{\"stores\":[" + rows + "]},\"server_timestamp\":\"" + formatIso(stamp) +
         "\",\"has_more\":{\"stores\":false},\"refused_store_id\":" + Json(store_id).dump() + "}";
}

// Answers one page per table, each table with its own position and its own has_more flag. The lock
// is held throughout, so no push can land between taking the stamp and reading the last table.
std::string Cloud::pull(const Caller& caller, const DeviceHeaders& device, const Json& body) {
  if (!body.is_object()) throw ApiError(422, "The pull request must be a JSON object.");
  for (const char* key : {"last_synced", "page_cursor", "page_offset"})
    if (body.contains(key) && !body[key].is_object() && !body[key].is_null())
      throw ApiError(422, std::string("The ") + key + " field must be an object keyed by table name.");

  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  int64_t stamp = clock_.tick();
  saveClock();
  const std::optional<std::string>& store_id = device.store_id;
  // Returns before the device is noted below, so a refused pull does not make a till look up to
  // date in peerFreshness.
  if (store_id && !reach.contains(*store_id)) return pullRefusal(caller, reach, *store_id, stamp);
  if (store_id) {
    // One row per device and store, overwritten on each pull; peerFreshness reads these. A pull
    // that names no store is not noted.
    auto& seen = db_.prepare(
        "INSERT INTO device_pulls (account_id, store_id, device_id, device_label, pulled_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (account_id, store_id, device_id) DO UPDATE SET device_label = excluded.device_label, "
        "pulled_at = excluded.pulled_at");
    seen.bind(1, caller.account_id).bind(2, *store_id).bind(3, caller.device_id);
    seen.bind(4, device.device_label.value_or(caller.device_id)).bind(5, stamp).run();
  }

  std::vector<std::string> tables;
  auto& list = db_.prepare("SELECT table_name FROM account_tables WHERE account_id = ? ORDER BY table_name");
  list.bind(1, caller.account_id);
  while (list.step()) {
    std::string table = list.text(0);
    if (table != "feedback") tables.push_back(table);
  }
  // The tables a new till needs first lead the answer.
  std::stable_partition(tables.begin(), tables.end(), [](const std::string& t) { return t == "stores" || t == "users"; });

  // A named object rather than a temporary, because the two references below may point to it for
  // the rest of the function.
  const Json empty = Json::object();
  const Json& cursors = body.contains("page_cursor") && body["page_cursor"].is_object() ? body["page_cursor"] : empty;
  const Json& windows = body.contains("last_synced") && body["last_synced"].is_object() ? body["last_synced"] : empty;

  std::string changes, has_more;
  for (const std::string& table : tables) {
    // Where the window stands: after the cursor's row, or after the completed window's time.
    std::string after_stamp, after_id;
    bool after_row = false;
    if (cursors.contains(table) && cursors[table].is_object()) {
      auto stamp_text = textField(cursors[table], "updated_at");
      auto id_text = textField(cursors[table], "id");
      // A cursor counts only with both parts present. Half a cursor is ignored and the table falls
      // back to its last_synced time.
      if (stamp_text && id_text) {
        after_stamp = *stamp_text;
        after_id = *id_text;
        after_row = true;
      }
    }
    if (!after_row && windows.contains(table) && windows[table].is_string()) after_stamp = windows[table].get<std::string>();

    std::string scope = table == "stores" ? (reach.account_wide ? "" : " AND id = ?5")
                                          : " AND store_key IN (?5, '')";
    // The pair comparison takes rows with a later time, or with the same time and a greater id.
    // After cursor (t1, a) the next row may be (t1, b), so a page can end in the middle of one
    // push without losing or repeating rows. The one row beyond the page size only shows whether
    // more remain.
    std::string sql = std::string("SELECT ") + kRowJson +
                      " FROM records WHERE account_id = ?1 AND table_name = ?2"
                      " AND (updated_at, id) > (?3, ?4)" +
                      scope + " ORDER BY updated_at, id LIMIT " + std::to_string(kPullPageSize + 1);
    auto& read = db_.prepare(sql);
    read.bind(1, caller.account_id).bind(2, table).bind(3, after_stamp);
    // A completed window takes every row after its time, whatever its id.
    if (after_row) read.bind(4, after_id);
    else read.bind(4, std::string_view("\xF4\x8F\xBF\xBF"));
    // The fifth parameter must be bound exactly when the scope text uses it. For an account-wide
    // caller the stores query has none, and SQLite rejects binding an index that the statement
    // lacks.
    if (table == "stores") {
      if (!reach.account_wide) read.bind(5, caller.user_store_id.value_or(""));
    } else {
      read.bind(5, store_id.value_or(""));
    }
    std::string rows;
    int count = 0;
    bool more = false;
    while (read.step()) {
      if (++count > kPullPageSize) {
        more = true;
        break;
      }
      if (!rows.empty()) rows += ',';
      rows += read.text(0);
    }
    // A table with nothing new is left out of both objects, so changes and has_more always hold
    // the same tables.
    if (count == 0) continue;
    if (!changes.empty()) {
      changes += ',';
      has_more += ',';
    }
    std::string key = Json(table).dump();
    changes += key + ":[" + rows + "]";
    has_more += key + (more ? ":true" : ":false");
  }
  // Put together as text because each row is already JSON from the query; parsing it only to print
  // it again would gain nothing.
  return "{\"changes\":{" + changes + "},\"server_timestamp\":\"" + formatIso(stamp) + "\",\"has_more\":{" + has_more +
         "}}";
}

Json Cloud::counts(const Caller& caller, const DeviceHeaders& device) {
  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  if (!device.store_id) throw ApiError(422, "The X-Store-Id header is required.");
  if (!reach.contains(*device.store_id)) throw ApiError(403, "This account cannot reach that store.", "forbidden");
  Json counts = Json::object();
  // Only live rows whose store_key equals the store are counted. Rows that belong to no store are
  // left out, although pull sends them.
  auto& read = db_.prepare(
      "SELECT table_name, COUNT(*) FROM records WHERE account_id = ? AND store_key = ? AND deleted = 0 "
      "AND table_name <> 'stores' GROUP BY table_name ORDER BY table_name");
  read.bind(1, caller.account_id).bind(2, *device.store_id);
  while (read.step()) counts[read.text(0)] = read.integer(1);
  return {{"success", true}, {"counts", counts}};
}

Json Cloud::peerFreshness(const Caller& caller, const DeviceHeaders& device) {
  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  if (!device.store_id) throw ApiError(422, "The X-Store-Id header is required.");
  if (!reach.contains(*device.store_id)) throw ApiError(403, "This account cannot reach that store.", "forbidden");
  const int64_t now = clock_.now();
  Json stale = Json::array();
  auto& read = db_.prepare(
      "SELECT device_label, pulled_at FROM device_pulls WHERE account_id = ? AND store_id = ? AND device_id <> ? "
      "ORDER BY pulled_at, device_id");
  read.bind(1, caller.account_id).bind(2, *device.store_id).bind(3, caller.device_id);
  while (read.step()) {
    // Whole minutes, rounded down: 150000 ms gives 2. The floor of 0 covers a pull stamped later
    // than now. A device that has never pulled for this store has no row and is not listed.
    int64_t minutes = std::max<int64_t>(0, (now - read.integer(1)) / 60000);
    if (minutes >= kFreshnessThresholdMinutes) stale.push_back({{"device_label", read.text(0)}, {"minutes_behind", minutes}});
  }
  return {{"success", true}, {"stale_devices", stale}, {"threshold_minutes", kFreshnessThresholdMinutes}};
}

// Compares each quantity the till reports with the batch's movement log and writes an adjustment
// movement for the difference. The new movements go back in the answer, so the till can add them
// without a pull.
Json Cloud::reconcileQuantities(const Caller& caller, const DeviceHeaders& device, const Json& body) {
  if (!body.is_object() || !body.contains("batches") || !body["batches"].is_array())
    throw ApiError(422, "The batches field must be a list.");
  std::lock_guard lock(mutex_);
  Reach reach = reachOf(caller);
  // Unlike counts, this works without a store header; the store of each batch is checked in the
  // loop instead.
  if (device.store_id && !reach.contains(*device.store_id))
    throw ApiError(403, "This account cannot reach that store.", "forbidden");
  Json movements = Json::array();
  int64_t checked = 0;
  db_.transaction([&] {
    std::string stamp = formatIso(clock_.tick());
    for (const Json& batch : body["batches"]) {
      auto id = textField(batch, "id");
      auto quantity = integerField(batch, "quantity");
      // Entries without a usable id or quantity, for unknown or deleted batches, or in a store out
      // of reach are skipped silently. They show only as a lower checked count.
      if (!id || !quantity) continue;
      auto& read = db_.prepare(
          "SELECT data, store_key FROM records WHERE account_id = ? AND table_name = 'stock_batches' AND id = ? AND deleted = 0");
      read.bind(1, caller.account_id).bind(2, *id);
      if (!read.step()) continue;
      Json batch_row = Json::parse(read.text(0));
      std::string store = read.text(1);
      if (!store.empty() && !reach.contains(store)) continue;
      ++checked;
      // The server's log for the batch; a movement makes it explain the till's quantity.
      int64_t logged = static_cast<int64_t>(std::llround(batchLog(caller.account_id, *id).total));
      // A till at 12 against a log of 9 gets a movement of +3, and a till at 7 gets -2. The log
      // then equals the till's figure, so sending the same figure again adds nothing.
      int64_t difference = *quantity - logged;
      if (difference == 0) continue;
      std::string movement_id = newId();
      Json movement = {{"stock_batch_id", *id},
                       {"product_id", batch_row.value("product_id", "")},
                       {"store_id", store.empty() ? Json(nullptr) : Json(store)},
                       {"movement_type", "adjustment"},
                       {"quantity", difference},
                       {"reason", "Server reconciliation"},
                       {"performed_by", caller.user_id},
                       {"movement_date", stamp},
                       {"created_at", stamp}};
      // Written before followLog for the same reason as in push: the log is summed from the stored
      // rows.
      writeRecord(caller.account_id, "stock_movements", movement_id,
                  store.empty() ? std::nullopt : std::optional(store), movement.dump(), 1, false, stamp);
      followLog(caller.account_id, *id, static_cast<double>(difference), std::max(difference, int64_t{0}));
      // Added after the row was stored, so the answer carries the server's columns while the saved
      // data stays without them.
      movement["id"] = movement_id;
      movement["updated_at"] = stamp;
      movement["_version"] = 1;
      movement["_deleted"] = 0;
      movements.push_back(std::move(movement));
    }
    saveClock();
  });
  return {{"movements", movements}, {"reconciled", movements.size()}, {"checked", checked}};
}

}  // namespace localcloud
