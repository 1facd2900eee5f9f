// Binding and conversion by the bridge's rules, and one-statement
// helpers on a raw connection. Pure SQLite, no threads: the WebAssembly core compiles this too.
#include "sql_values.h"

#include "sql_guard.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace sqlbridge {

BoundValue boundValueOf(const Json& value, std::string& printed) {
  switch (value.type()) {
    case Json::value_t::null:
      return BoundValue::null();
    case Json::value_t::string:
      return BoundValue::text(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
      return BoundValue::number(static_cast<double>(value.get<int64_t>()));
    case Json::value_t::number_unsigned:
      return BoundValue::number(static_cast<double>(value.get<uint64_t>()));
    case Json::value_t::number_float:
      return BoundValue::number(value.get<double>());
    default:
      // true, false, arrays, objects (and anything else): their compact JSON text.
      printed = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return BoundValue::text(printed);
  }
}

namespace {

constexpr const char* kProtocolPrefix = "encountered unexpected or invalid data: ";

// Finalizes a prepared statement when it goes out of scope.
struct StatementGuard {
  sqlite3_stmt* statement = nullptr;
  StatementGuard() = default;
  StatementGuard(const StatementGuard&) = delete;
  StatementGuard& operator=(const StatementGuard&) = delete;
  ~StatementGuard() {
    if (statement) sqlite3_finalize(statement);
  }
};

void checkBind(sqlite3_stmt* statement, int rc) {
  if (rc != SQLITE_OK) throw sqlError(sqlite3_db_handle(statement));
}

// How bound text is held: in place (SQLITE_STATIC) when `values` outlive the statement's run,
// which ends with its bindings cleared or the statement finalized; otherwise copied.
enum class TextBinding { InPlace, Copied };

void bindOne(sqlite3_stmt* statement, int index, const BoundValue& value, TextBinding binding) {
  switch (value.kind()) {
    case BoundValue::Kind::Null:
      checkBind(statement, sqlite3_bind_null(statement, index));
      return;
    case BoundValue::Kind::Number:
      checkBind(statement, sqlite3_bind_double(statement, index, value.asNumber()));
      return;
    case BoundValue::Kind::Text: {
      const std::string_view text = value.asText();
      // SQLite binds NULL for a null pointer; empty text stays text.
      checkBind(statement, sqlite3_bind_text64(statement, index, text.data() ? text.data() : "", text.size(),
                                               binding == TextBinding::InPlace ? SQLITE_STATIC : SQLITE_TRANSIENT,
                                               SQLITE_UTF8));
      return;
    }
  }
}

// A JSON value bound by the bridge's rule, as the value it stands for.
void bindOne(sqlite3_stmt* statement, int index, const Json& value, TextBinding binding) {
  std::string printed;
  const BoundValue bound = boundValueOf(value, printed);
  bindOne(statement, index, bound, printed.empty() ? binding : TextBinding::Copied);
}

// How many values a statement may take, and the one for parameter value n (from 0).
size_t valueCount(const Json& values) {
  if (!values.is_null() && !values.is_array())
    throw SqlBridgeError(SqlBridgeError::Kind::Sql, std::string(kProtocolPrefix) + "values must be an array");
  return values.is_array() ? values.size() : 0;
}
size_t valueCount(BoundValues values) { return values.size(); }
const Json& valueAt(const Json& values, size_t n) { return values[n]; }
const BoundValue& valueAt(BoundValues values, size_t n) { return values[n]; }

// Parses the digits of a parameter name ("?3", "$3"); 0 when they are not a positive integer.
size_t parameterNumber(const char* digits) {
  if (!*digits) return 0;
  size_t n = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<size_t>(*p - '0');
    if (n > 1'000'000) return 0;
  }
  return n;
}

// The value parameter `index` takes (its number from 1; 0 for none), `anonymous` counting the
// anonymous parameters met so far.
size_t parameterValue(sqlite3_stmt* statement, int index, size_t& anonymous) {
  const char* name = sqlite3_bind_parameter_name(statement, index);
  if (!name) return ++anonymous;
  if (name[0] == '?') return parameterNumber(name + 1);
  if (name[0] == '$') {
    const size_t n = parameterNumber(name + 1);
    if (n == 0)
      throw SqlBridgeError(SqlBridgeError::Kind::Sql,
                           std::string(kProtocolPrefix) +
                               "parameters with non-integer names are not currently supported: " + (name + 1));
    return n;
  }
  throw SqlBridgeError(SqlBridgeError::Kind::Sql, std::string(kProtocolPrefix) + "unsupported SQL parameter format: " + name);
}

// Binds `values` to the statement's parameters. Anonymous "?" parameters take the values in
// order, counting on from `offset` (the anonymous parameters of earlier statements in the
// same query string); "?NNN" and "$NNN" take value NNN. Parameters without a value stay NULL.
// Returns how many anonymous parameters this statement consumed.
template <typename Values>
size_t bindFrom(sqlite3_stmt* statement, const Values& values, size_t offset, TextBinding binding = TextBinding::InPlace) {
  const size_t count = valueCount(values);
  const int parameters = sqlite3_bind_parameter_count(statement);
  size_t anonymous = offset;
  for (int index = 1; index <= parameters; ++index) {
    const size_t n = parameterValue(statement, index, anonymous);
    if (n == 0 || n > count) continue;  // SQLite leaves an unbound parameter NULL
    bindOne(statement, index, valueAt(values, n - 1), binding);
  }
  return anonymous - offset;
}

// bindFrom for a kept statement of one string, with the value of each parameter found once and
// kept in `numbers`: SQLite looks a numbered parameter's name up in a list, so asking for every
// name on every run grows with the square of their count.
template <typename Values>
void bindKept(sqlite3_stmt* statement, const Values& values, std::optional<std::vector<uint32_t>>& kept) {
  const size_t count = valueCount(values);
  if (!kept) {
    const int parameters = sqlite3_bind_parameter_count(statement);
    std::vector<uint32_t> found;
    found.reserve(static_cast<size_t>(parameters));
    size_t anonymous = 0;
    for (int index = 1; index <= parameters; ++index)
      found.push_back(static_cast<uint32_t>(parameterValue(statement, index, anonymous)));
    kept = std::move(found);
  }
  const std::vector<uint32_t>& numbers = *kept;
  for (size_t index = 0; index < numbers.size(); ++index) {
    const size_t n = numbers[index];
    if (n == 0 || n > count) continue;
    bindOne(statement, static_cast<int>(index + 1), valueAt(values, n - 1), TextBinding::InPlace);
  }
}

// A text cell's bytes; none (answered as null) when SQLite could not give them.
std::optional<std::string_view> textBytes(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
  if (!text) return size == 0 ? std::optional<std::string_view>("") : std::nullopt;
  return std::string_view(text, size);
}

// A text cell's bytes read by textBytes, as its characters; none when they are not UTF-8.
std::optional<std::string_view> utf8Only(const std::optional<std::string_view>& text) {
  if (text && !isValidUtf8(text->data(), text->size())) return std::nullopt;
  return text;
}

// A text cell's characters; none (answered as null) when SQLite could not give them or they
// are not UTF-8.
std::optional<std::string_view> textCell(sqlite3_value* value) { return utf8Only(textBytes(value)); }

// One cell, handed to `place` as the arguments a Json is constructed from, so that a row's
// field is built where it lies rather than moved there from a temporary. The value comes from
// sqlite3_column_value, which reads the cell without taking the connection's lock each time;
// the statement's connection is held by this thread alone. A text cell's bytes are `text`, as
// textBytes read them.
template <typename Place>
void placeValue(sqlite3_value* value, int type, const std::optional<std::string_view>& text, Place&& place) {
  switch (type) {
    case SQLITE_NULL:
      place(nullptr);
      return;
    case SQLITE_INTEGER:
      place(static_cast<int64_t>(sqlite3_value_int64(value)));
      return;
    case SQLITE_FLOAT: {
      const double number = sqlite3_value_double(value);
      if (std::isfinite(number))
        place(number);
      else
        place(nullptr);
      return;
    }
    case SQLITE_TEXT:
      if (std::optional<std::string_view> characters = utf8Only(text))
        place(std::string(*characters));
      else
        place(nullptr);
      return;
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
      const int size = sqlite3_value_bytes(value);
      Json::array_t array;
      array.reserve(static_cast<size_t>(size));
      for (int i = 0; bytes && i < size; ++i) array.emplace_back(static_cast<int64_t>(bytes[i]));
      place(std::move(array));
      return;
    }
    default:
      requireSupportedDatatype("storage class " + std::to_string(type));
      place(nullptr);
      return;
  }
}

