// Values typed once for binding must store what the same values sent as JSON store, on both
// back ends and through a connection that only knows JSON values, and be refused alike.
#include "db/database.h"
#include "test_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using core::Json;
using coretest::BackendKind;

// A wrapper as a test or a fault injector writes one: it passes JSON values on and leaves typed
// values to the fallback.
class JsonOnlyConnection : public core::db::Connection {
 public:
  explicit JsonOnlyConnection(std::unique_ptr<core::db::Connection> inner) : inner_(std::move(inner)) {}
  // The count goes up before the statement is forwarded, so one that the inner connection refuses
  // is counted too.
  core::db::ExecResult execute(const std::string& sql, const Json& values) override {
    ++executed;
    return inner_->execute(sql, values);
  }
  Json select(const std::string& sql, const Json& values) override { return inner_->select(sql, values); }
  int executed = 0;

 private:
  std::unique_ptr<core::db::Connection> inner_;
};

struct Home {
  BackendKind kind;
  bool wrapped;
};
// GoogleTest finds this by its name and argument type and prints a failing parameter in words
// instead of raw bytes.
void PrintTo(const Home& home, std::ostream* out) {
  *out << coretest::backendName(home.kind) << (home.wrapped ? " through a JSON-only wrapper" : "");
}

class TypedValues : public ::testing::TestWithParam<Home> {
 protected:
  void SetUp() override {
    // Only the bridge gets a folder; for the image folder_ stays empty, which is how TearDown
    // knows there is nothing to delete.
    if (GetParam().kind == BackendKind::Bridge) folder_ = coretest::freshFolder();
    backend_ = coretest::makeBackend(GetParam().kind, folder_);
    connection_ = backend_->acquire();
    if (GetParam().wrapped) {
      auto wrapper = std::make_unique<JsonOnlyConnection>(std::move(connection_));
      // The raw pointer is taken before the move, because connection_ knows only the base type and
      // the count could not be read through it.
      wrapper_ = wrapper.get();
      connection_ = std::move(wrapper);
    }
    db_ = std::make_unique<core::db::Database>(*connection_);
    // The declared types of n, r and x make SQLite convert what is stored, each in its own way,
    // while v has no type and keeps the value as bound. With a wrapper this statement is the first
    // one counted.
    db_->execute("CREATE TABLE t (k INTEGER PRIMARY KEY, n INTEGER, r REAL, x TEXT, v)");
  }
  void TearDown() override {
    // Torn down in the reverse order of use: db_ refers to the connection, which came from the
    // back end, and the folder goes last, once nothing is left that uses its files.
    db_.reset();
    connection_.reset();
    backend_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::unique_ptr<core::db::Backend> backend_;
  std::unique_ptr<core::db::Connection> connection_;
  JsonOnlyConnection* wrapper_ = nullptr;
  std::unique_ptr<core::db::Database> db_;
};

TEST_P(TypedValues, StoreWhatTheirJsonValuesStore) {
  const Json values[] = {nullptr, "", "text", "say \"hi\"", "Zoë 日本", 0, -7, 42u, 9007199254740992LL,
                         -9007199254740992LL, 2.5, 1e21, -0.0, true, false, Json::array({1, "a"}),
                         Json{{"b", 2.0}, {"a", nullptr}}};
  // The repeated ?2 puts one bound value into four columns, so a single insert shows it under each
  // column type.
  const std::string insert = "INSERT INTO t (k, n, r, x, v) VALUES (?, ?2, ?2, ?2, ?2)";
  // typeof and quote together tell apart values that would compare equal as JSON numbers, such as
  // 1 and 1.0.
  const std::string read =
      "SELECT typeof(n) AS tn, quote(n) AS n, typeof(r) AS tr, quote(r) AS r, typeof(x) AS tx, quote(x) AS x, "
      "typeof(v) AS tv, quote(v) AS v FROM t WHERE k = ?";
  int key = 0;
  for (const Json& value : values) {
    SCOPED_TRACE(value.dump());
    // Each value takes two keys, 1 and 2 for the first, 3 and 4 for the second. The 17 values make
    // 34 inserts, and with SetUp's CREATE TABLE a wrapper has counted 35.
    const int asJson = ++key, typed = ++key;
    db_->execute(insert, Json::array({asJson, value}));
    // Adding to the end of a deque leaves references to its earlier strings valid, which a vector
    // would not promise when the second value is bound.
    std::deque<std::string> texts;
    const sqlbridge::BoundValue bound[] = {core::db::boundValue(Json(typed), texts), core::db::boundValue(value, texts)};
    EXPECT_EQ(db_->executeTyped(insert, bound).rows_affected, 1);
    EXPECT_EQ(db_->query(read, Json::array({typed})), db_->query(read, Json::array({asJson})));
  }
  // A wrapper sees typed writes as JSON ones, so it can count or fail them.
  if (wrapper_) EXPECT_EQ(wrapper_->executed, key + 1);
}

TEST_P(TypedValues, RefuseWhatTheirJsonValuesRefuse) {
  // Turns the outcome into one text of code and message, so two refusals are equal only if both
  // parts are. Any exception other than DomainError escapes and fails the test.
  auto refusal = [](auto&& write) -> std::string {
    try {
      write();
      return "written";
    } catch (const core::DomainError& error) {
      return error.code() + ": " + error.what();
    }
  };
  // The first two lie one past 2^53 on either side, next to the largest values the test above
  // stores; the third does not fit a signed 64-bit integer.
  for (const Json& value : {Json(9007199254740993LL), Json(-9007199254740993LL), Json(18446744073709551615ull)}) {
    SCOPED_TRACE(value.dump());
    const std::string expected = refusal([&] { db_->execute("INSERT INTO t (v) VALUES (?)", Json::array({value})); });
    // Without this, two writes that both went through would compare equal and pass.
    EXPECT_NE(expected, "written");
    EXPECT_EQ(refusal([&] {
                std::deque<std::string> texts;
                const sqlbridge::BoundValue bound[] = {core::db::boundValue(value, texts)};
                db_->executeTyped("INSERT INTO t (v) VALUES (?)", bound);
              }),
              expected);
  }
  // The database's own refusal reads the same.
  db_->execute("CREATE UNIQUE INDEX tx ON t (x)");
  db_->execute("INSERT INTO t (x) VALUES ('once')");
  const std::string expected = refusal([&] { db_->execute("INSERT INTO t (x) VALUES (?)", Json::array({"once"})); });
  const sqlbridge::BoundValue again[] = {sqlbridge::BoundValue::text("once")};
  EXPECT_EQ(refusal([&] { db_->executeTyped("INSERT INTO t (x) VALUES (?)", again); }), expected);
}

INSTANTIATE_TEST_SUITE_P(Homes, TypedValues,
                         ::testing::Values(Home{BackendKind::Bridge, false}, Home{BackendKind::Image, false},
                                           Home{BackendKind::Bridge, true}));

}  // namespace
