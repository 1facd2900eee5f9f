#pragma once
// The core's two ways to SQLite: the SQL bridge's pools (desktop, native tests) and a
// connection owned by the core (WebAssembly). Both bind and convert by the bridge's rules.
#include "../util/json.h"
#include "bound_value.h"
#include "read_value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sqlbridge {
struct TextOrder;
}

namespace core::db {

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// The database held by one call from its first statement to its answer.
// Thread-safety: used by one thread at a time.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual ExecResult execute(const std::string& sql, const Json& values) = 0;
  // execute with values typed by the caller, bound as the JSON values they stand for. The back
  // ends bind them directly; a wrapper may rely on execute, which this falls back on.
  virtual ExecResult executeTyped(const std::string& sql, sqlbridge::BoundValues values);
  virtual Json select(const std::string& sql, const Json& values) = 0;
  // select's rows as JSON text appended to `out`, exactly as toJsJson would print them. The
  // back ends write it straight from the cells; a wrapper may rely on this plain form.
  virtual void selectText(const std::string& sql, const Json& values, std::string& out);
  // select's rows handed to `visit` as typed cells in column order, the same values select
  // answers. The back ends read them straight from the cells; a wrapper may rely on this
  // plain form, which reads them through select.
  virtual void selectEach(const std::string& sql, const Json& values, const sqlbridge::RowVisitor& visit);
  // selectText with the rows put in `order`, the statement's last columns being the key (see
  // sqlbridge::TextOrder). The back ends order them as they write them; the plain form sorts
  // select's rows by their last members, so the key's columns must be named apart from the
  // others, and by the values select builds (an infinity, or text that is not UTF-8, is null).
  virtual void selectTextInOrder(const std::string& sql, const Json& values, const sqlbridge::TextOrder& order,
                                 std::string& out);
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Waits for the database's one connection; the call holds it until the Connection dies.
  // Opens the database on first use.
  virtual std::unique_ptr<Connection> acquire() = 0;
};

}  // namespace core::db
