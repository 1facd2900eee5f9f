// Lists answered as JSON text straight from the database must print byte for byte what the
// rows built as values print, on both back ends, and calls answered as text must print what
// the same calls answered as values print.
#include "db/database.h"
#include "sql_values.h"
#include "test_support.h"
#include "util/errors.h"
#include "util/js_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using core::Json;

enum class Home { Desktop, Browser };
void PrintTo(Home home, std::ostream* out) { *out << (home == Home::Desktop ? "desktop" : "browser"); }

// One back end of each kind, with a connection held for the test as a call holds it.
class TextQuery : public ::testing::TestWithParam<Home> {
 protected:
  void SetUp() override {
    if (GetParam() == Home::Desktop) {
      folder_ = coretest::freshFolder();
      backend_ = core::db::makeBridgeBackend(coretest::bridgeIn(folder_));
    } else {
      backend_ = core::db::SqliteBackend::fromImage(nullptr, 0);
    }
    connection_ = backend_->acquire();
    db_ = std::make_unique<core::db::Database>(*connection_);
    db_->execute("CREATE TABLE cells (id INTEGER PRIMARY KEY, v)");
  }
  void TearDown() override {
    db_.reset();
    connection_.reset();
    backend_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // The outcome of `read` as text: the answer, or the failure's code and sentence.
  static std::string outcome(const std::function<std::string()>& read) {
    try {
      return read();
    } catch (const core::DomainError& error) {
      return std::string("refused ") + error.code() + ": " + error.what();
    } catch (const std::exception& error) {
      return std::string("failed: ") + error.what();
    }
  }
  std::string asText(const std::string& sql, const Json& params) {
    return outcome([&] { return db_->queryText(sql, params).text; });
  }
  std::string asValues(const std::string& sql, const Json& params) {
    return outcome([&] { return core::toJsJson(db_->query(sql, params)); });
  }

  std::filesystem::path folder_;
  std::unique_ptr<core::db::Backend> backend_;
  std::unique_ptr<core::db::Connection> connection_;
  std::unique_ptr<core::db::Database> db_;
};

TEST_P(TextQuery, PrintsWhatTheRowsPrintForEveryKindOfCell) {
  // Every storage class, and the cells whose printing differs between JSON writers.
  const std::vector<std::string> cells = {
      "NULL", "0", "-1", "9007199254740993", "9223372036854775807", "-9223372036854775808",
      "1e21", "1e20", "-0.0", "0.1 + 0.2", "5e-7", "2.0", "-1234.5678", "1.7976931348623157e308", "4.9e-324",
      "9e999", "-9e999",  // infinities print null
      "''", "'plain'", "'say \"hi\"\\n'", "'line' || char(10) || 'next' || char(13) || char(9)",
      "char(1) || char(31) || char(127) || char(8) || char(12)", "'Zoë Ëmeka'", "'日本語 😀'",
      "'é' || char(1) || '\"'", "CAST(x'610062' AS TEXT)",  // an embedded NUL
      "CAST(x'ff' AS TEXT)", "CAST(x'61c3' AS TEXT)", "CAST(x'eda080' AS TEXT)", "CAST(x'c0af' AS TEXT)",  // invalid UTF-8
      "x''", "x'00ff10'", "zeroblob(3)",
  };
  for (const std::string& cell : cells) {
    const std::string sql = "SELECT " + cell + " AS v";
    EXPECT_EQ(asText(sql, Json::array()), asValues(sql, Json::array())) << cell;
  }
  // The same cells stored, read back as one list with a column of each name.
  std::string insert = "INSERT INTO cells (v) VALUES ";
  for (std::size_t i = 0; i < cells.size(); ++i) insert += (i ? ", (" : "(") + cells[i] + ")";
  db_->execute(insert);
  const std::string all = "SELECT * FROM cells ORDER BY id";
  EXPECT_EQ(asText(all, Json::array()), asValues(all, Json::array()));
  EXPECT_NE(asText(all, Json::array()).find(R"("v":"Zoë Ëmeka")"), std::string::npos);
}

TEST_P(TextQuery, PrintsWhatTheRowsPrintForEveryShapeOfAnswer) {
  db_->execute("INSERT INTO cells (v) VALUES (1), (2.5), ('three'), (NULL)");
  struct Case {
    const char* name;
    std::string sql;
    Json params = Json::array();
  };
  const std::vector<Case> cases = {
      {"no rows", "SELECT * FROM cells WHERE id > 100"},
      {"a repeated name keeps its first place and the later value", "SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS b"},
      {"a repeated name over rows", "SELECT v AS x, id AS y, id * 10 AS x FROM cells ORDER BY id"},
      {"quoted, empty and accented names", "SELECT 1 AS \"say \"\"hi\"\"\", 2 AS \"\", 3 AS \"ключ\", 4 AS \"a\tb\""},
      {"a name that is not UTF-8", "SELECT 1 AS \"\xff\""},
      {"expressions named by their text", "SELECT id + 1, upper('x'), v IS NULL FROM cells ORDER BY id"},
      {"bound values", "SELECT ?1 AS a, ?2 AS b, ?3 AS c, ?4 AS d", Json::array({"text", 2.5, 7, nullptr})},
      {"a number bound as a float prints as JavaScript would", "SELECT ? AS whole", Json::array({3})},
      {"several statements answer all their rows", "SELECT 1 AS a; SELECT 'x' AS b, 2 AS c; SELECT v FROM cells"},
      {"several statements of which one has no rows", "SELECT 1 AS a; SELECT 2 AS b WHERE 0; SELECT 3 AS c"},
      {"a write answers no rows", "UPDATE cells SET v = v WHERE id = 1"},
      {"a statement error", "SELECT * FROM missing_table"},
      {"a bound whole number beyond what a float keeps", "SELECT ? AS n", Json::array({int64_t{1} << 60})},
      {"parameters that are not a list", "SELECT ? AS n", Json::object()},
      {"a row too large to answer", "SELECT zeroblob(60000000) AS big"},
  };
  for (const Case& c : cases) EXPECT_EQ(asText(c.sql, c.params), asValues(c.sql, c.params)) << c.name;
  EXPECT_EQ(asText("SELECT 1 AS a, 2 AS b, 3 AS a", Json::array()), R"([{"a":3,"b":2}])");
  EXPECT_EQ(asText("SELECT * FROM missing_table", Json::array()),
            "refused DATABASE_ERROR: error returned from database: (code: 1) no such table: missing_table");
}

TEST_P(TextQuery, StopsAtTheSameAnswerSizeAsRowsBuiltAsValues) {
  // Blob rows of 1 MB count as 16 MB each once built as values; the cap is 256 MB. Their text
  // is small, so the text answer below the cap is cheap to make.
  auto rows = [](int count) {
    return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(count) +
           ") SELECT zeroblob(1000000) AS b FROM c";
  };
  // [ rows joined by commas ], each {"b":[ then 1,000,000 zeros joined by commas ]}.
  EXPECT_EQ(asText(rows(15), Json::array()).size(), 2 + 15 * (6 + 1999999 + 2) + 14);
  const std::string refused = asText(rows(17), Json::array());
  EXPECT_EQ(refused, asValues("SELECT zeroblob(60000000) AS big", Json::array()));
  EXPECT_EQ(refused,
            "refused DATABASE_ERROR: The answer to this query is larger than 256 MB, the most one answer may hold, so it was stopped. "
            "Ask for fewer rows or columns.");
  // A refused text answer leaves nothing behind on the connection: the next one is whole.
  EXPECT_EQ(asText("SELECT 1 AS a", Json::array()), R"([{"a":1}])");
}

// A kept statement's text answer starts with the room its last one took: answers that outgrow
// it (a long text whose every character is escaped, thousands more rows) or need far less than
// it print the same as the rows built as values.
TEST_P(TextQuery, PrintsTheSameWhenAListGrowsOrShrinksBetweenCalls) {
  const std::string sql = "SELECT id, v, length(v) AS n FROM cells ORDER BY id";
  auto expectSame = [&](const char* when) { EXPECT_EQ(asText(sql, Json::array()), asValues(sql, Json::array())) << when; };
  expectSame("no rows");
  db_->execute("INSERT INTO cells (v) VALUES ('short'), (1.25), (NULL), (x'0102')");
  expectSame("a few rows");
  db_->execute("INSERT INTO cells (v) VALUES (replace(hex(zeroblob(100000)), '00', char(1) || '\"'))");
  expectSame("a long text of escaped characters");
  db_->execute("INSERT INTO cells (v) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000) "
               "SELECT 'row ' || x || ' é' FROM c");
  expectSame("thousands more rows");
  expectSame("the same rows again");
  db_->execute("DELETE FROM cells WHERE id > 2");
  expectSame("two rows left");
}

// A wrapper as a test writes one: only values, so text answers take the plain forms.
class PlainConnection : public core::db::Connection {
 public:
  explicit PlainConnection(core::db::Connection& inner) : inner_(inner) {}
  core::db::ExecResult execute(const std::string& sql, const Json& values) override { return inner_.execute(sql, values); }
  Json select(const std::string& sql, const Json& values) override { return inner_.select(sql, values); }

