// Property: whatever sequence of generic writes and partial pushes happens, the queue replayed
// in push order onto an empty copy yields the local rows (sync bookkeeping aside).
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using core::Json;

// Two tables and four ids make only eight possible rows, so the steps of one run keep meeting the
// same row: a second insert of an id, an edit after a deletion, a deletion of a row that was never
// there.
const char* const kTables[] = {"customers", "categories"};
const char* const kIds[] = {"r1", "r2", "r3", "r4"};

class QueueReplay : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    local_folder_ = coretest::freshFolder();
    copy_folder_ = coretest::freshFolder();
    local_ = std::make_unique<core::Core>(core::db::makeBridgeBackend(coretest::bridgeIn(local_folder_)), clock_.environment());
    local_->call("initDatabase", Json::array());
    local_->call("setActiveStoreId", Json::array({"store-1"}));
    // The copy gets the same schema and nothing else.
    core::Core copy(core::db::makeBridgeBackend(coretest::bridgeIn(copy_folder_)), clock_.environment());
    // This core ends with SetUp. From then on the copy is touched only by SQL on its file, so what
    // it holds comes from the queue payloads and not from the core's own write path.
    copy.call("initDatabase", Json::array());
  }
  // The core goes first, so that it no longer uses the database when its folder is deleted.
  void TearDown() override {
    local_.reset();
    std::filesystem::remove_all(local_folder_);
    std::filesystem::remove_all(copy_folder_);
  }

  // Each column is drawn on its own, so the result can be empty, and an update may then carry no
  // fields at all. The id is left to the caller.
  Json randomFields(const std::string& table) {
    Json fields = Json::object();
    std::uniform_int_distribution<int> pick(0, 9);
    if (table == "customers") {
      if (pick(engine_) < 7) fields["first_name"] = "Name" + std::to_string(pick(engine_));
      if (pick(engine_) < 5) fields["phone"] = std::to_string(pick(engine_) * 1111);
      if (pick(engine_) < 5) fields["credit_limit"] = pick(engine_) * 12.5;
      if (pick(engine_) < 3) fields["loyalty_points"] = pick(engine_);
    } else {
      // The spaces around the name are deliberate: if they were changed in the row but not in the
      // payload, or the other way round, the final comparison would differ.
      if (pick(engine_) < 7) fields["name"] = "  Group " + std::to_string(pick(engine_)) + " ";
      // When the column is drawn, two draws in ten give an explicit null, which must reach the
      // copy as a null and not as a column left out.
      if (pick(engine_) < 5) fields["description"] = pick(engine_) < 2 ? Json() : Json("d" + std::to_string(pick(engine_)));
    }
    return fields;
  }

  // Applies the first `count` pending rows to the copy, as the cloud would, and settles them.
  void push(std::size_t count) {
    Json items = local_->call("getPendingSyncItems", Json::array({true}))["result"];
    Json ids = Json::array();
    Json flagged = Json::array();
    // A count of 0 settles nothing, and a count past the end takes every pending row. Rows behind
    // the prefix wait for a later push, so edits can arrive while older ones are already settled.
    for (std::size_t i = 0; i < items.size() && i < count; ++i) {
      const Json& item = items[i];
      applyToCopy(item["table_name"], item["record_id"], item["operation"], Json::parse(item["payload"].get<std::string>()));
      ids.push_back(item["id"]);
      flagged.push_back({{"table_name", item["table_name"]}, {"record_id", item["record_id"]}});
    }
    Json answer = local_->call("markSynced", Json::array({ids, flagged}));
    // A fatal assertion leaves only this helper; the test that called it carries on with its next
    // step.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  void applyToCopy(const std::string& table, const std::string& id, const std::string& operation, const Json& payload) {
    Json values = Json::array();
    std::string sql;
    if (operation == "INSERT") {
      std::string columns, marks;
      for (auto it = payload.begin(); it != payload.end(); ++it) {
        columns += (columns.empty() ? "\"" : ", \"") + it.key() + "\"";
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(it.value());
      }
      // REPLACE matters when an id was removed here and inserted again: the copy may still hold
      // the old row, and columns the payload lacks must fall back to their defaults instead of
      // keeping old values.
      sql = "INSERT OR REPLACE INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
    } else {
      Json changes = payload;
      // The id picks the row in the WHERE clause. At least one other column has to remain for an
      // UPDATE, since an empty SET list is not valid SQL.
      changes.erase("id");
      // A deletion only flags the row, so the copy keeps it, and the final check looks for that
      // flag.
      if (operation == "DELETE") changes["_deleted"] = 1;
      std::string sets;
      for (auto it = changes.begin(); it != changes.end(); ++it) {
        sets += (sets.empty() ? "\"" : ", \"") + it.key() + "\" = ?";
        values.push_back(it.value());
      }
      // Bound last, because the id's placeholder follows those of the SET list.
      values.push_back(id);
      sql = "UPDATE " + table + " SET " + sets + " WHERE id = ?";
    }
    coretest::sqlOnFile(copy_folder_ / "tavimor.db", sql, values);
  }

  // Works on its own copy of the row. The two sync columns are dropped because nothing settles
  // rows in the copy.
  static Json comparable(Json row) {
    for (const char* column : {"_synced", "_synced_at"}) row.erase(column);
    // The cloud stamps its own time on a deletion; the payload carries only the id.
    if (row.value("_deleted", Json(0)) == 1) row.erase("updated_at");
    return row;
  }

  // Seeded by the test parameter, so a failing seed repeats the same steps with the same standard
  // library.
  std::mt19937 engine_{GetParam()};
  coretest::ManualClock clock_;
  std::filesystem::path local_folder_, copy_folder_;
  std::unique_ptr<core::Core> local_;
};