// One cell typed as placeValue would convert it, without building the value.
ReadValue readValue(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return ReadValue::integer(static_cast<int64_t>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: {
      const double number = sqlite3_value_double(value);
      return std::isfinite(number) ? ReadValue::real(number) : ReadValue::null();
    }
    case SQLITE_TEXT:
      if (std::optional<std::string_view> text = textCell(value)) return ReadValue::text(*text);
      return ReadValue::null();
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      const int size = sqlite3_value_bytes(value);
      return ReadValue::text(std::string_view(bytes ? bytes : "", static_cast<size_t>(size)), ReadValue::Kind::Blob);
    }
    default:
      return ReadValue::null();
  }
}

// Walks the statements of one query string: prepares each in turn, skipping empty ones
// (whitespace, comments). `fn(statement)` runs each; returns false when the string is used up.
class StatementWalker {
 public:
  StatementWalker(sqlite3* db, const std::string& query)
      : db_(db), tail_(query.data()), end_(query.data() + query.size()) {}

  // Prepares the next non-empty statement into `guard`; false when none is left.
  bool next(StatementGuard& guard) {
    if (guard.statement) {
      sqlite3_finalize(guard.statement);
      guard.statement = nullptr;
    }
    while (tail_ < end_) {
      const char* next = nullptr;
      int rc = sqlite3_prepare_v2(db_, tail_, static_cast<int>(end_ - tail_), &guard.statement, &next);
      if (rc != SQLITE_OK) throw sqlError(db_);
      tail_ = next ? next : end_;
      if (guard.statement) return true;
    }
    return false;
  }

 private:
  sqlite3* db_;
  const char* tail_;
  const char* end_;
};

// Runs one bound statement to its end; adds its changed rows to `result`.
void stepExecute(sqlite3* db, sqlite3_stmt* statement, ExecResult& result) {
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw sqlError(db);
  // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE; a statement that
  // changed nothing (BEGIN, CREATE, a SELECT) reports 0, not that stale count.
  if (sqlite3_total_changes64(db) != before) result.rows_affected += sqlite3_changes64(db);
}