 private:
  core::db::Connection& inner_;
};

// Rows put in order as they are written come out as ORDER BY puts them, for keys of every
// storage class and their edges, each way round, on the back end and in the plain form.
TEST_P(TextQuery, PutsRowsInTheOrderAnOrderByGives) {
  const std::vector<std::string> keys = {
      "NULL", "NULL", "0", "-0.0", "0.0", "1", "1.0", "-1", "0.5", "-0.5", "2.5", "3", "3.0000000000000004",
      "9007199254740993", "9007199254740992.0", "9007199254740994.0", "9223372036854775807", "-9223372036854775808",
      "9.3e18", "-9.3e18", "1e308", "-1e308", "4.9e-324", "9e999", "-9e999", "''", "''", "'a'", "'A'", "'a' || char(0)",
      "'a' || char(0) || 'b'", "'a' || char(1)", "'ab'", "'b'", "'é'", "'日本'", "'2026-01-01T00:00:00.000Z'",
      "'2026-01-01T00:00:00.000Z'", "'2026-01-01T00:00:00.001Z'", "'2026-01-01'", "x''", "x'00'", "x'0000'", "x'01'",
      "x'ff'", "x'61'", "zeroblob(2)"};
  std::string insert = "INSERT INTO cells (v) VALUES ";
  for (std::size_t i = 0; i < keys.size(); ++i) insert += (i ? ", (" : "(") + keys[i] + ")";
  db_->execute(insert);
  // The same rows again in reverse, so that equal keys are told apart by the second term only.
  db_->execute("INSERT INTO cells (v) SELECT v FROM cells ORDER BY id DESC");
  PlainConnection plain(*connection_);
  core::db::Database plainDb(plain);
  for (bool plainForm : {false, true}) {
  // The plain form sorts the values select builds, where an infinity is null already.
  if (plainForm) db_->execute("DELETE FROM cells WHERE typeof(v) = 'real' AND abs(v) > 1e308");
  core::db::Database& database = plainForm ? plainDb : *db_;
  for (bool firstDescending : {false, true}) {
    for (bool secondDescending : {false, true}) {
      const std::string name = std::string(firstDescending ? "v DESC" : "v") + (secondDescending ? ", id DESC" : ", id");
      const std::string values = asValues("SELECT id, v FROM cells ORDER BY " + name, Json::array());
      const std::string sql = "SELECT id, v, v AS \"order key 1\", id AS \"order key 2\" FROM cells";
      const sqlbridge::TextOrder order{{firstDescending, secondDescending}};
      EXPECT_EQ(outcome([&] { return database.queryText(sql, Json::array(), order).text; }), values)
          << name << (plainForm ? " in the plain form" : "");
      // A key of the first term alone keeps the statement's order among equal keys.
      const std::string byKey = asValues("SELECT id, v FROM cells ORDER BY " + name.substr(0, name.find(',')) + ", id",
                                         Json::array());
      EXPECT_EQ(outcome([&] {
                  return database
                      .queryText("SELECT id, v, v AS k FROM cells ORDER BY id", Json::array(),
                                 sqlbridge::TextOrder{{firstDescending}})
                      .text;
                }),
                byKey)
          << name << (plainForm ? " in the plain form" : "");
    }
  }
  }
  // Text that is not UTF-8 is ordered by its bytes and answered as null.
  db_->execute("DELETE FROM cells");
  db_->execute("INSERT INTO cells (v) VALUES (CAST(x'ff' AS TEXT)), ('z'), (CAST(x'c0af' AS TEXT)), ('')");
  EXPECT_EQ(outcome([&] {
              return db_->queryText("SELECT id, v, v AS k FROM cells", Json::array(), sqlbridge::TextOrder{{true}}).text;
            }),
            asValues("SELECT id, v FROM cells ORDER BY v DESC", Json::array()));
  // Fewer columns than the key takes, and no rows at all.
  const sqlbridge::TextOrder two{{false, false}};
  for (core::db::Database* database : {db_.get(), &plainDb}) {
    EXPECT_EQ(outcome([&] { return database->queryText("SELECT 1 AS a", Json::array(), two).text; }),
              "refused DATABASE_ERROR: The statement answers fewer columns than its order key takes.");
    EXPECT_EQ(outcome([&] { return database->queryText("SELECT id, v, id FROM cells WHERE 0", Json::array(), two).text; }),
              "[]");
  }
  // A text answer may follow a head of its caller's.
  core::JsonText headed = db_->queryText("SELECT id, v, id AS k FROM cells", Json::array(), sqlbridge::TextOrder{{true}}, "{\"x\":");
  EXPECT_EQ(headed.start, 5u);
  EXPECT_EQ(headed.text, "{\"x\":" + asValues("SELECT id, v FROM cells ORDER BY id DESC", Json::array()));
}

// Keys of one list often begin alike (dates of one year, codes with one prefix) and are told
// apart only far in, or only by their length; the order must still be ORDER BY's.
TEST_P(TextQuery, PutsRowsInOrderWhenTheirKeysShareLongBeginnings) {
  const std::string p = "'2026-01-01T00:00:00.000Z 2026-01-01T00:00:00.000Z'";  // 49 characters
  const std::vector<std::string> keys = {
      p, p, p + " || 'b'", p + " || 'a'", p + " || char(0)", p + " || char(0) || 'a'", p + " || char(1)",
      p + " || char(255)", "substr(" + p + ", 1, 15)", "substr(" + p + ", 1, 16)", "substr(" + p + ", 1, 17)",
      "substr(" + p + ", 1, 31)", "substr(" + p + ", 1, 32)", "substr(" + p + ", 1, 33)", p + " || " + p,
      "substr(" + p + ", 1, 48) || 'Y'", "CAST(" + p + " AS BLOB)", "zeroblob(15)", "zeroblob(16)", "zeroblob(17)",
      "zeroblob(16) || x'01'", "zeroblob(32) || x'00'", "NULL", "1"};
  std::string insert = "INSERT INTO cells (v) VALUES ";
  for (std::size_t i = 0; i < keys.size(); ++i) insert += (i ? ", (" : "(") + keys[i] + ")";
  db_->execute(insert);
  // Long keys alike but for their last characters, many of them equal.
  db_->execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
               "INSERT INTO cells (v) SELECT printf('%0200d', (i * 37) % 101) FROM n");
  db_->execute("INSERT INTO cells (v) SELECT v FROM cells ORDER BY id DESC");
  for (bool firstDescending : {false, true}) {
    for (bool secondDescending : {false, true}) {
      const std::string name = std::string(firstDescending ? "v DESC" : "v") + (secondDescending ? ", id DESC" : ", id");
      EXPECT_EQ(outcome([&] {
                  return db_->queryText("SELECT id, v, v AS k1, id AS k2 FROM cells", Json::array(),
                                        sqlbridge::TextOrder{{firstDescending, secondDescending}})
                      .text;
                }),
                asValues("SELECT id, v FROM cells ORDER BY " + name, Json::array()))
          << name;
    }
    // Equal keys, however long, keep the statement's order.
    const std::string direction = firstDescending ? " DESC" : "";
    EXPECT_EQ(outcome([&] {
                return db_->queryText("SELECT id, v, v AS k FROM cells ORDER BY id DESC", Json::array(),
                                      sqlbridge::TextOrder{{firstDescending}})
                    .text;
              }),
              asValues("SELECT id, v FROM cells ORDER BY v" + direction + ", id DESC", Json::array()))
        << direction;
    EXPECT_EQ(outcome([&] {
                return db_->queryText("SELECT id, " + p + " || " + p + " AS k FROM cells", Json::array(),
                                      sqlbridge::TextOrder{{firstDescending}})
                    .text;
              }),
              asValues("SELECT id FROM cells", Json::array()));
  }
}

