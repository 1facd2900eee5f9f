#include "schema.h"

#include <algorithm>
#include <cctype>

namespace core::db {

const char* const SCHEMA_SQL = R"sql(
-- Device-local JSON settings by key, never queued for push.
CREATE TABLE IF NOT EXISTS system_configs (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT
);
)sql";

std::vector<std::string> schemaStatements() {
  std::vector<std::string> statements;
  std::string text = SCHEMA_SQL;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool blank = std::all_of(piece.begin(), piece.end(), [](unsigned char c) { return std::isspace(c); });
    if (!blank) statements.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return statements;
}

}  // namespace core::db