// Runs one prepared statement to its end; adds its changed rows to `result`. Returns the
// anonymous parameters it consumed.
template <typename Values>
size_t runExecute(sqlite3* db, sqlite3_stmt* statement, const Values& values, size_t offset, ExecResult& result) {
  const size_t consumed = bindFrom(statement, values, offset);
  stepExecute(db, statement, result);
  return consumed;
}

// Where a text answer is written: `buffer`, never zero-filled, kept at least as long as what is
// written and grown geometrically when the next value might not fit. Finished, what was written
// goes to the end of `out` in one copy; unfinished, `out` is left as it was: a failed text answer
// adds nothing.
// Thread-safety: used by the one thread stepping its statement.
class TextCursor {
 public:
  // `expected`: the room the answer likely takes, made at once.
  TextCursor(std::string& out, TextBuffer& buffer, size_t expected)
      : out_(out), buffer_(buffer.data), end_(buffer.data + buffer.size), owner_(buffer) {
    at_ = ensure(buffer_, std::max(expected, kFirstRoom));
  }
  ~TextCursor() {
    owner_.data = buffer_;
    owner_.size = static_cast<size_t>(end_ - buffer_);
  }
  TextCursor(const TextCursor&) = delete;
  TextCursor& operator=(const TextCursor&) = delete;

  // Where the next text goes: room for `bytes` at the end of what was written.
  char* at(size_t bytes) { return at_ = ensure(at_, bytes); }
  // `at`, a place within what was handed out, with room for `bytes` after it; growing moves the
  // buffer, so the place returned is the one to write at.
  char* ensure(char* at, size_t bytes) {
    if (static_cast<size_t>(end_ - at) >= bytes) return at;
    return grow(at, bytes);
  }
  // Marks what was written up to `end`.
  void wrote(char* end) { at_ = end; }
  void put(char c) {
    char* place = at(1);
    *place = c;
    at_ = place + 1;
  }
  // The length of the answer written so far, and where a place lies in it (offsets stay valid
  // when the buffer moves).
  size_t written() const { return static_cast<size_t>(at_ - buffer_); }
  size_t offsetOf(const char* at) const { return static_cast<size_t>(at - buffer_); }
  const char* text() const { return buffer_; }
  std::string& out() { return out_; }
  void finish() { out_.append(buffer_, written()); }

 private:
  static constexpr size_t kFirstRoom = 4096;

  char* grow(char* at, size_t bytes) {
    const size_t used = static_cast<size_t>(at - buffer_);
    const size_t size = std::max(used + bytes, 2 * static_cast<size_t>(end_ - buffer_));
    // realloc may move a large block by remapping its pages instead of copying them.
    char* grown = static_cast<char*>(std::realloc(buffer_, size));
    if (!grown) throw std::bad_alloc();
    buffer_ = grown;
    end_ = grown + size;
    return grown + used;
  }

  std::string& out_;
  char* buffer_;
  char* end_;
  char* at_ = nullptr;
  TextBuffer& owner_;  // given the buffer back, however it grew
};

// A statement's result columns, read once per run rather than once per row: the distinct names
// in first-seen order and where each column lands in the row object, so that rows are built in
// place without searching their keys.
// Thread-safety: used by the one thread stepping its statement.
class RowShape {
 public:
  // The last `key_columns` columns are an order key (see TextOrder): read, never written.
  explicit RowShape(sqlite3_stmt* statement, size_t key_columns = 0) {
    const int columns = sqlite3_column_count(statement);
    if (static_cast<size_t>(columns) < key_columns)
      throw SqlBridgeError(SqlBridgeError::Kind::Sql, "The statement answers fewer columns than its order key takes.");
    written_ = static_cast<size_t>(columns) - key_columns;
    slots_.reserve(written_);
    cells_.resize(static_cast<size_t>(columns));
    types_.resize(static_cast<size_t>(columns));
    texts_.resize(written_);
    for (int column = 0; column < static_cast<int>(written_); ++column) {
      const char* name = sqlite3_column_name(statement, column);
      std::string key = name ? name : "";
      name_bytes_ += key.size();
      size_t slot = 0;
      while (slot < names_.size() && names_[slot] != key) ++slot;
      if (slot == names_.size()) names_.push_back(std::move(key));
      slots_.push_back(slot);
    }
    // The column each name takes its value from: the last one of that name.
    sources_.resize(names_.size());
    for (size_t column = 0; column < slots_.size(); ++column) sources_[slots_[column]] = column;
  }

  // Reads the current row's cells once, for both the size estimate and the conversion, and
  // answers roughly what the row takes once converted: a node and a key per column, the text
  // of a string, a node per byte of a blob. Read before converting, so an oversized row costs
  // nothing.
  size_t read(sqlite3_stmt* statement) {
    constexpr size_t kNode = sizeof(Json);
    size_t size = kNode + 2 * kNode * slots_.size() + name_bytes_;
    for (size_t column = 0; column < cells_.size(); ++column) {
      sqlite3_value* value = sqlite3_column_value(statement, static_cast<int>(column));
      const int type = sqlite3_value_type(value);
      cells_[column] = value;
      types_[column] = type;
      if (column >= written_) continue;
      if (type == SQLITE_TEXT) {
        // Read once, for the estimate and for the answer.
        texts_[column] = textBytes(value);
        size += texts_[column] ? texts_[column]->size() : static_cast<size_t>(sqlite3_value_bytes(value));
      }
      if (type == SQLITE_BLOB) size += kNode * static_cast<size_t>(sqlite3_value_bytes(value));
    }
    return size;
  }

