#pragma once
// The tables and columns the database really has. Every table or column name that reaches
// SQL text is checked here first, so names from outside can never change what a statement does.
#include "database.h"

#include <map>
#include <string>
#include <vector>

namespace core::db {

// Thread-safety: used under the dispatcher's lock only.
class Catalog {
 public:
  // Throws DomainError UNKNOWN_TABLE for a name the database does not have.
  const std::vector<std::string>& columns(Database& database, const std::string& table);
  bool hasColumn(Database& database, const std::string& table, const std::string& column);
  // Throws DomainError UNKNOWN_COLUMN unless every key of `fields` is a column of `table`.
  void checkColumns(Database& database, const std::string& table, const Json& fields);
  // Throws DomainError INVALID_ARGUMENT naming the first column declared NOT NULL that `fields`
  // leaves empty: set to null, or, for a whole new row, left out with no default to fall back on.
  void checkRequired(Database& database, const std::string& table, const Json& fields, bool wholeRow);
  // The first such column's name, or null when there is none.
  const std::string* emptyRequiredColumn(Database& database, const std::string& table, const Json& fields, bool wholeRow);
  // The columns that key one of the table's indexes (expressions left out), in no set order.
  const std::vector<std::string>& indexedColumns(Database& database, const std::string& table);
  // The columns that reference another table through one of the table's foreign keys.
  const std::vector<std::string>& foreignKeyColumns(Database& database, const std::string& table);
  bool hasTriggers(Database& database, const std::string& table);
  // Forget everything, after the schema changed.
  void clear() {
    tables_.clear();
    required_.clear();
    indexed_.clear();
    referencing_.clear();
    triggered_.clear();
  }

 private:
  struct RequiredColumn {
    std::string name;
    bool hasDefault;
  };
  std::map<std::string, std::vector<std::string>> tables_;
  std::map<std::string, std::vector<RequiredColumn>> required_;  // filled with tables_
  std::map<std::string, std::vector<std::string>> indexed_;
  std::map<std::string, std::vector<std::string>> referencing_;
  std::map<std::string, bool> triggered_;
};

// Tables whose names begin with "_" hold this device's own bookkeeping (the sync queue, sync
// state), never business rows: `write` refuses them with BOOKKEEPING_TABLE.
void refuseBookkeepingTable(const std::string& table, const std::string& write);

// "name" with inner quotes doubled: only ever applied to names the catalog has checked.
std::string quoteIdentifier(const std::string& name);

}  // namespace core::db
