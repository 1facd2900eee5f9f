/*
 * Gives the core its connections to a SQLite database by way of the SQL bridge. The first acquire
 * loads the database; after that a call gets a lease wrapped in a Connection, whose statements run
 * on that lease. Loading, leasing and statements pass through one helper that turns the bridge's
 * errors into the core's own, so callers need not know SqlBridgeError.
 */
#include "bridge_backend.h"

#include "database.h"
#include "sql_bridge.h"

#include <mutex>

namespace core::db {

namespace {

// Runs `fn` and passes its result through, whatever the type, void included. The catch needs no
// return value because throwDatabaseFailure never returns. Exceptions other than SqlBridgeError
// pass unchanged.
template <typename Fn>
auto translated(Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const sqlbridge::SqlBridgeError& error) {
    throwDatabaseFailure(error.sqliteCode(), error.what());
  }
}

class LeaseConnection : public Connection {
 public:
  explicit LeaseConnection(sqlbridge::Lease lease) : lease_(std::move(lease)) {}
  ExecResult execute(const std::string& sql, const Json& values) override {
    auto result = translated([&] { return lease_.execute(sql, values); });
    return {result.rows_affected, result.last_insert_id};
  }
  ExecResult executeTyped(const std::string& sql, sqlbridge::BoundValues values) override {
    auto result = translated([&] { return lease_.executeTyped(sql, values); });
    return {result.rows_affected, result.last_insert_id};
  }
  Json select(const std::string& sql, const Json& values) override {
    return translated([&] { return lease_.select(sql, values); });
  }
  void selectText(const std::string& sql, const Json& values, std::string& out) override {
    translated([&] { lease_.selectText(sql, values, jsTextWriters(), out); });
  }
  void selectEach(const std::string& sql, const Json& values, const sqlbridge::RowVisitor& visit) override {
    translated([&] { lease_.selectEach(sql, values, visit); });
  }
  // The bridge sorts while it writes, so the base class's version, which builds the rows as JSON
  // and sorts them, is not used here.
  void selectTextInOrder(const std::string& sql, const Json& values, const sqlbridge::TextOrder& order,
                         std::string& out) override {
    translated([&] { lease_.selectText(sql, values, jsTextWriters(), out, &order); });
  }

 private:
  sqlbridge::Lease lease_;
};

// Thread-safety: acquire() may be called from any thread; the first call loads the database.
class BridgeBackend : public Backend {
 public:
  BridgeBackend(std::shared_ptr<sqlbridge::SqlBridge> bridge, std::string url)
      : bridge_(std::move(bridge)), url_(std::move(url)) {}

  std::unique_ptr<Connection> acquire() override {
    {
      std::lock_guard lock(mutex_);
      if (!loaded_) {
        // The flag is set only after load returns, so a failed load throws and the next acquire
        // tries again. The lock makes simultaneous first callers wait for one load; leasing
        // happens after it is released.
        translated([&] { return bridge_->load(url_); });
        loaded_ = true;
      }
    }
    return std::make_unique<LeaseConnection>(translated([&] { return bridge_->acquire(url_); }));
  }

 private:
  std::shared_ptr<sqlbridge::SqlBridge> bridge_;
  std::string url_;
  std::mutex mutex_;
  bool loaded_ = false;
};

}  // namespace

std::unique_ptr<Backend> makeBridgeBackend(std::shared_ptr<sqlbridge::SqlBridge> bridge, std::string url) {
  return std::make_unique<BridgeBackend>(std::move(bridge), std::move(url));
}

}  // namespace core::db