  // The row last read's order key: its cells after the written ones.
  size_t keyColumns() const { return cells_.size() - written_; }
  sqlite3_value* keyCell(size_t key) const { return cells_[written_ + key]; }
  int keyType(size_t key) const { return types_[written_ + key]; }

  // The row last read as an object in column order, in `row` (null until now); a repeated
  // name keeps its first position and the later value.
  void convertInto(Json& row) const {
    row = Json::value_t::object;
    auto& fields = row.get_ref<Json::object_t&>();
    fields.reserve(names_.size());
    for (size_t column = 0; column < slots_.size(); ++column) {
      const size_t slot = slots_[column];
      // Slots are numbered in first-seen order, so a new name is always the next one.
      if (slot == fields.size()) {
        const std::string& key = names_[slot];
        placeValue(cells_[column], types_[column], texts_[column], [&](auto&&... value) {
          fields.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<decltype(value)>(value)...));
        });
      } else {
        Json& field = (fields.begin() + static_cast<std::ptrdiff_t>(slot))->second;
        placeValue(cells_[column], types_[column], texts_[column],
                   [&](auto&&... value) { field = Json(std::forward<decltype(value)>(value)...); });
      }
    }
  }

  // The row last read as a JSON object written through `cursor` from `at`: the text
  // convertInto's row prints as with `writers`, written from the cells without building it.
  // Returns where it ended.
  char* writeInto(TextCursor& cursor, char* at, const TextWriters& writers) {
    if (keys_.empty() && !names_.empty()) {
      // Each key with its separators, written once per statement run.
      for (size_t slot = 0; slot < names_.size(); ++slot) {
        const size_t offset = key_text_.size();
        key_text_.resize(offset + maxTextStringBytes(names_[slot].size()) + 2);
        char* key = key_text_.data() + offset;
        *key = slot == 0 ? '{' : ',';
        char* end = writers.string(key + 1, names_[slot]);
        *end++ = ':';
        keys_.push_back({offset, static_cast<size_t>(end - key)});
        key_text_.resize(offset + keys_.back().size);
        row_room_ += keys_.back().size;
      }
      key_text_.append(kKeyBlock, ' ');
      row_room_ += names_.size() * kValueRoom;
    }
    // Room for every key and every value but a text or a blob, which makes its own (and keeps
    // this much after it).
    at = cursor.ensure(at, row_room_);
    if (names_.empty()) *at++ = '{';
    for (size_t slot = 0; slot < names_.size(); ++slot) {
      // Copied in whole blocks: what runs past the key lies in the room of the value after it,
      // and the padding after the last key keeps the reads within key_text_.
      const KeySpan key = keys_[slot];
      const char* from = key_text_.data() + key.offset;
      for (size_t done = 0; done < key.size; done += kKeyBlock) std::memcpy(at + done, from + done, kKeyBlock);
      at += key.size;
      const size_t column = sources_[slot];
      at = writeValue(cursor, at, column, writers);
    }
    *at++ = '}';
    return at;
  }

 private:
  // The most a value other than text or a blob takes: a number, or "null".
  static constexpr size_t kValueRoom = kMaxTextNumberBytes;
  // Keys are copied this many bytes at a time; less than the room of a value.
  static constexpr size_t kKeyBlock = 16;
  static_assert(kKeyBlock < kValueRoom);
  struct KeySpan {
    size_t offset;
    size_t size;
  };

  // One column's cell of the row last read as the JSON placeValue builds for it would print.
  char* writeValue(TextCursor& cursor, char* at, size_t column, const TextWriters& writers) const {
    sqlite3_value* value = cells_[column];
    const int type = types_[column];
    switch (type) {
      case SQLITE_INTEGER:
        return std::to_chars(at, at + kValueRoom, static_cast<int64_t>(sqlite3_value_int64(value))).ptr;
      case SQLITE_FLOAT: {
        const double number = sqlite3_value_double(value);
        if (std::isfinite(number)) return writers.number(at, number);
        break;
      }
      case SQLITE_TEXT:
        // textCell's rule, the UTF-8 check made by the writer as it goes.
        if (const std::optional<std::string_view>& text = texts_[column]) {
          at = cursor.ensure(at, maxTextStringBytes(text->size()) + row_room_);
          if (char* end = writers.utf8String(at, *text)) return end;
        }
        break;
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
        const int size = sqlite3_value_bytes(value);
        // "[" and "]", and up to four characters per byte ("255,").
        at = cursor.ensure(at, 4 * static_cast<size_t>(size) + 2 + row_room_);
        *at++ = '[';
        for (int i = 0; bytes && i < size; ++i) {
          if (i > 0) *at++ = ',';
          at = std::to_chars(at, at + 3, bytes[i]).ptr;
        }
        *at++ = ']';
        return at;
      }
      case SQLITE_NULL:
        break;
      default:
        requireSupportedDatatype("storage class " + std::to_string(type));
        break;
    }
    std::memcpy(at, "null", 4);
    return at + 4;
  }

  std::vector<std::string> names_;
  std::vector<size_t> slots_;
  std::vector<size_t> sources_;  // per name, the column whose value it takes
  // Text answers only: per name, its text with separators, within key_text_.
  std::vector<KeySpan> keys_;
  std::string key_text_;  // the keys one after another, then kKeyBlock bytes of padding
  size_t row_room_ = 2;   // with keys_: their length and room for a value each, the braces
  std::vector<sqlite3_value*> cells_;  // the current row's, valid until the next step
  std::vector<int> types_;             // their storage classes
  std::vector<std::optional<std::string_view>> texts_;  // a written text cell's bytes, as textBytes read them
  size_t name_bytes_ = 0;
  size_t written_ = 0;  // the columns written; those after them are the order key
};

