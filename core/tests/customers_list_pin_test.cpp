// The customer list's whole answer, byte for byte, on a small store: every column of the row
// in table order with the three figures after it, whatever each cell holds (long and short
// text, accents, numbers stored as text, whole and fractional reals, nulls), read through the
// kept totals and summed from the sales when no store is active.
#include "customers_fixture.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using customertest::CustomersTest;
using customertest::Sale;

TEST_F(CustomersTest, TheListAnswersEveryColumnByteForByte) {
  exec("INSERT INTO customers (id, first_name, last_name, email, phone, address, date_of_birth, gender, allergies, "
       "medical_conditions, credit_limit, outstanding_balance, loyalty_points, notes, is_active, created_at, updated_at, "
       "store_id, _version) VALUES "
       "('c-1', 'Zoë', 'Okonkwo-Adeyemi', 'zoe.okonkwo@example.test', '+2348012345678', '12 Marina Road, Lagos Island', "
       "'1990-02-28', 'female', 'penicillin, sulfonamides', NULL, 50000, 1234.5, 120, 'prefers \"brand\" names\n2nd line', "
       "1, '2026-01-01T00:00:00.000Z', '2026-06-01 10:00:00', ?1, 3), "
       "('c-2', 'Al', NULL, '', NULL, NULL, NULL, NULL, NULL, 'asthma', '2500', 0.1, 0, NULL, 0, NULL, NULL, ?1, 1), "
       "('c-3', 'Ëmeka', 'B', NULL, '0800', NULL, NULL, 'male', NULL, NULL, NULL, -0.0, 7.25, '', 1, "
       "'2026-03-01T00:00:00.000Z', NULL, ?1, 2)",
       Json::array({customertest::kStore}));
  customer("c-gone", 0, 0, "Aaron");
  exec("UPDATE customers SET _deleted = 1 WHERE id = 'c-gone'");
  sale({.id = "s1", .customer = "c-1", .total = 1000.75, .paid = 1000.75, .createdAt = "2026-12-01T10:00:00.000Z"});
  refund("r1", "s1", 100.25);
  sale({.id = "s2", .customer = "c-1", .total = 200, .paid = 200, .createdAt = "2026-12-03T10:00:00.000Z",
        .transactionDate = "2026-12-03 11:00:00"});
  sale({.id = "s3", .customer = "c-2", .total = 300, .paid = 300});
  refund("r2", "s3", 300);

  const std::string expected =
      R"([{"id":"c-2","first_name":"Al","last_name":null,"email":"","phone":null,"address":null,"date_of_birth":null,)"
      R"("gender":null,"allergies":null,"medical_conditions":"asthma","credit_limit":2500.0,"outstanding_balance":0.1,)"
      R"("loyalty_points":0,"notes":null,"is_active":0,"created_at":null,"updated_at":null,"deleted_at":null,)"
      R"("_version":1,"_synced":0,"_synced_at":null,"_deleted":0,"store_id":"store-main","total_spent":0.0,)"
      R"("last_visit":"2026-12-01T10:00:00.000Z","visit_count":1},)"
      R"({"id":"c-1","first_name":"Zoë","last_name":"Okonkwo-Adeyemi","email":"zoe.okonkwo@example.test",)"
      R"("phone":"+2348012345678","address":"12 Marina Road, Lagos Island","date_of_birth":"1990-02-28",)"
      R"("gender":"female","allergies":"penicillin, sulfonamides","medical_conditions":null,"credit_limit":50000.0,)"
      R"("outstanding_balance":1234.5,"loyalty_points":120,"notes":"prefers \"brand\" names\n2nd line","is_active":1,)"
      R"("created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-06-01 10:00:00","deleted_at":null,"_version":3,)"
      R"("_synced":0,"_synced_at":null,"_deleted":0,"store_id":"store-main","total_spent":1100.5,)"
      R"("last_visit":"2026-12-03 11:00:00","visit_count":2},)"
      R"({"id":"c-3","first_name":"Ëmeka","last_name":"B","email":null,"phone":"0800","address":null,)"
      R"("date_of_birth":null,"gender":"male","allergies":null,"medical_conditions":null,"credit_limit":null,)"
      R"("outstanding_balance":0.0,"loyalty_points":7.25,"notes":"","is_active":1,"created_at":"2026-03-01T00:00:00.000Z",)"
      R"("updated_at":null,"deleted_at":null,"_version":2,"_synced":0,"_synced_at":null,"_deleted":0,)"
      R"("store_id":"store-main","total_spent":0,"last_visit":null,"visit_count":0}])";
  EXPECT_EQ(ok("getCustomers", Json::array()).dump(), expected);
  ok("setActiveStoreId", Json::array({nullptr}));
  EXPECT_EQ(ok("getCustomers", Json::array()).dump(), expected);
}

// Equal first names come out in the order the rows sit in the table (rowid), which differs
// here from both their ids and the order they were written; case, accents and digits order
// by byte. Read through the kept totals, summed from the sales, and across stores.
TEST_F(CustomersTest, EqualFirstNamesComeOutInTableOrder) {
  exec("INSERT INTO stores (id, name) VALUES ('store-other', 'Other')");
  exec("INSERT INTO customers (rowid, id, first_name, last_name, store_id) VALUES "
       "(30, 't-a', 'Ada', 'one', ?1), (10, 't-b', 'Ada', 'two', ?1), (50, 't-c', 'ada', NULL, ?1), "
       "(20, 't-d', 'Ada', 'three', 'store-other'), (5, 't-e', 'Ada', 'four', ?1), (45, 't-f', 'Adá', NULL, ?1), "
       "(40, 't-g', '10', NULL, ?1), (35, 't-h', '9', NULL, ?1), (25, 't-i', 'Ada', 'five', ?1), "
       "(15, 't-j', '10', NULL, 'store-other'), (60, 't-k', 'Ada', 'gone', ?1)",
       Json::array({customertest::kStore}));
  exec("UPDATE customers SET _deleted = 1 WHERE id = 't-k'");
  // A row written again keeps its place; one deleted and written anew takes a new rowid.
  exec("UPDATE customers SET last_name = 'one again' WHERE id = 't-a'");
  exec("DELETE FROM customers WHERE id = 't-b'");
  exec("INSERT INTO customers (id, first_name, last_name, store_id) VALUES ('t-b', 'Ada', 'two again', ?1)",
       Json::array({customertest::kStore}));
  sale({.id = "s1", .customer = "t-e", .total = 10, .paid = 10});
  sale({.id = "s2", .customer = "t-b", .total = 20, .paid = 20});
  sale({.id = "s3", .customer = "t-d", .total = 30, .paid = 30, .store = "store-other"});

  auto order = [](const Json& list) {
    std::string ids;
    for (const Json& row : list) ids += row["id"].get<std::string>() + "=" + row["total_spent"].dump() + " ";
    return ids;
  };
  const std::string inStore = "t-g=0 t-h=0 t-e=10.0 t-i=0 t-a=0 t-b=20.0 t-f=0 t-c=0 ";
  EXPECT_EQ(order(ok("getCustomers", Json::array())), inStore);
  ok("setActiveStoreId", Json::array({nullptr}));
  EXPECT_EQ(order(ok("getCustomers", Json::array())), "t-j=0 t-g=0 t-h=0 t-e=10.0 t-d=30.0 t-i=0 t-a=0 t-b=20.0 t-f=0 t-c=0 ");
}

}  // namespace
