#pragma once
// Binding of JSON values to statement parameters and conversion of result rows to JSON, by
// the bridge's rules. Pure SQLite and no threads: the WebAssembly core compiles it too.
#include "bound_value.h"
#include "read_value.h"
#include "sql_error.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlbridge {

// Binds `values` (a JSON array) to parameters 1..n: null as NULL, a string as TEXT, every
// number as a 64-bit float, anything else as its compact JSON text.
void bindValues(sqlite3_stmt* statement, const Json& values);

// The current row as an object in column order; a repeated name keeps its first position
// and the later value.
Json convertRow(sqlite3_stmt* statement);

// How a text answer writes numbers and strings: in the JSON dialect of whoever reads it. Each
// writes at `at`, where there is room for the most it may write, and returns where it ended: a
// number at most kMaxTextNumberBytes, a string of n bytes at most 6n + 2 (a byte escaped to six).
struct TextWriters {
  char* (*number)(char* at, double value);
  // Any text (a column's name), bytes that are not UTF-8 written as the reader's JSON would.
  char* (*string)(char* at, std::string_view text);
  // A text cell: null, with nothing written, when it is not UTF-8 (the cell answers null).
  char* (*utf8String)(char* at, std::string_view text);
};
inline constexpr std::size_t kMaxTextNumberBytes = 32;
constexpr std::size_t maxTextStringBytes(std::size_t text_bytes) { return 6 * text_bytes + 2; }

// A text answer's rows put in order as they are written, instead of by an ORDER BY that would
// have SQLite sort the wide rows: the statement's last `descending.size()` result columns are
// the key, left out of the rows and compared as ORDER BY compares them with the BINARY
// collation (NULL first, then numbers, text, blobs), each descending where marked. Rows with
// equal keys keep the statement's order, so a key that is unique (ending with a rowid) gives
// the one order an ORDER BY of the same terms gives.
struct TextOrder {
  std::vector<bool> descending;
};

// `value` as the bridge binds it: null, a number, its text, or for anything else its compact
// JSON text, printed into `printed` (left empty otherwise), which the answer then points into.
BoundValue boundValueOf(const Json& value, std::string& printed);

// One statement on a raw connection. Errors are SqlBridgeError::Kind::Sql with the driver text.
// A query string holding several statements runs them in order: anonymous "?" parameters take
// the values on from where the previous statement stopped, "?NNN" and "$NNN" take value NNN;
// execute sums the changed rows, select collects the rows of all of them.
ExecResult executeOn(sqlite3* db, const std::string& query, const Json& values);
// The same with values typed by the caller: bound as the JSON values they stand for would be.
ExecResult executeTypedOn(sqlite3* db, const std::string& query, BoundValues values);
Json selectOn(sqlite3* db, const std::string& query, const Json& values);
// selectOn's rows as one JSON array appended to `out`, written straight from the cells with no
// row built: the text `writers` give selectOn's answer (the same values and column order, a
// repeated name in its first position with the later value), with the same errors and the same
// answer-size limit. On failure `out` is left as it was. With `order`, the rows of every
// statement are put in that order (see TextOrder).
void selectTextOn(sqlite3* db, const std::string& query, const Json& values, const TextWriters& writers,
                  std::string& out, const TextOrder* order = nullptr);

// The bytes a text answer is written into before it is handed on: grown as needed, never
// zero-filled, and kept between answers by whoever holds it.
struct TextBuffer {
  TextBuffer() = default;
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  char* data = nullptr;
  std::size_t size = 0;
};

// Rows as select answers them (objects) handed to `visit` as typed cells, in column order:
// what a connection without typed reading does for selectEach.
void visitRows(const Json& rows, const RowVisitor& visit);
// A typed cell as the JSON value select answers for it (a blob as an array of its bytes).
Json jsonOf(const ReadValue& cell);

// executeOn and selectOn with the connection's prepared statements kept for reuse, keyed by
// the query text, the least recently used dropped beyond `capacity`. A query string of several
// statements is not kept (it runs as executeOn would). Results are the same as executeOn's.
// Thread-safety: used by one thread at a time, like its connection; destroy it before closing
// the connection (it finalizes its statements).
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db, std::size_t capacity = 100);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  ExecResult execute(const std::string& query, const Json& values);
  // execute with values typed by the caller (see executeTypedOn).
  ExecResult executeTyped(const std::string& query, BoundValues values);
  Json select(const std::string& query, const Json& values);
  void selectText(const std::string& query, const Json& values, const TextWriters& writers, std::string& out,
                  const TextOrder* order = nullptr);
  // select's rows handed to `visit` one by one as typed cells, with no JSON value built: the
  // same values select answers (a repeated column name is handed as it stands). Only a string
  // of one statement.
  void selectEach(const std::string& query, const Json& values, const RowVisitor& visit);
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string query;
    sqlite3_stmt* statement = nullptr;
    std::size_t text_bytes = 0;  // its last text answer's length, the room the next one starts with
    // The value each parameter takes when it runs as a write (its number from 1; 0 for none),
    // found at its first such run.
    std::optional<std::vector<uint32_t>> parameters;
  };
  // The kept statement for `query`, prepared now if need be; null for a multi-statement string.
  Entry* entryFor(const std::string& query);
  template <typename Values>
  ExecResult executeWith(const std::string& query, const Values& values);

  // Text answers are written here first; kept up to this size for the next one.
  static constexpr std::size_t kKeptTextBufferBytes = std::size_t{64} << 20;

  sqlite3* db_;
  std::size_t capacity_;
  TextBuffer text_buffer_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The driver's text for the connection's last error:
// "error returned from database: (code: N) MESSAGE", N being SQLite's extended result code.
SqlBridgeError sqlError(sqlite3* db);

// Strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUtf8(const char* data, std::size_t size);

// Throws UnsupportedDatatype ("unsupported datatype: " + name) for a type name outside NULL,
// TEXT, REAL, INTEGER, NUMERIC, BOOLEAN, DATE, TIME, DATETIME and BLOB.
void requireSupportedDatatype(const std::string& type_name);

}  // namespace sqlbridge
