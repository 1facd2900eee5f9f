// Prescriptions: the status steps of the verification queue, the refill the till counts and
// the undo a full return makes, the edit of a record and its medications as one operation,
// and the reads of many prescriptions' items.
#include "prescriptions/prescriptions.h"
#include "test_support.h"
#include "util/calendar.h"
#include "util/time.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// Rows written here by plain SQL use this id, and the edit test expects the core to stamp the same
// one on an item it adds, so it has to be the store the fixture's core works in.
constexpr const char* kStore = "store-main";

class PrescriptionsTest : public coretest::CoreOnFile {
 protected:
  // The base set-up has to run first, because signing in is itself a call to the core that it
  // prepares.
  void SetUp() override {
    CoreOnFile::SetUp();
    ok("setCurrentUser", Json::array({"pharmacist-1"}));
  }

  // Returns the new record's id. Tests that need a prescription already handed over pass
  // "completed" instead of walking it through the queue.
  std::string create(const Json& items, const std::string& status = "pending") {
    Json record{{"prescription_number", "RX-2026-417"}, {"patient_name", "Ada Obi"}, {"patient_phone", "0800"},
                {"doctor_name", "Dr Eze"},               {"doctor_license", "L-1"},   {"status", status},
                {"priority", "normal"},                  {"total_cost", 10}};
    return ok("createPrescription", Json::array({record, items}));
  }
  // By default an item has no refills and no next date. Its interval is 0, which the refill test
  // relies on to reach the 30-day fallback.
  static Json item(const std::string& name, int authorized = 0, int used = 0, const Json& next = nullptr,
                   const Json& strength = "500mg", const Json& dosage = "1 daily") {
    return Json{{"product_name", name},          {"strength", strength},    {"dosage", dosage},
                {"quantity", 10},                {"cost", 5},               {"unit_cost", 0.5},
                {"refills_authorized", authorized}, {"refills_used", used}, {"refill_interval_days", 0},
                {"next_refill_date", next}};
  }
  Json items(const std::string& id) { return ok("getPrescriptionItems", Json::array({id})); }
  // This reads the stored row itself, not the answer of a prescription call, so tests can look at
  // columns such as dispensed_at directly.
  Json record(const std::string& id) { return row("prescriptions", id); }
};

TEST_F(PrescriptionsTest, APrescriptionThroughEveryStatusARefillAndItsUndo) {
  std::string id = create(Json::array({item("Amoxicillin", 2)}));
  EXPECT_EQ(record(id)["status"], "pending");
  // "ready" appears twice to show that a prescription can come back from "on_hold". None of these
  // steps hands anything over, so dispensed_at has to stay empty after each one.
  for (const char* status : {"in_progress", "ready", "on_hold", "ready"}) {
    ok("updatePrescriptionStatus", Json::array({id, status}));
    EXPECT_EQ(record(id)["status"], status);
    EXPECT_TRUE(record(id)["dispensed_at"].is_null());
  }
  // The till sells it: a first dispense.
  ok("updatePrescriptionStatus", Json::array({id, "completed"}));
  // An exact match is possible because the test's clock moves only when it is advanced.
  EXPECT_EQ(record(id)["dispensed_at"], core::isoFromMillis(*clock_.now));

  // One day in milliseconds. Without the step, the refill's dispensed_at would equal the first one
  // and the check below could not tell whether it had been written again.
  clock_.advance(86'400'000);
  ok("dispensePrescriptionRefill", Json::array({id}));
  Json refilled = items(id)[0];
  EXPECT_EQ(refilled["refills_used"], 1);
  // The item's interval is 0, so the next date falls back to 30 days, counted from the moment of
  // the refill in local calendar days.
  EXPECT_EQ(refilled["next_refill_date"], core::isoFromMillis(core::addLocalDays(*clock_.now, 30)));
  EXPECT_EQ(record(id)["status"], "completed");
  EXPECT_EQ(record(id)["dispensed_at"], core::isoFromMillis(*clock_.now));

  // The refill sale comes back whole: the refill is taken back, the dispense stands.
  ok("revertPrescriptionDispense", Json::array({id, true}));
  // The count goes from 1 back to 0, but the next date set by the refill is left where it was.
  EXPECT_EQ(items(id)[0]["refills_used"], 0);
  EXPECT_EQ(items(id)[0]["next_refill_date"], refilled["next_refill_date"]);
  EXPECT_EQ(record(id)["status"], "completed");
  // Then the first sale comes back whole: ready again.
  ok("revertPrescriptionDispense", Json::array({id, false}));
  // No refill is counted any more, so undoing with false reverses the first dispense itself: the
  // status goes back to "ready" and dispensed_at is cleared.
  EXPECT_EQ(record(id)["status"], "ready");
  EXPECT_TRUE(record(id)["dispensed_at"].is_null());

  // A dispensed prescription can still be cancelled.
  for (const char* status : {"dispensed", "cancelled"}) ok("updatePrescriptionStatus", Json::array({id, status}));
  EXPECT_EQ(record(id)["status"], "cancelled");
}