INSTANTIATE_TEST_SUITE_P(BothHomes, TextQuery, ::testing::Values(Home::Desktop, Home::Browser));

// The lists a home receives as text, against the same calls answered as values.
class TextAnswers : public ::testing::TestWithParam<Home> {
 protected:
  void SetUp() override {
    std::unique_ptr<core::db::Backend> backend;
    if (GetParam() == Home::Desktop) {
      folder_ = coretest::freshFolder();
      backend = core::db::makeBridgeBackend(coretest::bridgeIn(folder_));
    } else {
      backend = core::db::SqliteBackend::fromImage(nullptr, 0);
    }
    backend_ = backend.get();
    core_ = std::make_unique<core::Core>(std::move(backend), coretest::fixedEnvironment());
    ok("initDatabase", Json::array());
    ok("setActiveStoreId", Json::array({kStore}));
    ok("setCurrentUser", Json::array({"cashier-1"}));
  }
  void TearDown() override {
    core_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  Json ok(const std::string& op, const Json& args) {
    Json answer = core_->call(op, args);
    EXPECT_FALSE(answer.contains("error")) << op << ": " << answer.dump();
    return answer.value("result", Json());
  }
  // Seeds rows through the core's own back end, between calls.
  void seed(const std::string& sql) {
    auto connection = backend_->acquire();
    core::db::Database(*connection).execute(sql);
  }

  // Both forms of one call print the same, and the text form never built its list.
  void expectSameAnswer(const std::string& op, const Json& args, bool written_as_text) {
    core::Answer answer = core_->answer(op, args);
    EXPECT_EQ(answer.text(), core::toJsJson(core_->call(op, args))) << op << " " << args.dump();
    EXPECT_EQ(answer.result_text.has_value(), written_as_text) << op << " " << args.dump();
  }

  static constexpr const char* kStore = "store-main";
  std::filesystem::path folder_;
  core::db::Backend* backend_ = nullptr;  // owned by core_
  std::unique_ptr<core::Core> core_;
};

TEST_P(TextAnswers, TheLargeListsPrintAsTheirValuesDo) {
  // Values no call would write as they are: accents, controls, whole and fractional reals.
  for (const char* sql : {
           "INSERT INTO stores (id, name) VALUES ('store-main', 'Main'), ('store-2', 'Second')",
           "INSERT INTO categories (id, name, store_id) VALUES ('cat-1', 'Pain \"relief\"', 'store-main')",
           "INSERT INTO customers (id, first_name, last_name, credit_limit, outstanding_balance, loyalty_points, notes, "
           "store_id) VALUES ('c-1', 'Zoë', NULL, 2500.0, 0.1, 7.25, 'a\nb', 'store-main'), "
           "('c-2', 'Al', 'B', NULL, -0.0, 0, '', 'store-main'), ('c-3', 'Other', '', 1, 2, 3, NULL, 'store-2')",
           "INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, amount_paid, payment_status, "
           "payment_method, transaction_date, created_at, store_id) VALUES "
           "('s-1', 'T1', 'c-1', 1000.75, 1000.75, 1000.75, 'completed', 'cash', '2026-12-01T10:00:00.000Z', "
           "'2026-12-01T10:00:00.000Z', 'store-main')",
           "INSERT INTO products (id, name, generic_name, category_id, selling_price, reorder_level, barcode, store_id, "
           "created_at) VALUES ('p-1', 'Paracetamol 500', 'paracétamol', 'cat-1', 2.0, NULL, '123', 'store-main', "
           "'2026-01-01T00:00:00.000Z'), ('p-2', 'Zinc', NULL, NULL, 0.1, 5, NULL, 'store-main', "
           "'2026-01-02T00:00:00.000Z'), ('p-3', 'Elsewhere', NULL, NULL, 1, 1, NULL, 'store-2', "
           "'2026-01-03T00:00:00.000Z'), ('p-4', 'Same day', NULL, NULL, 4, 1, NULL, 'store-main', "
           "'2026-01-02T00:00:00.000Z'), ('p-5', 'Undated', NULL, NULL, 5, 1, NULL, 'store-main', NULL)",
           "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, is_active, "
           "created_at, store_id) VALUES ('b-1', 'p-1', 'B1', '2030-01-01', 10, 1.5, 1, '2026-01-01', 'store-main'), "
           "('b-2', 'p-1', 'B2', NULL, 3, 0.3333, 1, '2026-01-02', 'store-main')",
       })
    seed(sql);
  for (const Json& store : {Json(kStore), Json(nullptr)}) {
    ok("setActiveStoreId", Json::array({store}));
    for (const char* op : {"getCustomers", "getProductsWithDetails", "getProductsWithStock", "getProductList"})
      expectSameAnswer(op, Json::array(), true);
  }
  // The till's refresh of a few products answers values, as every other call does.
  expectSameAnswer("getProductsWithStock", Json::array({Json::array({"p-1"})}), false);
  expectSameAnswer("getAllCustomers", Json::array(), false);
}

// An answer prints the same whether its list was written after the answer's opening or alone.
TEST_P(TextAnswers, PrintsTheSameWithOrWithoutTheOpeningWrittenFirst) {
  core::Answer answer = core_->answer("getProductList", Json::array());
  ASSERT_TRUE(answer.result_text.has_value());
  EXPECT_EQ(answer.result_start, core::kAnswerOpening.size());
  EXPECT_EQ(answer.result_text->substr(0, answer.result_start), core::kAnswerOpening);
  core::Answer alone = answer;
  alone.result_text = alone.result_text->substr(alone.result_start);
  alone.result_start = 0;
  core::Answer otherOpening = answer;
  otherOpening.result_text = "{\"other\":" + otherOpening.result_text->substr(otherOpening.result_start);
  otherOpening.result_start = 9;
  const std::string expected = core::toJsJson(core_->call("getProductList", Json::array()));
  EXPECT_EQ(answer.text(), expected);
  EXPECT_EQ(alone.text(), expected);
  EXPECT_EQ(otherOpening.text(), expected);
  EXPECT_EQ(std::move(answer).text(), expected);
}

TEST_P(TextAnswers, FailuresAndWritesKeepTheirEnvelope) {
  expectSameAnswer("noSuchOperation", Json::array(), false);
  expectSameAnswer("getCustomers", Json::object(), false);
  expectSameAnswer("getProductsWithStock", Json::array({"not a list"}), false);
  expectSameAnswer("roundMoney", Json::array({2.345}), false);

  core::Answer refused = core_->answer("getProductsWithStock", Json::array({"not a list"}));
  EXPECT_TRUE(refused.failed());
  EXPECT_EQ(refused.envelope["code"], "INVALID_ARGUMENT");
  EXPECT_FALSE(refused.wroteTables());

  core::Answer read = core_->answer("getCustomers", Json::array());
  EXPECT_FALSE(read.failed());
  EXPECT_FALSE(read.wroteTables());
  EXPECT_EQ(read.text(), R"({"result":[],"tables":[],"events":[]})");

  seed("INSERT INTO products (id, name, selling_price, store_id) VALUES ('p-1', 'Zinc', 2, 'store-main')");
  core::Answer wrote = core_->answer("quickEditProduct", Json::array({"p-1", {{"sellingPrice", 2.5}}}));
  EXPECT_FALSE(wrote.failed()) << wrote.text();
  EXPECT_TRUE(wrote.wroteTables()) << wrote.text();
  EXPECT_EQ(core_->answer("getProductList", Json::array()).text(), core::toJsJson(core_->call("getProductList", Json::array())));
}

INSTANTIATE_TEST_SUITE_P(BothHomes, TextAnswers, ::testing::Values(Home::Desktop, Home::Browser));

}  // namespace
