#pragma once
// The local database's schema: CREATE ... IF NOT EXISTS statements, each ended by ";",
// with no other semicolon, so the desktop can run it statement by statement.
#include <string>
#include <vector>

namespace core::db {

extern const char* const SCHEMA_SQL;

// SCHEMA_SQL split on ";" with blank pieces dropped.
std::vector<std::string> schemaStatements();

}  // namespace core::db