TEST_F(PrescriptionsTest, ARefillCountsEveryItemWithRefillsLeftOnly) {
  // "Left" has used 1 of 2 and "Done" 1 of 1, so a single refill call meets both an item it must
  // count and one it must pass over.
  std::string id = create(Json::array({item("Left", 2, 1), item("Done", 1, 1)}), "completed");
  ok("dispensePrescriptionRefill", Json::array({id}));
  Json after = items(id);
  EXPECT_EQ(after[0]["refills_used"], 2);
  EXPECT_FALSE(after[0]["next_refill_date"].is_null());
  // A used-up item keeps its count at 1 and gets no next date, so the call never takes
  // refills_used above what was authorized.
  EXPECT_EQ(after[1]["refills_used"], 1);
  EXPECT_TRUE(after[1]["next_refill_date"].is_null());
  EXPECT_EQ(record(id)["status"], "completed");
}

TEST_F(PrescriptionsTest, AFullReturnOfARefillTakesBackOneOnEachUsedItem) {
  // The used counts are 2, 1 and 0, so one undo should leave 1, 0 and 0: each used item loses
  // exactly one, and an unused item does not drop below zero.
  std::string id = create(Json::array({item("A", 3, 2), item("B", 3, 1), item("C", 3, 0)}), "completed");
  ok("revertPrescriptionDispense", Json::array({id, true}));
  Json after = items(id);
  EXPECT_EQ(after[0]["refills_used"], 1);
  EXPECT_EQ(after[1]["refills_used"], 0);
  EXPECT_EQ(after[2]["refills_used"], 0);
  EXPECT_EQ(record(id)["status"], "completed");
  // A first-dispense return flag with refills already used still takes back refills.
  ok("revertPrescriptionDispense", Json::array({id, false}));
  // Item A still had one refill used, so the false flag does not reach the first dispense: A goes
  // from 1 to 0 and the status stays "completed". Only an undo that finds no refills used makes
  // the prescription ready again, as the test of every status shows.
  EXPECT_EQ(items(id)[0]["refills_used"], 0);
  EXPECT_EQ(record(id)["status"], "completed");
}

