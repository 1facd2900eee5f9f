#include "open.h"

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
  if (args.is_array() && !args.empty() && args[0].is_object() && args[0].contains("legacyClearedFlag")) {
    const Json& flag = args[0]["legacyClearedFlag"];
    options.legacy_cleared_flag = flag.is_string() && !flag.get<std::string>().empty();
  }
  return options;
}

namespace {

// The open itself happens before any operation runs; by then there is nothing left to do.
Json initDatabase(CallContext&, const Json&) { return true; }

Json diagnose(CallContext& context, const Json&) { return diagnoseLegacySchema(context); }

}  // namespace

void registerDatabaseOperations(Registry& registry) {
  registry.add("initDatabase", OperationKind::Read, initDatabase);
  registry.add("diagnoseLegacySchema", OperationKind::Read, diagnose);
}

}  // namespace core::db
