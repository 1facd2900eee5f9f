#include "open.h"

#include "../rpc/arguments.h"
#include "schema.h"

namespace core::db {

void openDatabase(CallContext& context, MigrationOptions options) {
  Database& database = context.db();
  options.database_is_new = database.query("SELECT count(*) AS n FROM sqlite_master")[0]["n"].get<long long>() == 0;
  // Concurrency settings are best effort: an in-memory image has no WAL, and the file still works.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 5000", "PRAGMA synchronous = NORMAL"}) {
    try {
      database.query(pragma);
    } catch (const std::exception& error) {
      context.log("warn", std::string("Failed to set SQLite concurrency PRAGMAs: ") + error.what());
    }
  }
  for (const auto& statement : schemaStatements()) database.execute(statement);
  runSchemaMigrations(context, options);
}

MigrationOptions migrationOptionsFrom(const Json& args) {
  MigrationOptions options;
  auto given = Arguments("initDatabase", args).at(0);
  auto flag = given.field("legacyClearedFlag").optionalText();
  // A flag given as null still says the device kept one; a flag left off says nothing.
  if (given.isObject() && given.json().contains("legacyClearedFlag")) options.legacy_cleared_flag = flag && !flag->empty();
  return options;
}

namespace {

// The open itself happens before any operation runs; by then there is nothing left to do.
Json initDatabase(CallContext&, const Json& args) {
  migrationOptionsFrom(args);  // the options are still checked on a later call
  return true;
}

Json diagnose(CallContext& context, const Json&) { return diagnoseLegacySchema(context); }

}  // namespace

void registerDatabaseOperations(Registry& registry) {
  registry.add("initDatabase", OperationKind::Read, initDatabase);
  registry.add("diagnoseLegacySchema", OperationKind::Read, diagnose);
}

}  // namespace core::db
