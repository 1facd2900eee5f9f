#pragma once
// The bridge's one error type and the answer of a statement that changes rows.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sqlbridge {

using Json = nlohmann::ordered_json;

class SqlBridgeError : public std::runtime_error {
 public:
  // FileOutsideScope: SQL named a file it may not open or write (ATTACH, VACUUM INTO).
  // TooLarge: a value beyond SQLite's length limit, or an answer beyond the bridge's cap.
  enum class Kind {
    Sql,
    Migration,
    InvalidDbUrl,
    DatabaseNotLoaded,
    UnsupportedDatatype,
    ConfigDir,
    FileOutsideScope,
    TooLarge
  };
  SqlBridgeError(Kind kind, const std::string& message, int sqlite_code = 0)
      : std::runtime_error(message), kind_(kind), sqlite_code_(sqlite_code) {}
  Kind kind() const noexcept { return kind_; }
  // SQLite's extended result code when SQLite refused the work (0 otherwise), so callers can
  // tell a full or failing disk from a faulty statement without reading the text.
  int sqliteCode() const noexcept { return sqlite_code_; }

 private:
  Kind kind_;
  int sqlite_code_;
};

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

}  // namespace sqlbridge
