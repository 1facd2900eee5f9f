#pragma once
#include "../rpc/call_context.h"
#include "../rpc/registry.h"
#include "migrations.h"

namespace core::db {

// Brings a freshly opened database up to date: the connection PRAGMAs, each schema
// statement on its own (a failing one aborts the open), then the migration pass.
void openDatabase(CallContext& context, MigrationOptions options);

// The options the shell passes to `initDatabase`: [{"legacyClearedFlag": "true" | null}].
MigrationOptions migrationOptionsFrom(const Json& args);

void registerDatabaseOperations(Registry& registry);

}  // namespace core::db
