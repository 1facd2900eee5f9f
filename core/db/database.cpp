/*
 * Runs one call's statements on a borrowed connection and tracks whether its transaction is open.
 * JSON parameters are checked for whole numbers beyond 2^53 before the connection sees them; typed
 * values get that check earlier, in boundValue. The Connection methods defined here are general
 * versions built on select and execute, which a backend can override with a more direct route.
 * SQLite's result codes become either a StorageError worded for the user or a DatabaseError with
 * the driver's text.
 */
#include "database.h"

#include "../util/errors.h"
#include "sql_values.h"

#include <algorithm>

namespace core::db {

namespace {

// Only the top-level elements matter: a nested array or object is bound as JSON text, so the
// numbers inside it are never turned into floats.
void refuseInexactParameters(const Json& params) {
  if (!params.is_array()) return;
  for (const Json& value : params)
    if (isInexactWholeNumber(value)) refuseInexactNumber("A value given to the database", value);
}

}  // namespace

void throwDatabaseFailure(int sqlite_code, const std::string& driver_text) {
  // This is 3082, whose low byte is 10. It has to be tested before the switch, which would
  // otherwise report a lack of memory as a failing disk.
  constexpr int kIoErrorOutOfMemory = 10 | (12 << 8);  // memory, not the disk
  if (sqlite_code == kIoErrorOutOfMemory) throw DatabaseError(driver_text);
  // SQLite's primary result codes (the low byte of an extended code).
  switch (sqlite_code & 0xff) {
    case 13:  // SQLITE_FULL
      throw StorageError("DISK_FULL", "The disk is full, so nothing was saved. Free some space and try again.");
    case 8:  // SQLITE_READONLY
      throw StorageError("DISK_READ_ONLY",
                         "The disk does not allow changes, so nothing was saved. Make sure Tavimor may write to its "
                         "folder and try again.");
    case 10:  // SQLITE_IOERR
      throw StorageError("DISK_FAILURE",
                         "The disk could not be read or written, so nothing was saved. Check the disk and try again.");
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
      throw StorageError("DATABASE_DAMAGED",
                         "The database file is damaged, so nothing was saved. Restore a backup or contact support.");
    default:
      throw DatabaseError(driver_text);
  }
}

bool isInexactWholeNumber(const Json& value) {
  // Unsigned values are handled first because those above the int64_t range would wrap: 2^64 - 1
  // would read as -1 and pass. The limit itself is allowed, while 9007199254740993 is refused, as
  // a double would hold it as 9007199254740992.
  if (value.is_number_unsigned()) return value.get<uint64_t>() > static_cast<uint64_t>(kLargestExactWholeNumber);
  if (!value.is_number_integer()) return false;
  int64_t number = value.get<int64_t>();
  return number > kLargestExactWholeNumber || number < -kLargestExactWholeNumber;
}

void refuseInexactNumber(const std::string& subject, const Json& value) {
  throw DomainError("NUMBER_OUT_OF_RANGE", subject + " holds " + value.dump() +
                                               ", which is too large to be kept exactly. Whole numbers must lie between "
                                               "-9007199254740992 and 9007199254740992.");
}

Json Database::query(const std::string& sql, const Json& params) {
  refuseInexactParameters(params);
  return connection_.select(sql, params);
}

JsonText Database::queryText(const std::string& sql, const Json& params, std::string_view head) {
  refuseInexactParameters(params);
  // The second member records where the array starts, right after `head`; selectText then appends
  // to the text and leaves the head in place.
  JsonText rows{std::string(head), head.size()};
  connection_.selectText(sql, params, rows.text);
  return rows;
}

void Database::queryEach(const std::string& sql, const Json& params, const sqlbridge::RowVisitor& visit) {
  refuseInexactParameters(params);
  connection_.selectEach(sql, params, visit);
}

// Builds the full result before the first visit, so it saves no memory over select.
void Connection::selectEach(const std::string& sql, const Json& values, const sqlbridge::RowVisitor& visit) {
  sqlbridge::visitRows(select(sql, values), visit);
}

JsonText Database::queryText(const std::string& sql, const Json& params, const sqlbridge::TextOrder& order,
                             std::string_view head) {
  refuseInexactParameters(params);
  JsonText rows{std::string(head), head.size()};
  connection_.selectTextInOrder(sql, params, order, rows.text);
  return rows;
}

void Connection::selectText(const std::string& sql, const Json& values, std::string& out) {
  appendJsJson(out, select(sql, values));
}

namespace {

// -1, 0 or 1 as ORDER BY with the BINARY collation compares two cells as select() builds them:
// NULL, then numbers (exactly, whole or not), then text, then blobs (arrays of their bytes).
int compareCells(const Json& a, const Json& b) {
  // Cells of different kinds are decided by rank alone, so a number sorts before a text whatever
  // their contents.
  auto rank = [](const Json& cell) { return cell.is_null() ? 0 : cell.is_number() ? 1 : cell.is_string() ? 2 : 3; };
  const int rank_a = rank(a), rank_b = rank(b);
  if (rank_a != rank_b) return rank_a < rank_b ? -1 : 1;
  if (rank_a == 0) return 0;
  if (rank_a == 1) {
    if (a.is_number_float() || b.is_number_float()) {
      // A whole number beyond 2^53 against a double: compared as the long doubles that hold both.
      const auto x = a.get<long double>(), y = b.get<long double>();
      return x < y ? -1 : x > y;
    }
    const auto x = a.get<int64_t>(), y = b.get<int64_t>();
    return x < y ? -1 : x > y;
  }
  if (rank_a == 2) {
    // std::string compares chars as unsigned bytes and puts a prefix first, which is the order of
    // BINARY. The result is then reduced to -1, 0 or 1.
    const int order = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return order < 0 ? -1 : order > 0;
  }
  return a < b ? -1 : b < a;  // byte arrays: element by element, then the shorter first
}

}  // namespace

// Sorts in memory by the trailing key columns, then removes them and appends the rest as JSON
// text. `order.descending` holds one flag per key column, so its size tells how many columns are
// keys.
void Connection::selectTextInOrder(const std::string& sql, const Json& values, const sqlbridge::TextOrder& order,
                                   std::string& out) {
  Json rows = select(sql, values);
  const size_t keys = order.descending.size();
  auto& list = rows.get_ref<Json::array_t&>();
  auto keyOf = [&](const Json& row, size_t key) -> const Json& {
    const auto& fields = row.get_ref<const Json::object_t&>();
    // Counts from the end of the row, which relies on Json objects keeping column order. With five
    // columns and two keys, key 0 is at index 3 and key 1 at index 4.
    return (fields.begin() + static_cast<std::ptrdiff_t>(fields.size() - keys + key))->second;
  };
  // Must come before the sort: a shorter row would make the subtraction in keyOf wrap around and
  // read outside the row.
  for (const Json& row : list)
    if (row.size() < keys) throw DatabaseError("The statement answers fewer columns than its order key takes.");
  // The sort is stable, so rows with equal keys stay in the order the statement gave them.
  std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
    for (size_t key = 0; key < keys; ++key) {
      const int compared = compareCells(keyOf(a, key), keyOf(b, key));
      if (compared != 0) return order.descending[key] ? compared > 0 : compared < 0;
    }
    return false;
  });
  // The keys can go only after sorting, since keyOf finds them by their distance from the row's
  // end.
  for (Json& row : list) {
    auto& fields = row.get_ref<Json::object_t&>();
    fields.erase(fields.end() - static_cast<std::ptrdiff_t>(keys), fields.end());
  }
  appendJsJson(out, rows);
}

