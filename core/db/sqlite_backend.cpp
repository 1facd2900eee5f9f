#include "sqlite_backend.h"

#include "../util/errors.h"
#include "database.h"
#include "sql_guard.h"
#include "sql_values.h"

#include <sqlite3.h>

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

namespace {

sqlite3* openInMemory() {
  sqlite3* handle = nullptr;
  if (sqlite3_open(":memory:", &handle) != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    throw DatabaseError("The database could not be opened: " + message);
  }
  return handle;
}

// A connection holding `size` bytes of a file image, read from a copy of them; throws
// DatabaseError when they are not a readable database.
sqlite3* openImageCopy(const uint8_t* data, std::size_t size) {
  sqlite3* handle = openInMemory();
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size));
  if (!copy) {
    sqlite3_close(handle);
    throw DatabaseError("The saved database is too large to open.");
  }
  std::memcpy(copy, data, size);
  // A file written in WAL mode cannot be read from memory; the in-memory copy uses a rollback journal.
  if (size > 19 && copy[18] == 2 && copy[19] == 2) copy[18] = copy[19] = 1;
  int rc = sqlite3_deserialize(handle, "main", copy, static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(size),
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
  // Reading the catalogue proves the image is a database and not some other file.
  sqlite3_stmt* statement = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW) {
    std::string message = sqlite3_errmsg(handle);
    sqlite3_close(handle);
    throw DatabaseError("The saved database could not be opened: " + message);
  }
  return handle;
}

}  // namespace

std::unique_ptr<SqliteBackend> SqliteBackend::fromImage(const uint8_t* data, std::size_t size) {
  // The database lives in SQLite's page cache, not in a file image: a commit then leaves its
  // pages where they are, where an image in one buffer has every changed page copied into it
  // (a fifth of a small write's time). The image is put together only when it is saved.
  sqlite3* handle = openInMemory();
  std::unique_ptr<SqliteBackend> backend(new SqliteBackend(handle));
  if (size > 0) {
    sqlite3* source = openImageCopy(data, size);
    sqlite3_backup* backup = sqlite3_backup_init(handle, "main", source, "main");
    int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(handle);
    if (backup) sqlite3_backup_finish(backup);
    sqlite3_close(source);
    if (rc != SQLITE_DONE)
      throw DatabaseError(std::string("The saved database could not be opened: ") + sqlite3_errstr(rc));
  }
  // The in-memory database has no folder of its own: SQL may attach no file at all.
  sqlbridge::guardConnection(handle, nullptr, false);
  return backend;
}

SqliteBackend::~SqliteBackend() {
  statements_.reset();  // finalizes the kept statements before the connection closes
  releaseSnapshot();
  sqlite3_close_v2(handle_);
}

std::unique_ptr<Connection> SqliteBackend::acquire() { return std::make_unique<DirectConnection>(*statements_); }

ImageView SqliteBackend::snapshot() {
  releaseSnapshot();
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(handle_, "main", &size, 0);
  if (size <= 0) {
    sqlite3_free(bytes);
    return {};
  }
  if (!bytes) throw DatabaseError("The database could not be exported.");
  snapshot_ = bytes;
  return {bytes, static_cast<std::size_t>(size)};
}

void SqliteBackend::releaseSnapshot() {
  sqlite3_free(snapshot_);
  snapshot_ = nullptr;
}

std::vector<uint8_t> SqliteBackend::exportImage() {
  ImageView view = snapshot();
  std::vector<uint8_t> image(view.data, view.data + view.size);
  releaseSnapshot();
  return image;
}

}  // namespace core::db
