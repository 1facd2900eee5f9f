#pragma once
// A result cell read typed, for callers that take a few columns of many rows and would
// otherwise build a JSON object per row only to pick numbers and texts out of it.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace sqlbridge {

// A cell as select converts it, before any JSON value is made: NULL (also a non-finite float
// and text that is not UTF-8, which select answers as null), a 64-bit integer, a float, text,
// or a blob's bytes. Text and bytes are SQLite's, valid until the statement steps again.
class ReadValue {
 public:
  enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };

  constexpr ReadValue() = default;  // NULL
  static constexpr ReadValue null() { return ReadValue(); }
  static constexpr ReadValue integer(int64_t value) {
    ReadValue read;
    read.kind_ = Kind::Integer;
    read.integer_ = value;
    return read;
  }
  static constexpr ReadValue real(double value) {
    ReadValue read;
    read.kind_ = Kind::Real;
    read.real_ = value;
    return read;
  }
  static constexpr ReadValue text(std::string_view value, Kind kind = Kind::Text) {
    ReadValue read;
    read.kind_ = kind;
    read.text_ = value;
    return read;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool isNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Real; }
  constexpr bool isText() const { return kind_ == Kind::Text; }
  constexpr int64_t asInteger() const { return integer_; }
  // An integer or a float as a double.
  constexpr double asNumber() const { return kind_ == Kind::Integer ? static_cast<double>(integer_) : real_; }
  // Text, or a blob's bytes.
  constexpr std::string_view asText() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string_view text_;
};

// One row's cells in column order.
using ReadRow = std::span<const ReadValue>;
// Called once per row; it must not run statements on the same connection.
using RowVisitor = std::function<void(ReadRow)>;

}  // namespace sqlbridge
