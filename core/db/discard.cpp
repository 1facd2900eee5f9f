#include "discard.h"

#include "../util/errors.h"
#include "catalog.h"
#include "open.h"

#include <algorithm>

namespace core::db {

namespace {

// "2026-12-16T08:00:00.000Z" as a file-name part: no colons, which some systems refuse.
std::string fileStamp(std::string iso) {
  std::replace(iso.begin(), iso.end(), ':', '-');
  return iso;
}

// Runs outside any transaction: VACUUM INTO cannot run inside one.
Json discardLocalDatabaseBlob(CallContext& context, const Json&) {
  auto& database = context.db();
  std::string file;
  for (const Json& row : database.query("PRAGMA database_list"))
    if (row.value("name", "") == "main" && row["file"].is_string()) file = row["file"].get<std::string>();
  if (file.empty())
    throw DomainError("NOT_A_FILE", "This database is not kept in a file here, so nothing was reset.");
  std::string::size_type dot = file.rfind(".db");
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string copy = base + "-discarded-" + fileStamp(context.nowIso()) + ".db";
  // The copy's name comes from the database's own path and the clock, never from the caller.
  database.execute("VACUUM INTO ?", Json::array({copy}));

  database.inTransaction([&] {
    for (const Json& table : database.query(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
      std::string name = table["name"];
      database.execute("DELETE FROM " + quoteIdentifier(name));
      context.touch(name);
    }
  });
  // Emptied as if new: the one-time clean-up has nothing left to do and is marked done.
  MigrationOptions options;
  options.database_is_new = true;
  openDatabase(context, options);
  return copy;
}

}  // namespace

void registerDiscardOperation(Registry& registry) {
  registry.add("discardLocalDatabaseBlob", OperationKind::Maintenance, discardLocalDatabaseBlob);
}

}  // namespace core::db
