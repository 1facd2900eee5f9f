#pragma once
#include "database.h"

namespace core::db {

// Brings a freshly opened database up to the current schema: the connection PRAGMAs, then
// each schema statement on its own. A failing schema statement aborts the open.
void applySchemaAndMigrations(Database& database);

}  // namespace core::db