TEST(PrescriptionRules, RefillDueNeedsADispensedStatusRefillsLeftAndADateThatHasCome) {
  // The rule takes the current time as an argument, so a fixed instant with dates one day either
  // side of it gives the same answer on any day the test runs.
  const int64_t now = 1797405940123;
  std::string yesterday = core::isoFromMillis(now - 86'400'000);
  std::string tomorrow = core::isoFromMillis(now + 86'400'000);
  // Builds a list holding one item, since the rule takes a list. The last case below picks the
  // item out again with [0] to put two in one list.
  auto one = [](int authorized, int used, const Json& next) {
    return Json::array({{{"refills_authorized", authorized}, {"refills_used", used}, {"next_refill_date", next}}});
  };
  struct Case {
    const char* name;
    std::string status;
    Json items;
    bool due;
  };
  // The second row is the one that is due: one refill left and a date that has passed. The rows
  // expecting false each spoil one of its conditions, and the last row shows that one due item is
  // enough beside a used-up one.
  const std::vector<Case> cases = {
      {"all refills used", "completed", one(2, 2, yesterday), false},
      {"one left, date passed", "completed", one(2, 1, yesterday), true},
      {"one left, dispensed", "dispensed", one(2, 1, yesterday), true},
      {"one left, date to come", "completed", one(2, 1, tomorrow), false},
      {"one left, no date", "completed", one(2, 1, nullptr), false},
      {"not yet dispensed", "ready", one(2, 1, yesterday), false},
      {"any item will do", "completed", Json::array({one(1, 1, yesterday)[0], one(3, 0, yesterday)[0]}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(core::prescriptions::hasRefillDue(c.status, c.items, now), c.due) << c.name;
}

TEST(PrescriptionRules, LineCostIsRoundedAndNeverNegative) {
  struct Case {
    double unit, quantity, cost;
  };
  // A negative price or quantity costs 0. The rounding follows the stored binary value: 1.005 is
  // held slightly below its written figure and gives 1, while 0.335 * 3 comes out slightly above
  // 1.005 and gives 1.01.
  const Case cases[] = {{-5, 3, 0}, {2.5, -1, 0}, {1.005, 1, 1}, {0.335, 3, 1.01}, {12.5, 4, 50}};
  for (const auto& c : cases) EXPECT_EQ(core::prescriptions::lineCost(c.unit, c.quantity), c.cost) << c.unit;
}

TEST_F(PrescriptionsTest, ThePagesRefillMarkAndLineCostAnswerThroughTheCallSurface) {
  // The core's clock decides what "now" is for the mark.
  std::string yesterday = core::isoFromMillis(1797405940123 - 86'400'000);
  // These dates have to lie on either side of the fixture's clock, because here the current time
  // is not passed in. If that clock's starting time changes, both must move with it.
  std::string tomorrow = core::isoFromMillis(1797405940123 + 86'400'000);
  auto one = [](int authorized, int used, const Json& next) {
    return Json::array({{{"refills_authorized", authorized}, {"refills_used", used}, {"next_refill_date", next}}});
  };
  struct Case {
    const char* op;
    Json args;
    Json want;  // the result, or the error code as {"code": ...}
  };
  // A null status with no items is simply not due, but a count given as text or an entry that is
  // not an object is refused. lineCost likewise refuses the text "12" and a missing second
  // argument instead of reading them as numbers.
  const Case cases[] = {
      {"hasRefillDue", Json::array({"completed", one(2, 1, yesterday)}), true},
      {"hasRefillDue", Json::array({"completed", one(2, 1, tomorrow)}), false},
      {"hasRefillDue", Json::array({"completed", one(2, 2, yesterday)}), false},
      {"hasRefillDue", Json::array({"pending", one(2, 1, yesterday)}), false},
      {"hasRefillDue", Json::array({nullptr, Json::array()}), false},
      {"hasRefillDue", Json::array({"completed", Json::array({{{"refills_used", "one"}}})}), {{"code", "INVALID_ARGUMENT"}}},
      {"hasRefillDue", Json::array({"completed", Json::array({"item"})}), {{"code", "INVALID_ARGUMENT"}}},
      {"lineCost", Json::array({0.335, 3}), 1.01},
      {"lineCost", Json::array({-5, 3}), 0},
      {"lineCost", Json::array({12.5, 4}), 50},
      {"lineCost", Json::array({"12", 4}), {{"code", "INVALID_ARGUMENT"}}},
      {"lineCost", Json::array({12}), {{"code", "INVALID_ARGUMENT"}}},
  };
  for (const auto& c : cases) {
    Json answer = call(c.op, c.args);
    // No expected result here is an object, so an object can stand for a refusal. In the other
    // branch an unexpected refusal has no "result", reads as null and fails the comparison with
    // its full answer printed.
    if (c.want.is_object()) {
      EXPECT_EQ(answer.value("code", ""), c.want["code"]) << c.op << " " << c.args.dump() << " " << answer.dump();
    } else {
      EXPECT_EQ(answer.value("result", Json()), c.want) << c.op << " " << c.args.dump() << " " << answer.dump();
    }
  }
}

TEST_F(PrescriptionsTest, ItemsOfManyPrescriptionsAreReadFourHundredIdsAtATime) {
  std::vector<std::string> ids;
  // One id more than a group holds, so the split must produce a second group with only the last id
  // in it.
  for (int n = 0; n < 401; ++n) ids.push_back("rx-" + std::to_string(n));
  auto groups = core::prescriptions::idGroups(ids);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 400u);
  EXPECT_EQ(groups[1], std::vector<std::string>{"rx-400"});
  EXPECT_TRUE(core::prescriptions::idGroups({}).empty());

  // The recursion runs from 0 to 400, which makes 401 prescriptions with the same ids as the list
  // above. Each then gets one item.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
       "INSERT INTO prescriptions (id, store_id, created_at) SELECT 'rx-' || i, ?, '2026-12-01T00:00:00.000Z' FROM n",
       Json::array({kStore}));
  exec("INSERT INTO prescription_items (id, prescription_id, product_name, store_id) "
       "SELECT 'item-' || id, id, 'X', store_id FROM prescriptions");
  // Marking one item deleted shows that the grouped read leaves such rows out.
  exec("UPDATE prescription_items SET _deleted = 1 WHERE id = 'item-rx-7'");
  Json all = ok("getPrescriptionItemsFor", Json::array({ids}));
  // 401 items less the deleted one. The match with the group size is chance: reading only the
  // first group would return 399, because the deleted item belongs to it.
  EXPECT_EQ(all.size(), 400u);
  EXPECT_EQ(ok("getPrescriptionItemsFor", Json::array({Json::array()})), Json::array());
  // Losing its only item does not take a prescription off the list, so all 401 are still there.
  EXPECT_EQ(ok("getActivePrescriptions", Json::array()).size(), 401u);
}

TEST_F(PrescriptionsTest, ListAndByIdReadLiveRowsNewestFirst) {
  std::string older = create(Json::array({item("A")}));
  // A second passes between the records so that their creation times differ; with equal times,
  // newest first would say nothing about their order.
  clock_.advance(1000);
  std::string newer = create(Json::array({item("B")}));
  ok("softDelete", Json::array({"prescriptions", older}));
  clock_.advance(1000);
  std::string third = create(Json::array({item("C")}));
  Json list = ok("getActivePrescriptions", Json::array());
  // The deleted record is missing from the list, and asking for it by id gives null rather than an
  // error.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], third);
  EXPECT_EQ(list[1]["id"], newer);
  EXPECT_TRUE(ok("getPrescriptionById", Json::array({older})).is_null());
  EXPECT_EQ(ok("getPrescriptionById", Json::array({newer}))["patient_name"], "Ada Obi");
}

TEST_F(PrescriptionsTest, AnEditMatchesItemsByProductStrengthAndDosage) {
  // The two twins agree in name, strength and dosage and differ only in refills and date, so the
  // form's single twin line could belong to either. "Other" has neither strength nor dosage and
  // gets no form line.
  std::string id = create(Json::array({item("Twin", 2, 1, "2027-01-01T00:00:00.000Z"), item("Twin", 5, 3),
                                       item("Other", 1, 0, nullptr, nullptr, nullptr)}));
  Json before = items(id);
  // Insurance is left out on purpose, and so are status and prescription number. The edit clears
  // the first but must keep the other two, which are not the form's to change.
  Json fields{{"patient_name", "Ada N. Obi"}, {"patient_phone", "0801"}, {"doctor_name", "Dr Eze"},
              {"doctor_license", "L-1"},     {"priority", "urgent"}};
  // Quantity and authorized refills differ from what is stored, yet the line still matches,
  // because neither is part of the key.
  Json twin = item("Twin", 4);
  twin["quantity"] = 20;
  Json fresh = item("New", 1);
  // A new item with refills gets its first date from its own interval: 7 days from the clock, not
  // the 30 used when the interval is 0.
  fresh["refill_interval_days"] = 7;
  ok("savePrescriptionEdit", Json::array({id, fields, Json::array({twin, fresh})}));

  Json stored = record(id);
  EXPECT_EQ(stored["patient_name"], "Ada N. Obi");
  EXPECT_EQ(stored["priority"], "urgent");
  EXPECT_TRUE(stored["insurance"].is_null());  // left off: cleared
  EXPECT_EQ(stored["status"], "pending");
  EXPECT_EQ(stored["prescription_number"], "RX-2026-417");
  Json after = items(id);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["id"], before[0]["id"]);  // the first stored twin takes the one form line
  EXPECT_EQ(after[0]["quantity"], 20);
  EXPECT_EQ(after[0]["refills_authorized"], 4);
  EXPECT_EQ(after[0]["refills_used"], 1);  // the refill counters and schedule stay
  EXPECT_EQ(after[0]["next_refill_date"], "2027-01-01T00:00:00.000Z");
  EXPECT_EQ(after[1]["product_name"], "New");
  EXPECT_EQ(after[1]["next_refill_date"], core::isoFromMillis(core::addLocalDays(*clock_.now, 7)));
  EXPECT_EQ(after[1]["store_id"], kStore);
  // The second twin and "Other" found no form line. They are marked deleted, not removed, so their
  // rows can still be read here.
  EXPECT_EQ(row("prescription_items", before[1]["id"])["_deleted"], 1);
  EXPECT_EQ(row("prescription_items", before[2]["id"])["_deleted"], 1);
}

