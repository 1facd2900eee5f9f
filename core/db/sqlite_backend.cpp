#include "sqlite_backend.h"

#include "../util/errors.h"
#include "database.h"
#include "sql_guard.h"
#include "sql_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace core::db {

namespace {

// Statements come from the backend's cache; SQLite prepares a kept statement again by itself
// when the schema has changed since, so a migration never runs against a stale plan.
class DirectConnection : public Connection {
 public:
  explicit DirectConnection(sqlbridge::StatementCache& statements) : statements_(statements) {}
  ExecResult execute(const std::string& sql, const Json& values) override {
    try {
      auto result = statements_.execute(sql, values);
      return {result.rows_affected, result.last_insert_id};
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }
  ExecResult executeTyped(const std::string& sql, sqlbridge::BoundValues values) override {
    try {
      auto result = statements_.executeTyped(sql, values);
      return {result.rows_affected, result.last_insert_id};
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }
  Json select(const std::string& sql, const Json& values) override {
    try {
      return statements_.select(sql, values);
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }
  void selectText(const std::string& sql, const Json& values, std::string& out) override {
    try {
      statements_.selectText(sql, values, jsTextWriters(), out);
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }
  void selectTextInOrder(const std::string& sql, const Json& values, const sqlbridge::TextOrder& order,
                         std::string& out) override {
    try {
      statements_.selectText(sql, values, jsTextWriters(), out, &order);
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }

 private:
  sqlbridge::StatementCache& statements_;
};

}  // namespace

SqliteBackend::SqliteBackend(sqlite3* handle)
    : handle_(handle), statements_(std::make_unique<sqlbridge::StatementCache>(handle)) {}

std::unique_ptr<SqliteBackend> SqliteBackend::fromImage(const uint8_t* data, std::size_t size) {
  sqlite3* handle = nullptr;
  if (sqlite3_open(":memory:", &handle) != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    throw DatabaseError("The database could not be opened: " + message);
  }
  std::unique_ptr<SqliteBackend> backend(new SqliteBackend(handle));
  // The in-memory database has no folder of its own: SQL may attach no file at all. Set after
  // the image is in place, since sqlite3_deserialize attaches it by a name of its own.
  auto guarded = [&] {
    sqlbridge::guardConnection(handle, nullptr, false);
    return std::move(backend);
  };

  // Even a new database lives in one contiguous buffer (an empty deserialized image), so
  // that its image can be read without a copy.
  unsigned char* copy = nullptr;
  // A saved image gets room to grow into: up to twice its size, what SQLite takes when the
  // database first outgrows its buffer. Without it the first write that adds a page moves the
  // whole image to a larger buffer on that write's answer path (tens of milliseconds for a
  // store's image). Room the database never uses is never touched; it is capped so that a
  // very large image still leaves the heap room for everything else.
  constexpr uint64_t kMostRoom = 64ull << 20;
  uint64_t room = size;
  if (size > 0) {
    room = size + std::min<uint64_t>(size, kMostRoom);
    copy = static_cast<unsigned char*>(sqlite3_malloc64(room));
    if (!copy) {
      room = size;
      copy = static_cast<unsigned char*>(sqlite3_malloc64(room));
    }
    if (!copy) throw DatabaseError("The saved database is too large to open.");
    std::memcpy(copy, data, size);
    // A file written in WAL mode cannot be read from memory; the in-memory copy uses a rollback journal.
    if (size > 19 && copy[18] == 2 && copy[19] == 2) copy[18] = copy[19] = 1;
  }
  int rc = sqlite3_deserialize(handle, "main", copy, static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(room),
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) throw DatabaseError(std::string("The saved database could not be opened: ") + sqlite3_errmsg(handle));
  if (size == 0) return guarded();
  // Reading the catalogue proves the image is a database and not some other file.
  sqlite3_stmt* statement = nullptr;
  rc = sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW)
    throw DatabaseError(std::string("The saved database could not be opened: ") + sqlite3_errmsg(handle));
  return guarded();
}

SqliteBackend::~SqliteBackend() {
  statements_.reset();  // finalizes the kept statements before the connection closes
  sqlite3_close_v2(handle_);
}

std::unique_ptr<Connection> SqliteBackend::acquire() { return std::make_unique<DirectConnection>(*statements_); }

ImageView SqliteBackend::imageView() const {
  sqlite3_int64 size = 0;
  const unsigned char* bytes = sqlite3_serialize(handle_, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  if (size <= 0) return {};
  if (!bytes) throw DatabaseError("The database could not be exported.");
  return {bytes, static_cast<std::size_t>(size)};
}

std::vector<uint8_t> SqliteBackend::exportImage() const {
  ImageView view = imageView();
  return std::vector<uint8_t>(view.data, view.data + view.size);
}

}  // namespace core::db
