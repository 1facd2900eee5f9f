#pragma once
// Conditions on a column that holds an instant. Rows carry either ISO-8601 ("...T...Z", as
// this system writes them) or SQLite's "YYYY-MM-DD HH:MM:SS" (older rows and cloud rows), and
// the two forms do not sort together as text, so each row is compared in its own form.
#include "../util/json.h"

#include <string>

namespace core::db {

// A WHERE condition and the values it binds, in order.
struct SqlCondition {
  std::string sql;
  Json values = Json::array();
};

// `column` (a fixed name from the code, never outside input) lies from `lowIso` to `highIso`
// inclusive. The lower bound drops its milliseconds in the space form, so a row written at
// that very second still counts as inside.
SqlCondition instantBetween(const std::string& column, const std::string& lowIso, const std::string& highIso);
// `column` is at or after `iso`.
SqlCondition instantAtOrAfter(const std::string& column, const std::string& iso);

// An expression that orders `column` (a fixed name from the code) by instant, whichever of the
// two forms each row carries: the space form reads as the same instant written with a "T".
std::string instantOrderKey(const std::string& column);

// Bounds that hold every instant, for a range open on one side.
inline constexpr const char* kEarliestInstant = "0000-01-01T00:00:00.000Z";
inline constexpr const char* kLatestInstant = "9999-12-31T23:59:59.999Z";

}  // namespace core::db
