/*
 * Wraps one SQLite connection and turns failed opens, prepares, binds and steps into
 * DatabaseError. Callers get a statement from prepare by its SQL text, bind parameters counted
 * from 1, step through rows and read columns counted from 0. Statements are cached and shared, so
 * preparing the same SQL again rewinds the one already handed out, even in the middle of a loop.
 */
#include "database.h"

#include <sqlite3.h>

namespace localcloud {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw DatabaseError(what + ": " + sqlite3_errmsg(db));
}
}  // namespace

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may go away before the
  // statement runs.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}
Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bindOptional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, *text) : bindNull(index);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}
void Statement::run() {
  while (step()) {
  }
}
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::string Statement::text(int column) const {
  // A NULL column reads as an empty string here; optionalText keeps the two apart. The length
  // comes from SQLite, so text with embedded zero bytes is not cut short.
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}
int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}
void Statement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps old bindings; once cleared, a parameter left unbound reads as NULL.
  sqlite3_clear_bindings(stmt_);
}

Database::Database(const std::filesystem::path& file) {
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must keep threads from
  // using it at once.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open can still give a handle, which holds the message and must be closed after the
    // message is copied.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DatabaseError("cannot open " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Database::~Database() {
  // SQLite refuses to close a connection that still has unfinalized statements.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement->stmt_);
  statements_.clear();
  sqlite3_close(db_);
}

void Database::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

Statement& Database::prepare(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) {
    found->second->reset();
    return *found->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    fail(db_, "prepare");
  // Reached only after a successful prepare, so SQL that fails is not cached.
  auto& slot = statements_[sql];
  slot = std::make_unique<Statement>(db_, stmt);
  return *slot;
}

void Database::transaction(const std::function<void()>& body) {
  // IMMEDIATE takes the write lock before the body reads anything. SQLite does not nest BEGIN, so
  // the body must not call transaction again.
  exec("BEGIN IMMEDIATE");
  try {
    body();
  } catch (...) {
    // The result is ignored so that the body's own exception reaches the caller.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  exec("COMMIT");
}

int64_t Database::changes() const { return sqlite3_changes64(db_); }

}  // namespace localcloud
