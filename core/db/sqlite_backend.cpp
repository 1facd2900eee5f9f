#include "sqlite_backend.h"

#include "../util/errors.h"
#include "database.h"
#include "sql_guard.h"
#include "sql_values.h"

#include <sqlite3.h>

#include <cstring>

namespace core::db {

namespace {

class DirectConnection : public Connection {
 public:
  explicit DirectConnection(sqlite3* handle) : handle_(handle) {}
  ExecResult execute(const std::string& sql, const Json& values) override {
    try {
      auto result = sqlbridge::executeOn(handle_, sql, values);
      return {result.rows_affected, result.last_insert_id};
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }
  Json select(const std::string& sql, const Json& values) override {
    try {
      return sqlbridge::selectOn(handle_, sql, values);
    } catch (const sqlbridge::SqlBridgeError& error) {
      throwDatabaseFailure(error.sqliteCode(), error.what());
    }
  }

 private:
  sqlite3* handle_;
};

}  // namespace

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
  if (size == 0) return guarded();

  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size));
  if (!copy) throw DatabaseError("The saved database is too large to open.");
  std::memcpy(copy, data, size);
  // A file written in WAL mode cannot be read from memory; the in-memory copy uses a rollback journal.
  if (size > 19 && copy[18] == 2 && copy[19] == 2) copy[18] = copy[19] = 1;
  int rc = sqlite3_deserialize(handle, "main", copy, size, size,
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) throw DatabaseError(std::string("The saved database could not be opened: ") + sqlite3_errmsg(handle));
  // Reading the catalogue proves the image is a database and not some other file.
  sqlite3_stmt* statement = nullptr;
  rc = sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW)
    throw DatabaseError(std::string("The saved database could not be opened: ") + sqlite3_errmsg(handle));
  return guarded();
}

SqliteBackend::~SqliteBackend() { sqlite3_close_v2(handle_); }

std::unique_ptr<Connection> SqliteBackend::acquire() { return std::make_unique<DirectConnection>(handle_); }

std::vector<uint8_t> SqliteBackend::exportImage() const {
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(handle_, "main", &size, 0);
  if (!bytes) {
    if (size == 0) return {};
    throw DatabaseError("The database could not be exported.");
  }
  std::vector<uint8_t> image(bytes, bytes + size);
  sqlite3_free(bytes);
  return image;
}

}  // namespace core::db