// A text answer's rows with their order keys, put in order once all are written. Each key is
// kept as bytes whose plain byte order is ORDER BY's order (see appendKey), so that putting
// the rows in order compares bytes only.
// Thread-safety: used by the one thread stepping its statement.
class OrderedRows {
 public:
  explicit OrderedRows(const TextOrder& order) : descending_(order.descending.begin(), order.descending.end()) {}

  size_t keyColumns() const { return descending_.size(); }

  // The row just written at out[begin, end), and its key from `shape`'s current row.
  void add(const RowShape& shape, size_t begin, size_t end) {
    const size_t start = keys_.size();
    for (size_t key = 0; key < descending_.size(); ++key) {
      const size_t term = keys_.size();
      appendKey(shape.keyCell(key), shape.keyType(key));
      if (descending_[key]) invert(keys_.data() + term, keys_.size() - term);
    }
    rows_.push_back(Row{begin, end, start, keys_.size() - start});
  }

  // The answer written through `cursor`, "[", the rows separated by commas, and "]", to the end
  // of its `out` with the rows in key order (the same bytes, moved); `out` as it was if that
  // fails.
  void finishInOrder(TextCursor& cursor) {
    const std::vector<Entry> order = inKeyOrder();
    std::string& out = cursor.out();
    const size_t kept = out.size();
    try {
      out.reserve(kept + cursor.written() + 1);
      out += '[';
      const char* text = cursor.text();
      for (size_t n = 0; n < order.size(); ++n) {
        if (n > 0) out += ',';
        const Row& row = rows_[order[n].row];
        out.append(text + row.begin, row.end - row.begin);
      }
      out += ']';
    } catch (...) {
      out.resize(kept);
      throw;
    }
  }

 private:
  struct Row {
    size_t begin, end;           // its text, as offsets in the answer's buffer
    size_t key_offset, key_size;  // its key in keys_
  };
  // A row while it is put in order: sixteen bytes of its key from the place being compared,
  // zero past the key's end, as two numbers whose order is the bytes' order.
  struct Entry {
    uint64_t high, low;
    uint32_t row;
  };
  static constexpr size_t kPartBytes = 16;