// Of 100 rolls, 30 insert, 35 update, 10 soft-delete, 8 remove and 17 push up to six rows. Pushes
// in between make later writes meet both settled and pending queue rows.
TEST_P(QueueReplay, TheReplayedQueueYieldsTheLocalRows) {
  std::uniform_int_distribution<int> op(0, 99), which(0, 3), table_pick(0, 1), prefix(0, 6);
  for (int step = 0; step < 80; ++step) {
    clock_.advance(op(engine_) < 50 ? 0 : 1000);  // equal times are common within one sale
    std::string table = kTables[table_pick(engine_)];
    std::string id = kIds[which(engine_)];
    int roll = op(engine_);
    Json answer;
    if (roll < 30) {
      Json fields = randomFields(table);
      fields["id"] = id;
      if (table == "customers" && !fields.contains("first_name")) fields["first_name"] = "Required";
      if (table == "categories" && !fields.contains("name")) fields["name"] = "Required";
      answer = local_->call("insert", Json::array({table, fields}));  // may fail on a taken id
    } else if (roll < 65) {
      answer = local_->call("update", Json::array({table, id, randomFields(table)}));
    } else if (roll < 75) {
      answer = local_->call("softDelete", Json::array({table, id}));
    } else if (roll < 83) {
      answer = local_->call("remove", Json::array({table, id}));
    } else {
      push(static_cast<std::size_t>(prefix(engine_)));
    }
    // A push leaves the answer null, which contains no "error". A write may fail in the database,
    // but then it must leave the row and the queue in agreement, which the comparison at the end
    // would show.
    if (answer.contains("error")) ASSERT_EQ(answer["code"], "DATABASE_ERROR") << answer.dump();
  }
  // Drains what is still pending; without it the copy would lack the latest writes.
  push(SIZE_MAX);

  for (const char* table : kTables) {
    std::string all = std::string("SELECT * FROM ") + table + " ORDER BY id";
    Json local = coretest::sqlOnFile(local_folder_ / "tavimor.db", all);
    Json copy = coretest::sqlOnFile(copy_folder_ / "tavimor.db", all);
    std::map<std::string, Json> copied;
    for (const Json& row : copy) copied[row["id"]] = row;
    for (const Json& row : local) {
      // Checked before the lookup below, because operator[] would add an empty entry for a missing
      // id.
      ASSERT_TRUE(copied.count(row["id"])) << table << " " << row.dump();
      EXPECT_EQ(comparable(copied[row["id"]]), comparable(row)) << table;
      // Matched rows are taken out, so what remains afterwards exists in the copy alone.
      copied.erase(row["id"]);
    }
    // Rows removed here may live on in the copy only as deletions.
    for (const auto& [id, row] : copied) EXPECT_EQ(row["_deleted"], 1) << table << " " << id;
  }
}

// The end of the range is excluded, so the seeds are 1 to 24.
INSTANTIATE_TEST_SUITE_P(Seeds, QueueReplay, ::testing::Range(1u, 25u));

}  // namespace
