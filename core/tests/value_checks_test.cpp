// Values the core refuses before it writes: points and minutes outside what they can be, and
// rows that leave a required field empty, each refused as INVALID_ARGUMENT with a sentence that
// names the field, and nothing stored.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// Starts each test with one user, one customer and one product in the active store, so that an
// update case is refused for its value and not passed over for lack of a row.
class ValueChecks : public coretest::CoreOnFile {
 protected:
  void SetUp() override {
    // The base must set up first, since the inserts below need its database. The 50 points are the
    // starting balance for the last checks.
    CoreOnFile::SetUp();
    exec("INSERT INTO users (id, username, role, store_id, auto_lock_duration) VALUES ('u1', 'ada', 'admin', ?, 5)",
         Json::array({kStore}));
    exec("INSERT INTO customers (id, first_name, loyalty_points, store_id) VALUES ('c1', 'Ife', 50, ?)",
         Json::array({kStore}));
    exec("INSERT INTO products (id, name, selling_price, store_id) VALUES ('p1', 'aspirin', 100, ?)", Json::array({kStore}));
    ok("setCurrentUser", Json::array({"u1"}));
  }
  // Every row a refused call could have touched.
  Json stored() {
    // Ordered by rowid, so two snapshots of unchanged tables compare equal.
    Json all = Json::object();
    for (const char* table : {"users", "customers", "products", "categories", "loyalty_transactions", "sale_items",
                              "_sync_queue", "audit_logs"})
      all[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    return all;
  }
};

TEST_F(ValueChecks, ImpossibleValuesAndEmptyRequiredFieldsAreRefusedByName) {
  struct Case {
    const char* op;
    Json args;
    const char* sentence;
  };
  // 1e308 is a whole number but far above the upper limit of 2^53, while 2.5 is in range but not
  // whole; -5 and 0.37 split the minutes in the same way. For new rows, a required field that is
  // left out and one given as null get the same sentence. For updates the cases give the field as
  // null, even beside another field that is fine.
  const Case cases[] = {
      {"postSaleLoyalty", Json::array({"c1", true, 1e308, nullptr, "sale-1", nullptr}),
       "The points earned must be a whole number from 0 to 9007199254740992; 1e+308 cannot be posted."},
      {"postSaleLoyalty", Json::array({"c1", true, 2.5, nullptr, "sale-1", nullptr}),
       "The points earned must be a whole number from 0 to 9007199254740992; 2.5 cannot be posted."},
      {"updateUserAutoLockDuration", Json::array({"u1", -5}),
       "The auto-lock time must be a whole number of minutes, 0 (off) or more; -5 cannot be saved."},
      {"updateUserAutoLockDuration", Json::array({"u1", 0.37}),
       "The auto-lock time must be a whole number of minutes, 0 (off) or more; 0.37 cannot be saved."},
      {"createProduct", Json::array({Json::object()}), "The field \"name\" of products must have a value."},
      {"createProduct", Json::array({{{"name", nullptr}, {"selling_price", 10}}}),
       "The field \"name\" of products must have a value."},
      {"insert", Json::array({"customers", {{"phone", "0801"}}}), "The field \"first_name\" of customers must have a value."},
      {"insert", Json::array({"sale_items", {{"sale_id", "s1"}, {"quantity", 1}}}),
       "The field \"product_id\" of sale_items must have a value."},
      {"update", Json::array({"products", "p1", {{"name", nullptr}}}), "The field \"name\" of products must have a value."},
      {"update", Json::array({"customers", "c1", {{"phone", "0802"}, {"first_name", nullptr}}}),
       "The field \"first_name\" of customers must have a value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
    // Taken anew for each case, so a change is blamed on the call that made it.
    Json before = stored();
    Json answer = call(c.op, c.args);
    EXPECT_EQ(answer["code"], "INVALID_ARGUMENT") << answer.dump();
    EXPECT_EQ(answer["error"], c.sentence);
    // Compared inside EXPECT_TRUE, so a failure prints this short sentence and not two copies of
    // eight tables.
    EXPECT_TRUE(stored() == before) << "a refused call changed rows";
  }
  // What the rules allow still goes through.
  ok("updateUserAutoLockDuration", Json::array({"u1", 0}));
  // Zero is the lowest value allowed and must come back as 0, not as the 5 the user started with.
  EXPECT_EQ(ok("getUserAutoLockDuration", Json::array({"u1"})), 0);
  ok("updateUserAutoLockDuration", Json::array({"u1", 30}));
  EXPECT_EQ(ok("getUserAutoLockDuration", Json::array({"u1"})), 30);
  ok("postSaleLoyalty", Json::array({"c1", true, 25, nullptr, "sale-2", nullptr}));
  // The 50 points from SetUp plus the 25 posted.
  EXPECT_EQ(row("customers", "c1")["loyalty_points"], 75);
  // A name is enough for a product; the price may be left out.
  ok("createProduct", Json::array({{{"name", "Ibuprofen"}}}));
  // Null is refused only for required fields, so an optional one can still be emptied.
  ok("update", Json::array({"products", "p1", {{"description", nullptr}}}));
}

}  // namespace