  // One cell's key: a class byte (NULL, negative, zero, positive number, text, blob), then for a
  // number its exponent and 64-bit mantissa, exactly for whole numbers and doubles alike; for
  // text and blobs their bytes with each 0 written as 0 255, ended by 0 0, so a shorter value
  // comes before a longer one it begins. No key begins another, so keys of several cells
  // compare cell by cell.
  void appendKey(sqlite3_value* value, int type) {
    switch (type) {
      case SQLITE_NULL:
        keys_ += '\0';
        return;
      case SQLITE_INTEGER: {
        const int64_t whole = sqlite3_value_int64(value);
        const uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
        if (magnitude == 0) return appendNumber(0, 0, 0);
        const int shift = __builtin_clzll(magnitude);
        return appendNumber(whole < 0 ? -1 : 1, 63 - shift, magnitude << shift);
      }
      case SQLITE_FLOAT: {
        const double real = sqlite3_value_double(value);
        if (real == 0 || std::isnan(real)) return appendNumber(0, 0, 0);
        const int sign = real < 0 ? -1 : 1;
        if (std::isinf(real)) return appendNumber(sign, kInfiniteExponent, ~uint64_t{0});
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(real), &exponent);  // in [0.5, 1)
        return appendNumber(sign, exponent - 1, static_cast<uint64_t>(std::ldexp(fraction, 64)));
      }
      default: {
        const bool text = type == SQLITE_TEXT;
        // Text as ORDER BY compares it: the database's UTF-8 bytes, whatever they hold.
        const auto* bytes = static_cast<const char*>(text ? static_cast<const void*>(sqlite3_value_text(value))
                                                           : sqlite3_value_blob(value));
        const size_t size = bytes ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0;
        keys_ += text ? '\4' : '\5';
        for (const char *from = bytes, *end = bytes + size; from < end;) {
          const auto* zero = static_cast<const char*>(std::memchr(from, 0, static_cast<size_t>(end - from)));
          if (!zero) {
            keys_.append(from, end);
            break;
          }
          keys_.append(from, zero + 1);
          keys_ += '\xff';
          from = zero + 1;
        }
        keys_.append(2, '\0');
        return;
      }
    }
  }

  // A number of `sign` as magnitude `mantissa` (its top bit set) times 2^(exponent - 63).
  void appendNumber(int sign, int exponent, uint64_t mantissa) {
    keys_ += static_cast<char>(2 + sign);
    if (sign == 0) return;
    char bytes[10];
    const auto biased = static_cast<uint16_t>(exponent + kExponentBias);
    bytes[0] = static_cast<char>(biased >> 8);
    bytes[1] = static_cast<char>(biased & 0xff);
    for (int at = 0; at < 8; ++at) bytes[2 + at] = static_cast<char>(mantissa >> (56 - 8 * at));
    // A greater magnitude is a smaller negative number.
    if (sign < 0)
      for (char& byte : bytes) byte = static_cast<char>(~byte);
    keys_.append(bytes, sizeof bytes);
  }

  // The rows in key order, equal keys in the order the rows came. Keys are compared sixteen
  // bytes at a time as two numbers, from the first byte not every key shares (the keys of one
  // list often begin alike, as dates of one year do); rows whose bytes are equal so far are put
  // in order again by their next sixteen, until their keys end. A key that ends first is zero
  // past its end, so where the bytes tie the shorter key comes first, as bytewise order has it.
  std::vector<Entry> inKeyOrder() const {
    std::vector<Entry> entries(rows_.size());
    for (size_t row = 0; row < entries.size(); ++row) entries[row].row = static_cast<uint32_t>(row);
    struct Span {
      size_t begin, end, from;  // entries [begin, end), their keys equal before byte `from`
    };
    std::vector<Span> spans;
    if (entries.size() > 1) spans.push_back({0, entries.size(), sharedBytes()});
    while (!spans.empty()) {
      const Span span = spans.back();
      spans.pop_back();
      Entry* first = entries.data() + span.begin;
      Entry* last = entries.data() + span.end;
      for (Entry* entry = first; entry < last; ++entry) readPart(*entry, span.from);
      std::sort(first, last, [&](const Entry& x, const Entry& y) {
        if (x.high != y.high) return x.high < y.high;
        if (x.low != y.low) return x.low < y.low;
        const size_t x_size = rows_[x.row].key_size;
        const size_t y_size = rows_[y.row].key_size;
        if (x_size != y_size) return x_size < y_size;
        return x.row < y.row;
      });
      // Runs of equal parts where a key goes on past them are told apart by what follows.
      const size_t next = span.from + kPartBytes;
      for (Entry* run = first; run < last;) {
        Entry* end = run + 1;
        bool goes_on = rows_[run->row].key_size > next;
        while (end < last && end->high == run->high && end->low == run->low) {
          goes_on = goes_on || rows_[end->row].key_size > next;
          ++end;
        }
        if (end - run > 1 && goes_on)
          spans.push_back({static_cast<size_t>(run - entries.data()), static_cast<size_t>(end - entries.data()), next});
        run = end;
      }
    }
    return entries;
  }

  // Every bit of `bytes` flipped, which reverses their order: eight bytes at a time.
  static void invert(char* bytes, size_t size) {
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      word = ~word;
      std::memcpy(bytes + at, &word, sizeof word);
    }
    for (; at < size; ++at) bytes[at] = static_cast<char>(~bytes[at]);
  }

  // How many first bytes every row's key shares.
  size_t sharedBytes() const {
    const char* first = keys_.data() + rows_[0].key_offset;
    size_t shared = rows_[0].key_size;
    for (const Row& row : rows_) {
      shared = std::min(shared, row.key_size);
      const char* key = keys_.data() + row.key_offset;
      shared = static_cast<size_t>(std::mismatch(first, first + shared, key).first - first);
    }
    return shared;
  }

  // The sixteen bytes of the entry's key from `from`, zero past its end.
  void readPart(Entry& entry, size_t from) const {
    const Row& row = rows_[entry.row];
    unsigned char part[kPartBytes] = {};
    if (from < row.key_size)
      std::memcpy(part, keys_.data() + row.key_offset + from, std::min(kPartBytes, row.key_size - from));
    entry.high = bigEndian(part);
    entry.low = bigEndian(part + 8);
  }

  static uint64_t bigEndian(const unsigned char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }

  // Doubles' exponents lie within ±1100; infinity is past them all.
  static constexpr int kExponentBias = 16384;
  static constexpr int kInfiniteExponent = 16000;

  std::vector<char> descending_;
  std::vector<Row> rows_;
  std::string keys_;  // every row's key, one after another
};

// Runs one prepared statement, handing every row to `take(shape)`; `answer_size` carries the
// estimate over the statements of one query string, the same for rows built and rows written.
template <typename Take>
size_t runSelect(sqlite3* db, sqlite3_stmt* statement, const Json& values, size_t offset, size_t& answer_size,
                 Take&& take, size_t key_columns = 0) {
  const size_t consumed = bindFrom(statement, values, offset);
  std::optional<RowShape> shape;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    // Read after the first step: a kept statement prepared again for a changed schema may
    // answer other columns than before.
    if (!shape) shape.emplace(statement, key_columns);
    answer_size += shape->read(statement);
    if (answer_size > kMaxAnswerBytes)
      throw SqlBridgeError(SqlBridgeError::Kind::TooLarge,
                           "The answer to this query is larger than " + std::to_string(kMaxAnswerBytes >> 20) +
                               " MB, the most one answer may hold, so it was stopped. Ask for fewer rows or "
                               "columns.");
    take(*shape);
  }
  if (rc != SQLITE_DONE) throw sqlError(db);
  return consumed;
}

// Rows converted into the array `rows`.
struct BuildRows {
  Json& rows;
  void operator()(const RowShape& shape) { shape.convertInto(rows.get_ref<Json::array_t&>().emplace_back()); }
};

// Rows written after the "[" of an array through `cursor`, comma-separated; the caller closes it.
// With `ordered`, each row's place and key are kept for putting them in order.
struct WriteRows {
  TextCursor& cursor;
  const TextWriters& writers;
  OrderedRows* ordered = nullptr;
  bool first = true;
  size_t keyColumns() const { return ordered ? ordered->keyColumns() : 0; }
  void operator()(RowShape& shape) {
    char* at = cursor.at(1);
    if (!first) *at++ = ',';
    first = false;
    // Offsets, not places: writing the row may move the buffer.
    const size_t begin = cursor.offsetOf(at);
    char* end = shape.writeInto(cursor, at, writers);
    cursor.wrote(end);
    if (ordered) ordered->add(shape, begin, cursor.offsetOf(end));
  }
};

