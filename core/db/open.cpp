#include "open.h"

#include "schema.h"

namespace core::db {

void applySchemaAndMigrations(Database& database) {
  // Concurrency settings are best effort: an in-memory image has no WAL, and the file still works.
  for (const char* pragma : {"PRAGMA journal_mode = WAL;", "PRAGMA busy_timeout = 5000;", "PRAGMA synchronous = NORMAL;"}) {
    try {
      database.query(pragma);
    } catch (const std::exception&) {
    }
  }
  for (const auto& statement : schemaStatements()) database.execute(statement);
}

}  // namespace core::db
