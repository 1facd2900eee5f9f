#pragma once
// A statement parameter typed once by its caller and bound as it is, for writes that know
// their values' types and would otherwise build a JSON value per parameter only to bind it.
#include <cstdint>
#include <span>
#include <string_view>

namespace sqlbridge {

// NULL, a 64-bit float or text: the three forms the bridge binds JSON values as. The text is
// the caller's, not copied: it must stay alive until the statement has run.
class BoundValue {
 public:
  enum class Kind : uint8_t { Null, Number, Text };

  static constexpr BoundValue null() { return BoundValue(); }
  static constexpr BoundValue number(double value) {
    BoundValue bound;
    bound.kind_ = Kind::Number;
    bound.number_ = value;
    return bound;
  }
  static constexpr BoundValue text(std::string_view value) {
    BoundValue bound;
    bound.kind_ = Kind::Text;
    bound.text_ = value;
    return bound;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr double asNumber() const { return number_; }
  constexpr std::string_view asText() const { return text_; }

 private:
  constexpr BoundValue() = default;
  Kind kind_ = Kind::Null;
  double number_ = 0;
  std::string_view text_;
};

// Values for parameters 1..n, as a JSON array's elements would be.
using BoundValues = std::span<const BoundValue>;

}  // namespace sqlbridge
