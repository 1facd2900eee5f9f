#pragma once
// The database as one call sees it: statements on the connection held for the call, and
// whether a transaction is open so that writers run inline instead of nesting one.
#include "../util/js_json.h"
#include "../util/json.h"
#include "backend.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace sqlbridge {
struct TextWriters;
struct TextOrder;
}

namespace core::db {

// The SQL bridge's text answers in JavaScript's forms: the number and string writers of toJsJson.
const sqlbridge::TextWriters& jsTextWriters();

// The failure for SQLite's result code (extended codes accepted) and the driver's text: a
// StorageError with a shop user's sentence for a full, read-only or failing disk or a damaged
// file, otherwise a DatabaseError with the driver's text.
[[noreturn]] void throwDatabaseFailure(int sqlite_code, const std::string& driver_text);

// Whole numbers reach SQLite as 64-bit floats, which keep them exactly only up to 2^53.
inline constexpr int64_t kLargestExactWholeNumber = int64_t{1} << 53;
// A whole number beyond that: the row would hold another value than the one queued.
bool isInexactWholeNumber(const Json& value);
// Refuses such a number: "<subject> holds N, which is too large to be kept exactly. ...".
[[noreturn]] void refuseInexactNumber(const std::string& subject, const Json& value);

// `value` as execute binds it, typed once for executeTyped: a whole number SQLite could not keep
// exactly is refused alike, and booleans, arrays and objects become their compact JSON text,
// kept in `texts` (which must outlive the statement's run). A string is bound in place: the
// value must outlive the run too.
sqlbridge::BoundValue boundValue(const Json& value, std::deque<std::string>& texts);

// Thread-safety: belongs to one call on one thread.
// Statements refuse (NUMBER_OUT_OF_RANGE) a bound whole number SQLite could not keep exactly.
class Database {
 public:
  explicit Database(Connection& connection) : connection_(connection) {}

  // Row objects in column order.
  Json query(const std::string& sql, const Json& params = Json::array());
  // The same rows as one JSON array, byte for byte what toJsJson(query(sql, params)) prints,
  // written straight from the database without building them: for large lists that are only
  // passed on.
  // With `head`, the text begins with it and the array follows (JsonText::start).
  JsonText queryText(const std::string& sql, const Json& params = Json::array(), std::string_view head = {});
  // The same with the rows put in `order` as they are written, by the statement's last columns,
  // which are left out (see sqlbridge::TextOrder).
  JsonText queryText(const std::string& sql, const Json& params, const sqlbridge::TextOrder& order,
                     std::string_view head = {});
  // The rows handed to `visit` one by one as typed cells, in column order, without a JSON
  // value each: for many rows of which a few columns are used. `visit` runs no statements.
  void queryEach(const std::string& sql, const Json& params, const sqlbridge::RowVisitor& visit);
  ExecResult execute(const std::string& sql, const Json& params = Json::array());
  // execute with values typed once by the caller (see boundValue), without a JSON value each.
  ExecResult executeTyped(const std::string& sql, sqlbridge::BoundValues params);

  bool isInTransaction() const { return in_transaction_; }
  void begin();
  void commit();
  void rollback() noexcept;
  // Runs `body` in a transaction of its own: committed when it returns, rolled back when it throws.
  template <class Body>
  void inTransaction(Body&& body) {
    begin();
    try {
      body();
      commit();
    } catch (...) {
      rollback();
      throw;
    }
  }

 private:
  Connection& connection_;
  bool in_transaction_ = false;
};

}  // namespace core::db
