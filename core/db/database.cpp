#include "database.h"

namespace core::db {

Json Database::query(const std::string& sql, const Json& params) { return connection_.select(sql, params); }

ExecResult Database::execute(const std::string& sql, const Json& params) {
  return connection_.execute(sql, params);
}

void Database::begin() {
  // IMMEDIATE takes the write lock up front, so a busy file fails here and not at COMMIT.
  connection_.execute("BEGIN IMMEDIATE", Json::array());
  in_transaction_ = true;
}

void Database::commit() {
  connection_.execute("COMMIT", Json::array());
  in_transaction_ = false;
}

void Database::rollback() noexcept {
  try {
    connection_.execute("ROLLBACK", Json::array());
  } catch (...) {
    // SQLite may already have rolled back (for example after a full disk); nothing is left open.
  }
  in_transaction_ = false;
}

}  // namespace core::db
