// The binding and conversion rules on a raw connection (tavimor_sql_values, the part the
// WebAssembly core shares).
#include "sql_values.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace sqlbridge {
namespace {

// Checks how values bind to SQLite parameters and how result cells become JSON, directly on an
// in-memory database that each fixture test gets empty. The free functions prepare a string
// afresh, while StatementCache keeps statements between runs; many tests run the same SQL both
// ways, or with JSON and typed values, and demand equal results. The last test does the same for
// rows handed to a visitor. Statements must be finalized before TearDown, because sqlite3_close
// leaves the connection open while any remain.
class SqlValues : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  void TearDown() override { sqlite3_close(db_); }
  sqlite3* db_ = nullptr;
};

TEST_F(SqlValues, BindValuesAndConvertRowOnOneStatement) {
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT ?1 AS a, typeof(?2) AS t2, ?3 AS c, ?4 AS d, typeof(?5) AS t5", -1,
                               &statement, nullptr),
            SQLITE_OK);
  // One value of each JSON type. The whole number 4 binds as a float, hence "real"; the object
  // binds as its JSON text and false as the text "false"; null stays NULL.
  bindValues(statement, Json::parse(R"(["s", 4, {"x":[1,2.5]}, false, null])"));
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(convertRow(statement).dump(), R"({"a":"s","t2":"real","c":"{\"x\":[1,2.5]}","d":"false","t5":"null"})");
  sqlite3_finalize(statement);
}

TEST_F(SqlValues, ExecuteOnRunsEveryStatementOfTheString) {
  // Anonymous parameters use up the values across statements: the first INSERT takes 1, the second
  // takes 2 and 3. The counts add up to 1 + 2 = 3, and the last id is that of the third row.
  ExecResult r = executeOn(db_, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (?); INSERT INTO t VALUES (?), (?);",
                           Json::parse("[1, 2, 3]"));
  EXPECT_EQ(r.rows_affected, 3);
  EXPECT_EQ(r.last_insert_id, 3);
  // Rows of both statements land in one array, even though their columns differ: 2 and 3 from the
  // first, then the count.
  EXPECT_EQ(selectOn(db_, "SELECT x FROM t WHERE x > ?; SELECT count(*) AS n FROM t", Json::parse("[1]")).dump(),
            R"([{"x":2},{"x":3},{"n":3}])");
  // Empty statements and comments are skipped.
  r = executeOn(db_, " ; -- nothing\n;", Json::array());
  // sqlite3_changes still holds the count of the last INSERT at this point, so the total must come
  // from statements that actually ran.
  EXPECT_EQ(r.rows_affected, 0);
}

TEST_F(SqlValues, NumberedParametersTakeTheirOwnValue) {
  // SQLite treats $2 as a name and numbers it by first appearance, so here its index is 1. Binding
  // by index would put "one" in b; the digits after the $ have to decide.
  EXPECT_EQ(selectOn(db_, "SELECT $2 AS b, $1 AS a, $2 AS again", Json::parse(R"(["one","two"])")).dump(),
            R"([{"b":"two","a":"one","again":"two"}])");
  EXPECT_EQ(selectOn(db_, "SELECT ?2 AS b, ?1 AS a", Json::parse(R"(["one","two"])")).dump(),
            R"([{"b":"two","a":"one"}])");
  // Numbered parameters count from the first value in every statement of the string.
  EXPECT_EQ(selectOn(db_, "SELECT $1 AS a; SELECT $1 AS a", Json::parse(R"(["one"])")).dump(),
            R"([{"a":"one"},{"a":"one"}])");
  // A parameter without a value stays NULL; extra values are ignored.
  EXPECT_EQ(selectOn(db_, "SELECT ? AS a, ? AS b", Json::parse("[1]")).dump(), R"([{"a":1.0,"b":null}])");
  EXPECT_EQ(selectOn(db_, "SELECT ? AS a", Json::parse("[1, 2, 3]")).dump(), R"([{"a":1.0}])");
  // Null in place of the array counts as no values. The literal 1 stays an integer, whereas a
  // bound 1 comes back as 1.0.
  EXPECT_EQ(selectOn(db_, "SELECT 1 AS a", Json()).dump(), R"([{"a":1}])");
}