// An answer of rows as a JSON array through `cursor`, the statements' rows written by `run`,
// then put in `order` when given.
template <typename Run>
void writeArray(TextCursor& cursor, const TextWriters& writers, const TextOrder* order, Run&& run) {
  cursor.put('[');
  std::optional<OrderedRows> ordered;
  if (order) ordered.emplace(*order);
  WriteRows write{cursor, writers, ordered ? &*ordered : nullptr};
  run(write);
  if (ordered) return ordered->finishInOrder(cursor);
  cursor.put(']');
  cursor.finish();
}

// Room beyond a kept statement's last text answer: a long row or two more.
constexpr size_t kTextSlack = 64 * 1024;

// Returns a kept statement to its unused state (no open read, no bound values), however the
// run ended.
struct ResetGuard {
  sqlite3_stmt* statement;
  ~ResetGuard() {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
};

}  // namespace

SqlBridgeError sqlError(sqlite3* db) {
  if (!db)
    return SqlBridgeError(SqlBridgeError::Kind::Sql, "error returned from database: (code: 7) out of memory", SQLITE_NOMEM);
  if (std::optional<std::string> refusal = guardRefusal(db))
    return SqlBridgeError(SqlBridgeError::Kind::FileOutsideScope, *refusal);
  int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) == SQLITE_TOOBIG)
    return SqlBridgeError(SqlBridgeError::Kind::TooLarge,
                          "The statement was stopped because a value in it is larger than " +
                              std::to_string(kMaxValueBytes >> 20) + " MB, the most one value may hold.",
                          code);
  return SqlBridgeError(SqlBridgeError::Kind::Sql,
                        "error returned from database: (code: " + std::to_string(code) + ") " + sqlite3_errmsg(db), code);
}

