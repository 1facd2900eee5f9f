#pragma once
// A small SQLite wrapper for the local cloud's own file: prepared statements kept per SQL
// text, values always bound, one transaction helper.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace localcloud {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One prepared statement. Rebinding starts a fresh run.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bindNull(int index);
  Statement& bindOptional(int index, const std::optional<std::string>& text);
  // True while a row is ready; false at the end.
  bool step();
  // Runs to the end, for statements that answer no rows.
  void run();
  bool isNull(int column) const;
  std::string text(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  std::optional<std::string> optionalText(int column) const;

 private:
  friend class Database;
  void reset();
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Thread-safety: none; the server serialises every use behind one mutex.
class Database {
 public:
  explicit Database(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql);
  // The cached statement for `sql`, reset and with its bindings cleared.
  Statement& prepare(const std::string& sql);
  // Runs `body` in one transaction: committed when it returns, rolled back when it throws.
  void transaction(const std::function<void()>& body);
  int64_t changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> statements_;
};

}  // namespace localcloud
