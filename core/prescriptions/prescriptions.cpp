/*
 * Reads prescriptions and their items with SQL and changes them through the shared db write
 * helpers. Reads leave out rows marked _deleted, and removing an item only soft-deletes it, so it
 * disappears from later reads. Refill counters move in two places, dispensePrescriptionRefill and
 * revertPrescriptionDispense, and hasRefillDue judges from the same counters. savePrescriptionEdit
 * is built from the smaller functions and depends on the order in which it calls them.
 */
#include "prescriptions.h"

#include "../db/store_filter.h"
#include "../db/writes.h"
#include "../money/money.h"
#include "../util/calendar.h"
#include "../util/errors.h"
#include "../util/time.h"

#include <set>

namespace core::prescriptions {

namespace {

// Null and numbers held as text both give the fallback, as nothing is converted.
double numberOr(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

constexpr int kDefaultRefillIntervalDays = 30;

// The interval between refills; 0 or left empty means the usual 30 days.
int refillIntervalDays(const Json& value) {
  double days = numberOr(value, 0);
  constexpr double kLongestInterval = 36500;  // keeps the next date a real date
  // Written as a negation so that NaN also takes the default instead of reaching the cast. For
  // example 0 and -5 give 30, 7.9 gives 7 and 50000 gives 36500.
  if (!(days > 0)) return kDefaultRefillIntervalDays;
  return static_cast<int>(std::min(days, kLongestInterval));
}

// Counts from today and not from the previous due date, so a refill collected late moves the whole
// schedule.
std::string nextRefillDate(CallContext& context, const Json& interval) {
  return isoFromMillis(addLocalDays(context.nowMillis(), refillIntervalDays(interval)));
}

// status and dispensed_at are left out on purpose of this list's use: editing the record cannot
// move a prescription through its steps.
constexpr const char* kRecordFields[] = {"patient_name", "doctor_name", "doctor_license", "patient_phone", "patient_age",
                                         "priority",     "insurance",   "notes",          "total_cost"};
// refills_used and next_refill_date are absent, so an edit that matches a stored item keeps its
// refill history.
constexpr const char* kItemFields[] = {"product_name", "strength",          "dosage",
                                       "quantity",     "instructions",      "cost",
                                       "unit_cost",    "refills_authorized", "refill_interval_days"};

// Null becomes empty text, which lets a NULL strength match an empty one in itemKey.
std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// Items of one prescription match by product, strength and dosage.
std::string itemKey(const Json& item) {
  // A product "Amoxicillin" of strength "500mg" without a dosage gives "Amoxicillin|500mg|". Case
  // and spacing count.
  return text(item.value("product_name", Json())) + "|" + text(item.value("strength", Json())) + "|" +
         text(item.value("dosage", Json()));
}

Json presentItemFields(const Json& fields) {
  Json changes = Json::object();
  // A key present with null is copied and clears its column; an absent key leaves the column
  // alone.
  for (const char* key : kItemFields)
    if (fields.contains(key)) changes[key] = fields[key];
  return changes;
}

}  // namespace

Json getActivePrescriptions(CallContext& context) {
  std::string sql = "SELECT * FROM prescriptions p WHERE p._deleted = 0";
  Json values = Json::array();
  // May extend both the SQL and its bound values, so it has to run before ORDER BY is appended.
  db::limitToActiveStore(context, "p", sql, values);
  return context.db().query(sql + " ORDER BY p.created_at DESC", values);
}

// 850 ids give groups of 400, 400 and 50, and no ids give no groups, which keeps the number of
// bound values per statement limited.
std::vector<std::vector<std::string>> idGroups(const std::vector<std::string>& ids) {
  std::vector<std::vector<std::string>> groups;
  for (std::size_t at = 0; at < ids.size(); at += kIdsPerStatement)
    groups.emplace_back(ids.begin() + at, ids.begin() + std::min(ids.size(), at + kIdsPerStatement));
  return groups;
}

Json getPrescriptionItemsFor(CallContext& context, const std::vector<std::string>& ids) {
  Json items = Json::array();
  // Rows are ordered by creation within one group only; the groups follow the order of the ids.
  for (const auto& group : idGroups(ids)) {
    std::string sql = "SELECT * FROM prescription_items i WHERE i._deleted = 0";
    Json values = Json::array();
    // Runs before the ids are added, so that the bound values stay in the order of their
    // placeholders.
    db::limitToActiveStore(context, "i", sql, values);
    sql += " AND i.prescription_id IN (";
    // idGroups never makes an empty group, so the IN list has at least one placeholder; three ids
    // give "?, ?, ?".
    for (std::size_t n = 0; n < group.size(); ++n) {
      sql += n ? ", ?" : "?";
      values.push_back(group[n]);
    }
    for (Json& row : context.db().query(sql + ") ORDER BY i.created_at, i.rowid", values)) items.push_back(std::move(row));
  }
  return items;
}

Json getPrescriptionById(CallContext& context, const std::string& id) {
  Json rows = context.db().query("SELECT * FROM prescriptions WHERE id = ? AND _deleted = 0", Json::array({id}));
  // Null stands for an unknown or soft-deleted id, and savePrescriptionEdit turns it into
  // NOT_FOUND.
  return rows.empty() ? Json() : rows[0];
}

Json getPrescriptionItems(CallContext& context, const std::string& prescriptionId) {
  // rowid settles equal creation times, so savePrescriptionEdit meets duplicate items in a steady
  // order.
  return context.db().query(
      "SELECT * FROM prescription_items WHERE prescription_id = ? AND _deleted = 0 ORDER BY created_at, rowid",
      Json::array({prescriptionId}));
}

void updatePrescriptionRecord(CallContext& context, const std::string& id, const Json& fields) {
  Json changes = Json::object();
  for (const char* key : kRecordFields) changes[key] = fields.value(key, Json());
  changes["updated_at"] = context.nowIso();
  db::update(context, "prescriptions", id, changes);
}

std::string insertPrescriptionItem(CallContext& context, const Json& item) {
  return db::insert(context, "prescription_items", item);
}

void updatePrescriptionItem(CallContext& context, const std::string& id, const Json& fields) {
  db::update(context, "prescription_items", id, presentItemFields(fields));
}

void deletePrescriptionItem(CallContext& context, const std::string& id) {
  db::softDelete(context, "prescription_items", id);
}

void updatePrescriptionStatus(CallContext& context, const std::string& id, const std::string& status,
                              const std::optional<std::string>& correlationId) {
  Json changes{{"status", status}};
  // Other statuses leave an earlier dispensed_at in place.
  if (status == "dispensed" || status == "completed") changes["dispensed_at"] = context.nowIso();
  db::WriteOptions options;
  options.correlation_id = correlationId;
  db::update(context, "prescriptions", id, changes, options);
}

void dispensePrescriptionRefill(CallContext& context, const std::string& id,
                                const std::optional<std::string>& correlationId) {
  db::WriteOptions options;
  options.correlation_id = correlationId;
  for (const Json& item : getPrescriptionItems(context, id)) {
    double authorized = numberOr(item["refills_authorized"], 0);
    double used = numberOr(item["refills_used"], 0);
    // With 3 authorized and 2 used the count goes to 3, and the next call skips the item. Missing
    // counters read as 0, so an item without an allowance is skipped too.
    if (!(authorized > used)) continue;
    db::update(context, "prescription_items", item["id"].get<std::string>(),
               Json{{"refills_used", used + 1}, {"next_refill_date", nextRefillDate(context, item["refill_interval_days"])}},
               options);
  }
  // The stamp is renewed even when no item had a refill left; the status is not touched.
  db::update(context, "prescriptions", id, Json{{"dispensed_at", context.nowIso()}}, options);
}

void revertPrescriptionDispense(CallContext& context, const std::string& id, bool isRefill) {
  Json items = getPrescriptionItems(context, id);
  bool refillsUsed = false;
  for (const Json& item : items) refillsUsed = refillsUsed || numberOr(item["refills_used"], 0) > 0;
  // Only when the caller does not call it a refill and no item has a used one is this the first
  // dispense. Otherwise each counter above 0 drops by one, for example from 2 to 1.
  if (!isRefill && !refillsUsed) {
    db::update(context, "prescriptions", id, Json{{"status", "ready"}, {"dispensed_at", nullptr}});
    return;
  }
  for (const Json& item : items) {
    double used = numberOr(item["refills_used"], 0);
    if (used > 0)
      db::update(context, "prescription_items", item["id"].get<std::string>(), Json{{"refills_used", std::max(0.0, used - 1)}});
  }
}

void savePrescriptionEdit(CallContext& context, const std::string& id, const Json& fields, const Json& medications) {
  // Checked before the first write, so an unknown id changes nothing.
  if (getPrescriptionById(context, id).is_null()) throw DomainError("NOT_FOUND", "Prescription not found");
  updatePrescriptionRecord(context, id, fields);
  // Read before any item is inserted, so the deletion pass below cannot see the new rows.
  Json stored = getPrescriptionItems(context, id);
  // Holds positions in `stored`. Each row is matched once, so two identical medications update two
  // different rows.
  std::set<std::size_t> taken;
  std::vector<const Json*> unmatched;
  for (const Json& medication : medications) {
    std::string key = itemKey(medication);
    bool matched = false;
    for (std::size_t n = 0; n < stored.size() && !matched; ++n) {
      // With A, A and B stored and A and C submitted, the first A is updated, the second A and B
      // are deleted, and C is inserted. A changed strength gives another key, so it also ends as a
      // delete and an insert.
      if (taken.count(n) || itemKey(stored[n]) != key) continue;
      taken.insert(n);
      matched = true;
      updatePrescriptionItem(context, stored[n]["id"].get<std::string>(), medication);
    }
    // Points into `medications`, which outlives this call, so nothing is copied.
    if (!matched) unmatched.push_back(&medication);
  }
  for (std::size_t n = 0; n < stored.size(); ++n)
    if (!taken.count(n)) deletePrescriptionItem(context, stored[n]["id"].get<std::string>());
  for (const Json* medication : unmatched) {
    Json item = presentItemFields(*medication);
    item["prescription_id"] = id;
    // A new item's first refill date is counted from today by its own interval.
    item["next_refill_date"] = nextRefillDate(context, medication->value("refill_interval_days", Json()));
    insertPrescriptionItem(context, item);
  }
}

bool hasRefillDue(const std::string& status, const Json& items, int64_t nowMillis) {
  if (status != "dispensed" && status != "completed") return false;
  for (const Json& item : items) {
    // Missing counters read as 0, and 0 < 0 is false, so such an item is never due.
    if (!(numberOr(item.value("refills_used", Json()), 0) < numberOr(item.value("refills_authorized", Json()), 0)))
      continue;
    const Json& next = item.value("next_refill_date", Json());
    auto at = next.is_string() ? parseInstant(next.get<std::string>()) : std::nullopt;
    // A date equal to now already counts as due; an item without a readable date does not.
    if (at && *at <= nowMillis) return true;
  }
  return false;
}

double lineCost(double unitCost, double quantity) {
  if (unitCost < 0 || quantity < 0) return 0;
  return money::roundMoney(unitCost * quantity);
}

}  // namespace core::prescriptions
