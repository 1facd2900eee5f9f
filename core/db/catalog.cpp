#include "catalog.h"

#include "../util/errors.h"

#include <algorithm>

namespace core::db {

// The returned reference points into a std::map node, so later lookups of other tables leave it
// valid, but clear() ends it. An unknown table throws before anything is stored, so a table
// created later is found without clear().
const std::vector<std::string>& Catalog::columns(Database& database, const std::string& table) {
  auto it = tables_.find(table);
  if (it != tables_.end()) return it->second;
  std::vector<std::string> names;
  std::vector<RequiredColumn> required;
  // Only ordinary tables of our own: SQLite's internal tables and views are never written.
  bool own_table = table.rfind("sqlite_", 0) != 0 &&
                   !database.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table})).empty();
  if (own_table)
    for (const auto& row : database.query("SELECT name, \"notnull\" AS required, dflt_value IS NOT NULL AS defaulted "
                                          "FROM pragma_table_info(?)",
                                          Json::array({table}))) {
      names.push_back(row["name"].get<std::string>());
      // SQLite reports "notnull" only for a declared NOT NULL, so an INTEGER PRIMARY KEY without
      // those words is not required and may be left for SQLite to fill.
      if (row["required"] == 1) required.push_back(RequiredColumn{names.back(), row["defaulted"] == 1});
    }
  if (names.empty()) throw DomainError("UNKNOWN_TABLE", "There is no table named \"" + table + "\".");
  // Stored together with the column names: a hit in tables_ therefore means required_ has its
  // entry too.
  required_[table] = std::move(required);
  return tables_.emplace(table, std::move(names)).first->second;
}

// Names are compared exactly, case included: "ID" does not match a column "id", though SQLite
// itself would accept it.
bool Catalog::hasColumn(Database& database, const std::string& table, const std::string& column) {
  const auto& names = columns(database, table);
  return std::find(names.begin(), names.end(), column) != names.end();
}

void Catalog::checkColumns(Database& database, const std::string& table, const Json& fields) {
  // The table is looked up once, not once per field: every generic write checks its row here.
  const auto& names = columns(database, table);
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (std::find(names.begin(), names.end(), it.key()) == names.end())
      throw DomainError("UNKNOWN_COLUMN", "The table \"" + table + "\" has no column named \"" + it.key() + "\".");
}

void Catalog::checkRequired(Database& database, const std::string& table, const Json& fields, bool wholeRow) {
  if (const std::string* column = emptyRequiredColumn(database, table, fields, wholeRow))
    throw DomainError("INVALID_ARGUMENT", "The field \"" + *column + "\" of " + table + " must have a value.");
}

// The returned pointer leads into required_, so it must not be used after clear().
const std::string* Catalog::emptyRequiredColumn(Database& database, const std::string& table, const Json& fields,
                                                bool wholeRow) {
  // Called for its effects: it fills required_ for the table and throws for an unknown one.
  columns(database, table);
  for (const RequiredColumn& column : required_[table]) {
    auto given = fields.find(column.name);
    // Take a NOT NULL column "name". With {"name": null} it is returned in either mode, even if it
    // has a default, since SQLite applies defaults only to omitted columns. With {} it is returned
    // only for a whole row without a default. An empty string counts as a value.
    if (given == fields.end() ? wholeRow && !column.hasDefault : given->is_null()) return &column.name;
  }
  return nullptr;
}

const std::vector<std::string>& Catalog::indexedColumns(Database& database, const std::string& table) {
  auto it = indexed_.find(table);
  if (it != indexed_.end()) return it->second;
  std::vector<std::string> names;
  for (const auto& row : database.query("SELECT DISTINCT i.name FROM pragma_index_list(?) AS l "
                                        "CROSS JOIN pragma_index_info(l.name) AS i WHERE i.name IS NOT NULL",
                                        Json::array({table})))
    names.push_back(row["name"].get<std::string>());
  return indexed_.emplace(table, std::move(names)).first->second;
}

const std::vector<std::string>& Catalog::foreignKeyColumns(Database& database, const std::string& table) {
  auto it = referencing_.find(table);
  if (it != referencing_.end()) return it->second;
  std::vector<std::string> names;
  // A foreign key over two columns gives two rows, and a column used by two foreign keys appears
  // twice in the list.
  for (const auto& row : database.query("SELECT \"from\" AS col FROM pragma_foreign_key_list(?)", Json::array({table})))
    if (row["col"].is_string()) names.push_back(row["col"].get<std::string>());
  return referencing_.emplace(table, std::move(names)).first->second;
}

// "No triggers" is remembered as well, so creating a trigger later calls for clear().
bool Catalog::hasTriggers(Database& database, const std::string& table) {
  auto it = triggered_.find(table);
  if (it != triggered_.end()) return it->second;
  bool any = !database.query("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? LIMIT 1", Json::array({table}))
                  .empty();
  return triggered_.emplace(table, any).first->second;
}

// Looks at the name alone and needs no database. `write` is placed in the middle of the message,
// so it must read as the subject of "cannot change it".
void refuseBookkeepingTable(const std::string& table, const std::string& write) {
  if (!table.empty() && table[0] == '_')
    throw DomainError("BOOKKEEPING_TABLE", "The table \"" + table + "\" holds this device's own bookkeeping, so " + write +
                                               " cannot change it.");
}

// Turns a"b into "a""b". Quoting does not prove that the name exists: SQLite can read an unknown
// double-quoted name as a string literal, so the name has to be checked beforehand.
std::string quoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace core::db
