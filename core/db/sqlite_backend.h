#pragma once
// A database the core owns outright: an in-memory SQLite image. Browser mode keeps its
// database this way and hands the image to the shell for storage.
#include "backend.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace core::db {

// Thread-safety: one connection; acquire() hands it out without waiting, so callers must be
// serialised (the dispatcher is).
class SqliteBackend : public Backend {
 public:
  // A new empty database when `size` is 0, otherwise a copy of the SQLite file image.
  // Throws DatabaseError when the image is not a readable database.
  static std::unique_ptr<SqliteBackend> fromImage(const uint8_t* data, std::size_t size);
  ~SqliteBackend() override;

  std::unique_ptr<Connection> acquire() override;
  // The whole database as a standard SQLite file image.
  std::vector<uint8_t> exportImage() const;

 private:
  explicit SqliteBackend(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_;
};

}  // namespace core::db