TEST_F(SqlValues, NamedParametersAreRefused) {
  try {
    selectOn(db_, "SELECT :name", Json::parse("[1]"));
    FAIL();
  } catch (const SqlBridgeError& error) {
    EXPECT_EQ(error.kind(), SqlBridgeError::Kind::Sql);
    EXPECT_STREQ(error.what(), "encountered unexpected or invalid data: unsupported SQL parameter format: :name");
  }
  try {
    // The $ form is accepted when an integer follows, so this message blames the name, without its
    // $, and not the format.
    selectOn(db_, "SELECT $name", Json::parse("[1]"));
    FAIL();
  } catch (const SqlBridgeError& error) {
    EXPECT_STREQ(error.what(),
                 "encountered unexpected or invalid data: parameters with non-integer names are not currently "
                 "supported: name");
  }
}

TEST_F(SqlValues, ErrorsAbortTheWholeSelect) {
  executeOn(db_, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (0)", Json::array());
  try {
    // The first statement has three rows to give, but the second does not prepare, and the call
    // throws instead of answering with those rows.
    selectOn(db_, "SELECT x FROM t; SELECT * FROM missing", Json::array());
    FAIL();
  } catch (const SqlBridgeError& error) {
    EXPECT_STREQ(error.what(), "error returned from database: (code: 1) no such table: missing");
  }
  // A failure while stepping (not preparing).
  try {
    // The message carries SQLite's extended result code: 2067 is 8 * 256 + 19, the UNIQUE form of
    // SQLITE_CONSTRAINT (19).
    executeOn(db_, "CREATE TABLE u (x UNIQUE); INSERT INTO u VALUES (1); INSERT INTO u VALUES (1)", Json::array());
    FAIL();
  } catch (const SqlBridgeError& error) {
    EXPECT_STREQ(error.what(), "error returned from database: (code: 2067) UNIQUE constraint failed: u.x");
  }
}

TEST_F(SqlValues, ValuesMustBeAnArray) {
  // Null passes as no values, but an object is refused even when its entry count would fit the
  // parameters.
  EXPECT_THROW(selectOn(db_, "SELECT ?", Json::parse(R"({"a":1})")), SqlBridgeError);
}

TEST_F(SqlValues, StatementCacheGivesTheSameAnswers) {
  // The steps below share this cache and one table, and later ones count on the rows and indexes
  // left by earlier ones, so their order matters.
  StatementCache cache(db_, 2);
  EXPECT_EQ(cache.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x)", Json::array()).rows_affected, 0);
  ExecResult r = cache.execute("INSERT INTO t (x) VALUES (?)", Json::parse("[\"a\"]"));
  EXPECT_EQ(r.rows_affected, 1);
  EXPECT_EQ(r.last_insert_id, 1);
  // The same text as before, now with a number where the kept statement last took a string.
  r = cache.execute("INSERT INTO t (x) VALUES (?)", Json::parse("[2.5]"));
  EXPECT_EQ(r.last_insert_id, 2);
  EXPECT_EQ(cache.execute("UPDATE t SET x = 0 WHERE id = 99", Json::array()).rows_affected, 0);
  EXPECT_EQ(cache.select("SELECT id, x FROM t ORDER BY id", Json::array()).dump(), R"([{"id":1,"x":"a"},{"id":2,"x":2.5}])");
  // Four different strings have run by now, the INSERT twice.
  EXPECT_EQ(cache.size(), 2u);  // capacity 2: the oldest were dropped
  // Bound values do not linger: an unbound parameter is NULL on the next run.
  EXPECT_EQ(cache.select("SELECT ? AS a, ? AS b", Json::parse("[1, 2]")).dump(), R"([{"a":1.0,"b":2.0}])");
  // The previous run bound 2 to b, and sqlite3_reset alone keeps bindings, so without clearing
  // them b would read 2.0 here.
  EXPECT_EQ(cache.select("SELECT ? AS a, ? AS b", Json::parse("[1]")).dump(), R"([{"a":1.0,"b":null}])");
  // Several statements in one string run uncached.
  EXPECT_EQ(cache.select("SELECT 1 AS a; SELECT 2 AS a", Json::array()).dump(), R"([{"a":1},{"a":2}])");
  EXPECT_EQ(cache.execute("INSERT INTO t (x) VALUES (1); INSERT INTO t (x) VALUES (2);", Json::array()).rows_affected, 2);
  // A schema change is seen by a kept statement.
  EXPECT_EQ(cache.select("SELECT * FROM t WHERE id = 1", Json::array()).dump(), R"([{"id":1,"x":"a"}])");
  // SQLite prepares a kept statement again by itself when the schema has changed, and SELECT *
  // then has three columns. A column count or names held over from an earlier run would miss y.
  cache.execute("ALTER TABLE t ADD COLUMN y DEFAULT 'new'", Json::array());
  EXPECT_EQ(cache.select("SELECT * FROM t WHERE id = 1", Json::array()).dump(), R"([{"id":1,"x":"a","y":"new"}])");
  // A failed run leaves the statement usable; errors read as the uncached ones.
  cache.execute("CREATE UNIQUE INDEX tx ON t (x)", Json::array());
  // Row 1 already holds "a", so both rounds fail. The second round meets the statement just after
  // its failure, and must report the constraint again, not a misuse of a statement that was never
  // reset.
  for (int i = 0; i < 2; ++i) {
    try {
      cache.execute("INSERT INTO t (x) VALUES (?)", Json::parse("[\"a\"]"));
      FAIL();
    } catch (const SqlBridgeError& error) {
      EXPECT_STREQ(error.what(), "error returned from database: (code: 2067) UNIQUE constraint failed: t.x");
    }
  }
  EXPECT_EQ(cache.execute("INSERT INTO t (x) VALUES (?)", Json::parse("[\"b\"]")).rows_affected, 1);
  // Nothing kept is left running (no open read transaction).
  EXPECT_NE(sqlite3_get_autocommit(db_), 0);
  // A statement that was stepped but neither finished nor reset counts as busy and can hold a read
  // transaction open. The loop walks every statement on the connection, the cache's own included.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s)) EXPECT_EQ(sqlite3_stmt_busy(s), 0);
  cache.clear();
  // No statement left on the connection means that clear() finalized them all.
  EXPECT_EQ(sqlite3_next_stmt(db_, nullptr), nullptr);
}

// A kept statement finds which value each parameter takes once, and binds by that on every
// run: numbered, repeated and anonymous parameters take what the uncached string gives them.
TEST_F(SqlValues, KeptWritesBindEachParameterAsTheUncachedStringDoes) {
  executeOn(db_, "CREATE TABLE t (a, b, c, d)", Json::array());
  StatementCache cache(db_);
  struct Case {
    const char* sql;
    Json values;
  };
  // No expected rows are written down, since the uncached run supplies them. As an example, ?3,
  // ?1, ?3, ?2 with "one", 2, "three" stores three, one, three, 2.0.
  const Case cases[] = {
      {"INSERT INTO t VALUES (?, ?, ?, ?)", Json::parse(R"(["x", 2, null, "y"])")},
      {"INSERT INTO t VALUES (?3, ?1, ?3, ?2)", Json::parse(R"(["one", 2, "three"])")},
      {"INSERT INTO t VALUES ($2, $2, $1, ?4)", Json::parse(R"(["one", "two"])")},  // ?4 has no value: NULL
      {"INSERT INTO t VALUES (?1, ?, ?5, ?)", Json::parse(R"(["p", "q", "r", "s", "t"])")},
      {"INSERT INTO t VALUES (?2, ?1, 0, 0), (?3, ?1, 1, 1)", Json::parse(R"(["shared", "first", "second"])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // get_ref refers to the string inside c.values, which outlives this vector, so the text stays
    // valid for the typed run. The last branch takes anything else as null, which fits these
    // cases; a boolean added to the table would not match its JSON binding, which is text.
    std::vector<BoundValue> typed;
    for (const Json& value : c.values)
      typed.push_back(value.is_string()   ? BoundValue::text(value.get_ref<const std::string&>())
                      : value.is_number() ? BoundValue::number(value.get<double>())
                                          : BoundValue::null());
    Json reference;
    // Uncached, then kept: as JSON values twice and as typed values.
    for (int run = 0; run < 4; ++run) {
      executeOn(db_, "DELETE FROM t", Json::array());
      // Run 0 sets the reference, run 1 goes through the cache for the first time, run 2 repeats
      // it, and run 3 passes typed values for the same string. The table is emptied before each,
      // so only that run's rows are compared.
      if (run == 0) executeOn(db_, c.sql, c.values);
      else if (run < 3) cache.execute(c.sql, c.values);
      else cache.executeTyped(c.sql, typed);
      Json stored = selectOn(db_, "SELECT * FROM t ORDER BY rowid", Json::array());
      if (run == 0) reference = stored;
      else EXPECT_EQ(stored, reference) << "run " << run;
    }
  }
  // Values left off bind nothing, though the statement took more before.
  cache.execute("INSERT INTO t VALUES (?3, ?1, ?3, ?2)", Json::parse("[1]"));
  // Only ?1 has a value, so b is 1.0 and the columns fed by ?3 and ?2 are NULL. The last case's
  // rows are still in the table, hence the newest rowid.
  EXPECT_EQ(selectOn(db_, "SELECT * FROM t ORDER BY rowid DESC LIMIT 1", Json::array()).dump(),
            R"([{"a":null,"b":1.0,"c":null,"d":null}])");
  // A name the bridge refuses is refused on every run, as uncached.
  for (int run = 0; run < 2; ++run) {
    try {
      // The first parameter is fine and the second is not; the repeat shows that a refusal leaves
      // nothing behind that would let the string through next time.
      cache.execute("INSERT INTO t VALUES (?1, :name, 0, 0)", Json::parse("[1, 2]"));
      FAIL();
    } catch (const SqlBridgeError& error) {
      EXPECT_STREQ(error.what(), "encountered unexpected or invalid data: unsupported SQL parameter format: :name");
    }
  }
}

TEST_F(SqlValues, TypedValuesBindAsTheJsonValuesTheyStandFor) {
  executeOn(db_, "CREATE TABLE t (k INTEGER PRIMARY KEY, n INTEGER, r REAL, x TEXT, v)", Json::array());
  StatementCache cache(db_);
  struct Case {
    const char* name;
    Json json;
    BoundValue typed;
  };
  // Named and declared before the table so that its characters outlive the typed value made from
  // it.
  const std::string kept = "kept text";
  // A default string_view has a null data pointer, for which sqlite3_bind_text binds NULL, so the
  // empty text case needs care of its own. The NUL cases carry their length because a plain
  // literal would stop at the "a".
  const Case cases[] = {
      {"null", nullptr, BoundValue::null()},
      {"a whole number, bound as a float", 42, BoundValue::number(42)},
      {"a fraction", -1.25, BoundValue::number(-1.25)},
      {"text", "ab\"c", BoundValue::text("ab\"c")},
      {"text held by the caller", kept, BoundValue::text(kept)},
      {"empty text stays text", "", BoundValue::text(std::string_view())},
      {"text with a NUL", std::string("a\0b", 3), BoundValue::text(std::string_view("a\0b", 3))},
  };
  // The first ? is the key; ?2 goes into columns of INTEGER, REAL, TEXT and no affinity, so
  // SQLite's own conversions show what type was bound. A 42 bound as a float is stored as integer
  // 42 in n but stays real in v.
  const std::string insert = "INSERT INTO t (k, n, r, x, v) VALUES (?, ?2, ?2, ?2, ?2)";
  // typeof tells empty text from NULL, and hex shows the bytes after a NUL: "a", NUL, "b" reads as
  // 610062.
  const std::string read = "SELECT typeof(n) AS tn, n, typeof(r) AS tr, r, typeof(x) AS tx, x, typeof(v) AS tv, "
                           "hex(v) AS v FROM t WHERE k = ?";
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case takes three keys, one for each way of binding: 1, 2, 3, then 4, 5, 6. Seven cases
    // end at 21, well below the keys from 100 used afterwards.
    const int fromJson = ++key, uncached = ++key, cached = ++key;
    executeOn(db_, insert, Json::array({fromJson, c.json}));
    const BoundValue typed[] = {BoundValue::number(uncached), c.typed};
    ExecResult r = executeTypedOn(db_, insert, typed);
    EXPECT_EQ(r.rows_affected, 1);
    // k is an INTEGER PRIMARY KEY and therefore the rowid, so the last id must equal the key just
    // bound.
    EXPECT_EQ(r.last_insert_id, uncached);
    const BoundValue again[] = {BoundValue::number(cached), c.typed};
    r = cache.executeTyped(insert, again);
    EXPECT_EQ(r.last_insert_id, cached);
    const std::string expected = selectOn(db_, read, Json::array({fromJson})).dump();
    EXPECT_EQ(selectOn(db_, read, Json::array({uncached})).dump(), expected);
    EXPECT_EQ(selectOn(db_, read, Json::array({cached})).dump(), expected);
  }
  // Several statements in one string take the values on as JSON values do.
  const BoundValue pair[] = {BoundValue::number(100), BoundValue::text("first"), BoundValue::number(101)};
  // The first INSERT takes 100 and "first", the second takes 101.
  EXPECT_EQ(executeTypedOn(db_, "INSERT INTO t (k, x) VALUES (?, ?); INSERT INTO t (k) VALUES (?)", pair).rows_affected, 2);
  // The first DELETE takes 100 and removes both rows; the second takes "first" and finds nothing
  // left, so the total stays 2. The remaining 101 is ignored.
  EXPECT_EQ(cache.executeTyped("DELETE FROM t WHERE k >= ?; DELETE FROM t WHERE x = ?", pair).rows_affected, 2);
  EXPECT_EQ(selectOn(db_, "SELECT count(*) AS n FROM t WHERE k >= 100", Json::array()).dump(), R"([{"n":0}])");
  // Bindings do not outlive the run.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s)) EXPECT_EQ(sqlite3_stmt_busy(s), 0);
}

TEST_F(SqlValues, EveryRowOfAResultIsBuiltAlike) {
  // Column names are read once per run: each row keeps them in order, a repeated name in its
  // first place with the later value, whatever type each cell holds in that row.
  executeOn(db_, "CREATE TABLE t (k INTEGER, v)", Json::array());
  // Column v has no declared type, so each row keeps its own: text, real, NULL, blob and integer
  // in turn.
  executeOn(db_, "INSERT INTO t VALUES (1, 'text'), (2, 2.5), (3, NULL), (4, x'01'), (5, 7)", Json::array());
  // Two columns are named a. For k = 1 the later one gives 10, and that value stands in the first
  // one's place.
  const char* query = "SELECT k AS a, v, k * 10 AS a, v AS w FROM t ORDER BY k";
  const char* expected =
      R"([{"a":10,"v":"text","w":"text"},{"a":20,"v":2.5,"w":2.5},{"a":30,"v":null,"w":null},)"
      R"({"a":40,"v":[1],"w":[1]},{"a":50,"v":7,"w":7}])";
  EXPECT_EQ(selectOn(db_, query, Json::array()).dump(), expected);
  StatementCache cache(db_);
  for (int run = 0; run < 2; ++run) EXPECT_EQ(cache.select(query, Json::array()).dump(), expected);
  // A result without rows is an empty array, not null.
  EXPECT_EQ(cache.select("SELECT 1 AS x WHERE 0", Json::array()).dump(), "[]");
}

TEST_F(SqlValues, EachKindOfCellConvertsByTheRules) {
  struct Case {
    const char* expression;
    const char* json;
  };
  // Integers keep their full 64 bits, and floats keep a decimal point, so 2.0 is not read back as
  // an integer. JSON has no infinity and its strings must be valid Unicode, so such cells become
  // null, while a blob becomes an array of byte values.
  const Case cases[] = {
      {"NULL", "null"},
      {"0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"2.0", "2.0"},
      {"-0.0", "-0.0"},
      {"0.1 + 0.2", "0.30000000000000004"},
      {"1e308 * 10", "null"},  // not finite
      {"-1e308 * 10", "null"},
      {"''", R"("")"},
      {"'short'", R"("short")"},
      {"'a text longer than sixteen bytes'", R"("a text longer than sixteen bytes")"},
      {"'Zoë ☕ 😀'", R"("Zoë ☕ 😀")"},
      {"'quote \" and \\ and ' || char(10)", R"("quote \" and \\ and \n")"},
      {"'a' || char(0) || 'b'", R"("a\u0000b")"},
      {"CAST(x'ff41' AS TEXT)", "null"},  // not UTF-8
      {"CAST(x'c3' AS TEXT)", "null"},
      {"x''", "[]"},
      {"x'00ff10'", "[0,255,16]"},
      {"zeroblob(2)", "[0,0]"},
  };
  for (const Case& c : cases) {
    // The second column shows that the cell before it was converted without disturbing the rest of
    // the row.
    const std::string query = std::string("SELECT ") + c.expression + " AS a_column_name_past_sixteen_bytes, 1 AS k";
    EXPECT_EQ(selectOn(db_, query, Json::array()).dump(),
              std::string(R"([{"a_column_name_past_sixteen_bytes":)") + c.json + R"(,"k":1}])")
        << c.expression;
  }
}

TEST(SqlValuesRules, UnsupportedDatatypeMessage) {
  for (const char* name : {"NULL", "TEXT", "REAL", "INTEGER", "NUMERIC", "BOOLEAN", "DATE", "TIME", "DATETIME", "BLOB"})
    EXPECT_NO_THROW(requireSupportedDatatype(name));
  try {
    requireSupportedDatatype("JSONB");
    FAIL();
  } catch (const SqlBridgeError& error) {
    // The separate kind lets callers tell this from an ordinary SQL error; the family reports it
    // as UNSUPPORTED_DATATYPE.
    EXPECT_EQ(error.kind(), SqlBridgeError::Kind::UnsupportedDatatype);
    EXPECT_STREQ(error.what(), "unsupported datatype: JSONB");
  }
}

TEST(SqlValuesRules, StrictUtf8) {
  // The size is passed along, so a NUL inside the string is checked as a character and does not
  // end it.
  auto valid = [](const std::string& s) { return isValidUtf8(s.data(), s.size()); };
  EXPECT_TRUE(valid(""));
  EXPECT_TRUE(valid("plain"));
  // One sequence each of two, three and four bytes.
  EXPECT_TRUE(valid("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_TRUE(valid(std::string("a\0b", 3)));
  EXPECT_FALSE(valid("\xff"));
  // These two bytes would decode to 0x2F, which fits in one byte; UTF-8 allows only the shortest
  // form.
  EXPECT_FALSE(valid("\xc0\xaf"));          // overlong
  EXPECT_FALSE(valid("\xe0\x80\xaf"));      // overlong
  // Would decode to U+D800, the first of the surrogates, which UTF-8 may not encode.
  EXPECT_FALSE(valid("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(valid("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(valid("\xe2\x82"));          // cut short
  // A continuation byte with no lead byte before it.
  EXPECT_FALSE(valid("\x80"));
}

TEST(SqlValuesRules, SqlErrorShape) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The result is ignored because the error stays on the connection, where sqlError reads it. No
  // other call on db may come between the two.
  sqlite3_exec(db, "SELEC", nullptr, nullptr, nullptr);
  EXPECT_STREQ(sqlError(db).what(), "error returned from database: (code: 1) near \"SELEC\": syntax error");
  sqlite3_close(db);
}

}  // namespace
}  // namespace sqlbridge

namespace sqlbridge {
namespace {

// Typed cells as the JSON values select makes of them, to compare the two readings.
Json rowsOf(const std::function<void(const RowVisitor&)>& read) {
  Json rows = Json::array();
  read([&](ReadRow cells) {
    // Cells go into a plain array, so names are dropped and only order and value count: v = 42, k
    // = 1 becomes [42,1,42] for the query below.
    Json row = Json::array();
    for (const ReadValue& cell : cells) row.push_back(jsonOf(cell));
    rows.push_back(row);
  });
  return rows;
}

TEST_F(SqlValues, TypedCellsHoldWhatSelectAnswers) {
  StatementCache cache(db_);
  cache.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v)", Json::array());
  struct Case {
    const char* what;
    const char* value;  // SQL for the stored value
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a reading that passed through one
  // would end in 992.
  const Case cases[] = {
      {"whole number", "42"},
      {"large whole number", "9007199254740993"},
      {"float", "2.5"},
      {"infinite float (answered null)", "9e999"},
      {"text", "'café'"},
      {"empty text", "''"},
      {"text that is not UTF-8 (answered null)", "CAST(x'ff41' AS TEXT)"},
      {"blob", "x'00ff10'"},
      {"null", "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache.execute("DELETE FROM t", Json::array());
    // Row 2 holds 7 in every case, so the reader usually has to change type between rows. For the
    // value 42 the expected rows are [42,1,42] and [7,2,7].
    cache.execute(std::string("INSERT INTO t (k, v) VALUES (1, ") + c.value + "), (2, 7)", Json::array());
    // The second v needs its own alias, because a repeated name would collapse into one key in
    // select's rows and the arrays would no longer line up.
    const std::string query = "SELECT v, k, v AS again FROM t WHERE k >= ? ORDER BY k";
    Json expected = Json::array();
    for (const Json& row : cache.select(query, Json::array({1}))) expected.push_back(Json::array({row["v"], row["k"], row["again"]}));
    // Compared as text because Json equality takes 2 and 2.0 for the same number.
    EXPECT_EQ(rowsOf([&](const RowVisitor& visit) { cache.selectEach(query, Json::array({1}), visit); }).dump(), expected.dump());
    // The plain form, from select's rows, reads the same cells.
    EXPECT_EQ(rowsOf([&](const RowVisitor& visit) { visitRows(cache.select(query, Json::array({1})), visit); }).dump(),
              expected.dump());
    // Integers stay integers and floats floats, as select keeps them.
    cache.selectEach(query, Json::array({2}), [](ReadRow cells) {
      // Binding 2 leaves just the second row, whose cells[1] is k. The parameter binds as a float,
      // but the stored key still reads as an integer.
      EXPECT_EQ(cells[1].kind(), ReadValue::Kind::Integer);
      EXPECT_EQ(cells[1].asInteger(), 2);
    });
  }
  // A failing statement fails as select does, and the kept statement runs again afterwards.
  EXPECT_THROW(cache.selectEach("SELECT nothing FROM t", Json::array(), [](ReadRow) {}), SqlBridgeError);
  int rows = 0;
  cache.selectEach("SELECT k FROM t", Json::array(), [&](ReadRow) { ++rows; });
  // The two rows are those of the last case, which the failed statement did not touch.
  EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace sqlbridge