TEST_F(PrescriptionsTest, AnEditThatFailsHalfWayLeavesRecordAndItemsAsTheyWere) {
  std::string id = create(Json::array({item("Keep", 2), item("Drop", 1)}));
  Json recordBefore = record(id);
  // Taken from the table itself in writing order, so that a changed value, a deletion mark or an
  // extra row would each break the comparison below.
  Json itemsBefore = rows("SELECT * FROM prescription_items ORDER BY rowid");
  // The disk refuses the last write of the edit, after the record, the update and the deletion.
  exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON prescription_items WHEN NEW.product_name = 'Boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The edit changes "Keep", drops "Drop" by leaving it out and adds "Boom", which the trigger
  // refuses. Everything before that insert must be undone with it.
  Json keep = item("Keep", 9);
  Json answer = call("savePrescriptionEdit", Json::array({id, {{"patient_name", "Changed"}}, Json::array({keep, item("Boom")})}));
  ASSERT_TRUE(answer.contains("error")) << answer.dump();
  EXPECT_EQ(record(id), recordBefore);
  EXPECT_EQ(rows("SELECT * FROM prescription_items ORDER BY rowid"), itemsBefore);
  // The queue entries have to be rolled back along with the rows, or a change that never happened
  // would remain queued. Only updates are counted, because creating the prescription queued
  // entries of its own.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue WHERE table_name LIKE 'prescription%' AND operation = 'UPDATE'")[0]["n"], 0);
}

