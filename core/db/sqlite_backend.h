#pragma once
// A database the core owns outright, in memory. Browser mode keeps its database this way and
// hands its file image to the shell for storage.
#include "backend.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace sqlbridge {
class StatementCache;
}

namespace core::db {

// Bytes of a database image.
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
  // The whole database as a standard SQLite file image.
  std::vector<uint8_t> exportImage();
  // The same image, put together in a buffer the backend keeps until the next snapshot or
  // releaseSnapshot(): taken between calls, it is a consistent file. Empty for an empty
  // database.
  ImageView snapshot();
  void releaseSnapshot();

 private:
  explicit SqliteBackend(sqlite3* handle);
  sqlite3* handle_;
  // Prepared statements kept across calls, as the desktop's connection keeps them.
  std::unique_ptr<sqlbridge::StatementCache> statements_;
  unsigned char* snapshot_ = nullptr;
};

}  // namespace core::db
