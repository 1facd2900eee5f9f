#pragma once
// A database the core owns outright: an in-memory SQLite image. Browser mode keeps its
// database this way and hands the image to the shell for storage.
#include "backend.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace sqlbridge {
class StatementCache;
}

namespace core::db {

// The database's own bytes, not a copy.
struct ImageView {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Thread-safety: one connection; acquire() hands it out without waiting, so callers must be
// serialised (the dispatcher is).
class SqliteBackend : public Backend {
 public:
  // A new empty database when `size` is 0, otherwise a copy of the SQLite file image.
  // Throws DatabaseError when the image is not a readable database.
  static std::unique_ptr<SqliteBackend> fromImage(const uint8_t* data, std::size_t size);
  ~SqliteBackend() override;

  std::unique_ptr<Connection> acquire() override;
  // The whole database as a standard SQLite file image (a copy).
  std::vector<uint8_t> exportImage() const;
  // The same image without a copy: the contiguous buffer the database lives in. It is a
  // consistent file between calls, and valid until the next statement runs.
  ImageView imageView() const;

 private:
  explicit SqliteBackend(sqlite3* handle);
  sqlite3* handle_;
  // Prepared statements kept across calls, as the desktop's connection keeps them.
  std::unique_ptr<sqlbridge::StatementCache> statements_;
};

}  // namespace core::db