TEST_F(PrescriptionsTest, EditsAndItemWritesRefuseWhatTheyCannotKeep) {
  std::string id = create(Json::array({item("Keep")}));
  struct Case {
    const char* op;
    Json args;
    const char* code;
  };
  // In order: an unknown prescription, an item without a product name, an age given as text, a new
  // item without a prescription, and a quantity given as text. The last names an item that was
  // never created and still gets INVALID_ARGUMENT, so the type is checked whether or not the row
  // exists.
  const Case cases[] = {
      {"savePrescriptionEdit", Json::array({"rx-missing", Json::object(), Json::array({item("A")})}), "NOT_FOUND"},
      {"savePrescriptionEdit", Json::array({id, Json::object(), Json::array({{{"strength", "5mg"}}})}), "INVALID_ARGUMENT"},
      {"savePrescriptionEdit", Json::array({id, {{"patient_age", "old"}}, Json::array()}), "INVALID_ARGUMENT"},
      {"insertPrescriptionItem", Json::array({{{"product_name", "A"}}}), "INVALID_ARGUMENT"},
      {"updatePrescriptionItem", Json::array({"x", {{"quantity", "ten"}}}), "INVALID_ARGUMENT"},
  };
  for (const auto& c : cases) {
    Json answer = call(c.op, c.args);
    EXPECT_EQ(answer.value("code", ""), c.code) << c.op << " " << answer.dump();
  }
  // Two of the refused edits would have replaced or emptied the item list of this prescription, so
  // one remaining item and the old patient name show that nothing was written before the refusal.
  EXPECT_EQ(items(id).size(), 1u);
  EXPECT_EQ(record(id)["patient_name"], "Ada Obi");
}

TEST_F(PrescriptionsTest, ItemWritesKeepRefillCountersOutOfReach) {
  std::string id = create(Json::array({item("Keep", 3, 2)}));
  std::string itemId = items(id)[0]["id"];
  // The attempt to reset refills_used is ignored, not refused: the dosage in the same call is
  // stored while the count stays at 2.
  ok("updatePrescriptionItem", Json::array({itemId, {{"dosage", "2 daily"}, {"refills_used", 0}}}));
  EXPECT_EQ(items(id)[0]["dosage"], "2 daily");
  EXPECT_EQ(items(id)[0]["refills_used"], 2);
  // An insert, unlike an edit of a stored item, may bring its own next refill date, and it is kept
  // as given.
  std::string added = ok("insertPrescriptionItem", Json::array({{{"prescription_id", id}, {"product_name", "Extra"},
                                                                  {"next_refill_date", "2027-01-01T00:00:00.000Z"}}}));
  EXPECT_EQ(row("prescription_items", added)["next_refill_date"], "2027-01-01T00:00:00.000Z");
  ok("deletePrescriptionItem", Json::array({added}));
  EXPECT_EQ(items(id).size(), 1u);
}

}  // namespace
