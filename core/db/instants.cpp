/*
 * Builds SQL conditions and sort keys for instant columns stored in two text forms. A CASE on the
 * letter T picks each row's comparison, so bounds are bound for both forms.
 */
#include "instants.h"

namespace core::db {

namespace {

std::string spaceForm(const std::string& iso) { return iso.substr(0, 10) + " " + iso.substr(11, 12); }
// "2026-01-02T03:04:05.678Z" gives "2026-01-02 03:04:05"; the fixed cuts need a full ISO string,
// and substr throws on one shorter than eleven characters.
std::string spaceFormFloor(const std::string& iso) { return iso.substr(0, 10) + " " + iso.substr(11, 8); }

}  // namespace

SqlCondition instantBetween(const std::string& column, const std::string& lowIso, const std::string& highIso) {
  return SqlCondition{"CASE WHEN instr(" + column + ", 'T') > 0 THEN " + column + " BETWEEN ? AND ? ELSE " + column +
                          " BETWEEN ? AND ? END",
                      Json::array({lowIso, highIso, spaceFormFloor(lowIso), spaceForm(highIso)})};
}

SqlCondition instantAtOrAfter(const std::string& column, const std::string& iso) {
  return SqlCondition{"CASE WHEN instr(" + column + ", 'T') > 0 THEN " + column + " >= ? ELSE " + column + " >= ? END",
                      Json::array({iso, spaceFormFloor(iso)})};
}

std::string instantOrderKey(const std::string& column) {
  return "CASE WHEN instr(" + column + ", 'T') > 0 THEN " + column + " ELSE replace(" + column + ", ' ', 'T') END";
}

}  // namespace core::db