const sqlbridge::TextWriters& jsTextWriters() {
  // If the core's longest number text ever outgrew the bridge's limit, the build would stop here.
  static_assert(kMaxJsNumberBytes <= sqlbridge::kMaxTextNumberBytes);
  // Both are linear in the text's length: room for no text and for a long one is room for any.
  static_assert(maxJsStringBytes(0) <= sqlbridge::maxTextStringBytes(0) &&
                maxJsStringBytes(1 << 30) <= sqlbridge::maxTextStringBytes(1 << 30));
  static const sqlbridge::TextWriters writers{writeJsNumber, writeJsString, writeJsUtf8String};
  return writers;
}

ExecResult Database::execute(const std::string& sql, const Json& params) {
  refuseInexactParameters(params);
  return connection_.execute(sql, params);
}

// Makes no exactness check of its own: boundValue has already refused such numbers, so values
// built another way need checking by the caller.
ExecResult Database::executeTyped(const std::string& sql, sqlbridge::BoundValues params) {
  return connection_.executeTyped(sql, params);
}

// Rebuilds the values as a JSON array, copying texts, and runs this connection's execute. The
// order is kept, as it decides which placeholder gets which value.
ExecResult Connection::executeTyped(const std::string& sql, sqlbridge::BoundValues values) {
  Json json = Json::array();
  auto& elements = json.get_ref<Json::array_t&>();
  elements.reserve(values.size());
  for (const sqlbridge::BoundValue& value : values) {
    switch (value.kind()) {
      case sqlbridge::BoundValue::Kind::Null:
        elements.emplace_back(nullptr);
        break;
      case sqlbridge::BoundValue::Kind::Number:
        elements.emplace_back(value.asNumber());
        break;
      case sqlbridge::BoundValue::Kind::Text:
        elements.emplace_back(std::string(value.asText()));
        break;
    }
  }
  return execute(sql, json);
}

// A deque is needed for `texts`: adding to its end leaves references to earlier strings valid, so
// texts bound for previous parameters stay readable.
sqlbridge::BoundValue boundValue(const Json& value, std::deque<std::string>& texts) {
  if (isInexactWholeNumber(value)) refuseInexactNumber("A value given to the database", value);
  std::string printed;
  const sqlbridge::BoundValue bound = sqlbridge::boundValueOf(value, printed);
  // Nothing printed means the value was bound directly. Otherwise the text is moved into `texts`
  // and bound anew from there, because `printed` ends with this function.
  if (printed.empty()) return bound;
  return sqlbridge::BoundValue::text(texts.emplace_back(std::move(printed)));
}

void Database::begin() {
  // IMMEDIATE takes the write lock up front, so a busy file fails here and not at COMMIT.
  connection_.execute("BEGIN IMMEDIATE", Json::array());
  // Set only once BEGIN has succeeded. inTransaction calls begin outside its try block, so a
  // failed BEGIN is not followed by a rollback.
  in_transaction_ = true;
}

void Database::commit() {
  connection_.execute("COMMIT", Json::array());
  // If COMMIT throws, the flag stays set and inTransaction goes on to roll back.
  in_transaction_ = false;
}

// Runs while inTransaction is handling another exception, so a failing ROLLBACK is swallowed and
// the first error reaches the caller. The flag is cleared either way.
void Database::rollback() noexcept {
  try {
    connection_.execute("ROLLBACK", Json::array());
  } catch (...) {
    // SQLite may already have rolled back (for example after a full disk); nothing is left open.
  }
  in_transaction_ = false;
}

}  // namespace core::db
