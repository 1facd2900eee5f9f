#pragma once
// The database as one call sees it: statements on the connection held for the call, and
// whether a transaction is open so that writers run inline instead of nesting one.
#include "../util/json.h"
#include "backend.h"

#include <string>

namespace core::db {

// Thread-safety: belongs to one call on one thread.
class Database {
 public:
  explicit Database(Connection& connection) : connection_(connection) {}

  // Row objects in column order.
  Json query(const std::string& sql, const Json& params = Json::array());
  ExecResult execute(const std::string& sql, const Json& params = Json::array());

  bool isInTransaction() const { return in_transaction_; }
  void begin();
  void commit();
  void rollback() noexcept;
  // Runs `body` in a transaction of its own: committed when it returns, rolled back when it throws.
  template <class Body>
  void inTransaction(Body&& body) {
    begin();
    try {
      body();
      commit();
    } catch (...) {
      rollback();
      throw;
    }
  }

 private:
  Connection& connection_;
  bool in_transaction_ = false;
};

}  // namespace core::db
