/*
 * Decides by a table's name and columns whether it takes part in sync.
 */
#include "tables.h"

#include "../util/errors.h"

namespace core::sync {

bool isSyncedBusinessTable(CallContext& context, const std::string& table) {
  if (table.empty() || table[0] == '_') return false;
  try {
    return context.catalog().hasColumn(context.db(), table, "_synced") &&
           context.catalog().hasColumn(context.db(), table, "_version");
  } catch (const DomainError& error) {
    // An unknown name is an ordinary no; any other error still reaches the caller.
    if (error.code() == "UNKNOWN_TABLE") return false;
    throw;
  }
}

}  // namespace core::sync
