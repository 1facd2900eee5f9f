#pragma once
// What an operation handler sees: the database held for this call, the clock and entropy
// of the home, and the effects it reports (touched tables, app events).
#include "../db/catalog.h"
#include "../db/database.h"
#include "../util/ids.h"
#include "../util/json.h"
#include "operation_result.h"
#include "session.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace core {

struct Environment;

// One term of a list's order: an SQL expression over its rows, of the BINARY collation, and
// whether the greatest come first.
struct OrderTerm {
  std::string expression;
  bool descending = false;
};

// Thread-safety: belongs to one call on one thread.
class CallContext {
 public:
  CallContext(db::Database& database, const Environment& environment, Session& session, db::Catalog& catalog);

  db::Database& db() { return database_; }
  db::Catalog& catalog() { return catalog_; }
  Session& session() { return session_; }
  int64_t nowMillis() const;
  void randomBytes(uint8_t* out, std::size_t size) const;
  // The home's entropy as the source new ids are drawn from.
  RandomSource random() const {
    return [this](uint8_t* out, std::size_t size) { randomBytes(out, size); };
  }
  std::string nowIso() const;

  // Tables whose cached reads this call made stale.
  void touch(const std::string& table) { tables_.insert(table); }
  // Hands the touched tables to a call that reports them itself, leaving none behind.
  std::set<std::string> takeTouched() { return std::exchange(tables_, {}); }
  // An application event for the shell to emit once the call has committed.
  void emit(const std::string& name, Json detail = nullptr);

  // A non-fatal crash for the shell to forward to the crash-report service.
  void reportCrash(Json crash) { crashes_.push_back(std::move(crash)); }
  const Json& crashes() const { return crashes_; }

  // A line for the shell's console (the core itself writes nowhere).
  void log(const std::string& level, const std::string& message);

  // Whether the caller takes the answer as JSON text (a home passing it on) or as values.
  bool answersText() const { return answers_text_; }
  void setAnswersText(bool text) { answers_text_ = text; }
  // The rows of a list this call answers: JSON text written straight from the database when
  // the caller takes text, the rows as query() reads them otherwise. Both print the same.
  OperationResult answerRows(const std::string& sql, const Json& params);
  // The same for "SELECT <columns> <from> ORDER BY <order>": values sorted by SQLite, text put
  // in order as it is written (see sqlbridge::TextOrder), which spares SQLite a sort of the
  // wide rows. The terms together must tell every row apart (end them with a rowid), so that
  // both give the one order.
  OperationResult answerRows(const std::string& columns, const std::string& from, const std::vector<OrderTerm>& order,
                             const Json& params);

  Json touchedTables() const;
  const Json& logs() const { return logs_; }
  const Json& events() const { return events_; }

 private:
  db::Database& database_;
  const Environment& environment_;
  Session& session_;
  db::Catalog& catalog_;
  std::set<std::string> tables_;
  Json events_ = Json::array();
  Json logs_ = Json::array();
  Json crashes_ = Json::array();
  bool answers_text_ = false;
};

}  // namespace core
