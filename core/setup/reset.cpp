/*
 * Empties the listed tables one by one, then stores and users, reporting each as touched.
 */
#include "reset.h"

#include "../db/catalog.h"

#include <string>
#include <vector>

namespace core::setup {

namespace {

bool hasTable(CallContext& context, const std::string& table) {
  return !context.db().query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table})).empty();
}

}  // namespace

void clearDatabaseForNewStore(CallContext& context) {
  std::vector<std::string> tables(kResetTables.begin(), kResetTables.end());
  tables.push_back("stores");
  tables.push_back("users");
  for (const std::string& table : tables) {
    if (!hasTable(context, table)) continue;
    // A table name can't be bound to a `?`, so it is quoted into the text; the names come only
    // from the fixed list.
    context.db().execute("DELETE FROM " + db::quoteIdentifier(table));
    context.touch(table);
  }
}

}  // namespace core::setup