bool isValidUtf8(const char* data, size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    // Plain ASCII eight bytes at a time: most stored text is.
    if (size - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;  // a continuation byte, an overlong lead (C0, C1) or beyond U+10FFFF
    }
    if (size - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

void requireSupportedDatatype(const std::string& type_name) {
  static const char* const kSupported[] = {"NULL", "TEXT",     "REAL", "INTEGER",  "NUMERIC",
                                           "BOOLEAN", "DATE", "TIME", "DATETIME", "BLOB"};
  for (const char* supported : kSupported)
    if (type_name == supported) return;
  throw SqlBridgeError(SqlBridgeError::Kind::UnsupportedDatatype, "unsupported datatype: " + type_name);
}

// The caller may step the statement after `values` are gone, so text is copied.
void bindValues(sqlite3_stmt* statement, const Json& values) { bindFrom(statement, values, 0, TextBinding::Copied); }

Json convertRow(sqlite3_stmt* statement) {
  RowShape shape(statement);
  shape.read(statement);
  Json row;
  shape.convertInto(row);
  return row;
}

namespace {

template <typename Values>
ExecResult executeEach(sqlite3* db, const std::string& query, const Values& values) {
  ExecResult result;
  StatementWalker walker(db, query);
  StatementGuard guard;
  size_t offset = 0;
  while (walker.next(guard)) offset += runExecute(db, guard.statement, values, offset, result);
  result.last_insert_id = sqlite3_last_insert_rowid(db);
  return result;
}

}  // namespace

ExecResult executeOn(sqlite3* db, const std::string& query, const Json& values) { return executeEach(db, query, values); }

ExecResult executeTypedOn(sqlite3* db, const std::string& query, BoundValues values) {
  return executeEach(db, query, values);
}

Json selectOn(sqlite3* db, const std::string& query, const Json& values) {
  Json rows = Json::array();
  StatementWalker walker(db, query);
  StatementGuard guard;
  size_t offset = 0;
  size_t answer_size = 0;
  while (walker.next(guard)) offset += runSelect(db, guard.statement, values, offset, answer_size, BuildRows{rows});
  return rows;
}

void selectTextOn(sqlite3* db, const std::string& query, const Json& values, const TextWriters& writers,
                  std::string& out, const TextOrder* order) {
  TextBuffer buffer;
  TextCursor cursor(out, buffer, 0);
  StatementWalker walker(db, query);
  StatementGuard guard;
  size_t offset = 0;
  size_t answer_size = 0;
  writeArray(cursor, writers, order, [&](WriteRows& write) {
    while (walker.next(guard))
      offset += runSelect(db, guard.statement, values, offset, answer_size, write, write.keyColumns());
  });
}

StatementCache::StatementCache(sqlite3* db, std::size_t capacity) : db_(db), capacity_(capacity) {}

StatementCache::~StatementCache() { clear(); }

TextBuffer::~TextBuffer() { std::free(data); }

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  std::swap(data, other.data);
  std::swap(size, other.size);
  return *this;
}

void StatementCache::clear() {
  for (Entry& entry : entries_) sqlite3_finalize(entry.statement);
  entries_.clear();
  index_.clear();
}

StatementCache::Entry* StatementCache::entryFor(const std::string& query) {
  auto found = index_.find(query);
  if (found != index_.end()) {
    entries_.splice(entries_.begin(), entries_, found->second);
    return &*found->second;
  }
  if (capacity_ == 0) return nullptr;
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db_, query.data(), static_cast<int>(query.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         &tail) != SQLITE_OK)
    throw sqlError(db_);
  // Only a string that is exactly one statement is kept (anything after it but blanks and
  // semicolons means more statements, or comments: the uncached path handles those).
  const char* end = query.data() + query.size();
  bool single = statement != nullptr;
  for (const char* p = tail ? tail : end; single && p < end; ++p)
    if (*p != ';' && *p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') single = false;
  if (!single) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  Entry& entry = entries_.emplace_front();
  entry.query = query;
  entry.statement = statement;
  index_.emplace(query, entries_.begin());
  if (entries_.size() > capacity_) {
    index_.erase(entries_.back().query);
    sqlite3_finalize(entries_.back().statement);
    entries_.pop_back();
  }
  return &entries_.front();
}

template <typename Values>
ExecResult StatementCache::executeWith(const std::string& query, const Values& values) {
  Entry* entry = entryFor(query);
  if (!entry) return executeEach(db_, query, values);
  sqlite3_stmt* statement = entry->statement;
  ResetGuard reset{statement};
  ExecResult result;
  bindKept(statement, values, entry->parameters);
  stepExecute(db_, statement, result);
  result.last_insert_id = sqlite3_last_insert_rowid(db_);
  return result;
}

ExecResult StatementCache::execute(const std::string& query, const Json& values) { return executeWith(query, values); }

ExecResult StatementCache::executeTyped(const std::string& query, BoundValues values) {
  return executeWith(query, values);
}

Json StatementCache::select(const std::string& query, const Json& values) {
  Entry* entry = entryFor(query);
  if (!entry) return selectOn(db_, query, values);
  sqlite3_stmt* statement = entry->statement;
  ResetGuard reset{statement};
  Json rows = Json::array();
  size_t answer_size = 0;
  runSelect(db_, statement, values, 0, answer_size, BuildRows{rows});
  return rows;
}

void StatementCache::selectText(const std::string& query, const Json& values, const TextWriters& writers,
                                std::string& out, const TextOrder* order) {
  Entry* entry = entryFor(query);
  if (!entry) return selectTextOn(db_, query, values, writers, out, order);
  ResetGuard reset{entry->statement};
  // A list is asked for again and again at much the same length: room for the last answer and
  // some more, made at once, saves growing and copying the buffer as it fills.
  const size_t last = entry->text_bytes;
  TextCursor cursor(out, text_buffer_, last > 0 ? last + last / 8 + kTextSlack : 0);
  size_t answer_size = 0;
  writeArray(cursor, writers, order, [&](WriteRows& write) {
    runSelect(db_, entry->statement, values, 0, answer_size, write, write.keyColumns());
  });
  entry->text_bytes = cursor.written();
  // Kept for the next answer, sparing a fresh allocation's pages each time, unless it is huge.
  if (text_buffer_.size > kKeptTextBufferBytes) text_buffer_ = TextBuffer();
}

void StatementCache::selectEach(const std::string& query, const Json& values, const RowVisitor& visit) {
  Entry* entry = entryFor(query);
  if (!entry) return visitRows(selectOn(db_, query, values), visit);
  sqlite3_stmt* statement = entry->statement;
  ResetGuard reset{statement};
  bindFrom(statement, values, 0);
  std::vector<ReadValue> cells;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    // Read after the first step, as a kept statement prepared again may answer other columns.
    if (cells.empty()) cells.resize(static_cast<size_t>(sqlite3_column_count(statement)));
    for (size_t column = 0; column < cells.size(); ++column)
      cells[column] = readValue(sqlite3_column_value(statement, static_cast<int>(column)));
    visit(cells);
  }
  if (rc != SQLITE_DONE) throw sqlError(db_);
}

Json jsonOf(const ReadValue& cell) {
  switch (cell.kind()) {
    case ReadValue::Kind::Integer:
      return cell.asInteger();
    case ReadValue::Kind::Real:
      return cell.asNumber();
    case ReadValue::Kind::Text:
      return std::string(cell.asText());
    case ReadValue::Kind::Blob: {
      Json bytes = Json::array();
      for (char byte : cell.asText()) bytes.push_back(static_cast<int64_t>(static_cast<unsigned char>(byte)));
      return bytes;
    }
    case ReadValue::Kind::Null:
      break;
  }
  return nullptr;
}

void visitRows(const Json& rows, const RowVisitor& visit) {
  std::vector<ReadValue> cells;
  std::deque<std::string> blobs;
  for (const Json& row : rows) {
    cells.clear();
    blobs.clear();
    for (auto it = row.begin(); it != row.end(); ++it) {
      const Json& value = it.value();
      switch (value.type()) {
        case Json::value_t::number_integer:
          cells.push_back(ReadValue::integer(value.get<int64_t>()));
          break;
        case Json::value_t::number_unsigned:
          cells.push_back(ReadValue::integer(static_cast<int64_t>(value.get<uint64_t>())));
          break;
        case Json::value_t::number_float:
          cells.push_back(ReadValue::real(value.get<double>()));
          break;
        case Json::value_t::string:
          cells.push_back(ReadValue::text(value.get_ref<const std::string&>()));
          break;
        case Json::value_t::array: {
          std::string& bytes = blobs.emplace_back();
          for (const Json& byte : value) bytes += static_cast<char>(byte.get<int64_t>());
          cells.push_back(ReadValue::text(bytes, ReadValue::Kind::Blob));
          break;
        }
        default:
          cells.push_back(ReadValue::null());
          break;
      }
    }
    visit(cells);
  }
}

}  // namespace sqlbridge
