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
  SqlBridgeError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

}  // namespace sqlbridge
