/*
 * Gathers what one operation call produces besides its return value, and answers lists in the form
 * the caller wants. Events, logs and touched tables pile up in the context while a handler runs,
 * and the dispatcher copies them into the answer afterwards. Time and random bytes come from the
 * Environment, so a handler gets both through the context.
 */
#include "call_context.h"

#include "../core.h"
#include "../util/time.h"
#include "sql_values.h"

namespace core {

CallContext::CallContext(db::Database& database, const Environment& environment, Session& session,
                         db::Catalog& catalog)
    : database_(database), environment_(environment), session_(session), catalog_(catalog) {}

int64_t CallContext::nowMillis() const { return environment_.now_ms(); }

void CallContext::randomBytes(uint8_t* out, std::size_t size) const { environment_.random_bytes(out, size); }

std::string CallContext::nowIso() const { return isoFromMillis(nowMillis()); }

void CallContext::emit(const std::string& name, Json detail) {
  events_.push_back(Json{{"name", name}, {"detail", std::move(detail)}});
}

void CallContext::log(const std::string& level, const std::string& message) {
  logs_.push_back(Json{{"level", level}, {"message", message}});
}

OperationResult CallContext::answerRows(const std::string& sql, const Json& params) {
  if (answers_text_) return database_.queryText(sql, params, kAnswerOpening);
  return database_.query(sql, params);
}

OperationResult CallContext::answerRows(const std::string& columns, const std::string& from,
                                        const std::vector<OrderTerm>& order, const Json& params) {
  std::string sql = "SELECT " + columns;
  if (answers_text_) {
    sqlbridge::TextOrder text_order;
    // Two order terms add the columns "order key 1" and "order key 2" after the caller's own.
    // Their directions go into text_order at the same positions, and the SQL itself gets no ORDER
    // BY.
    for (size_t term = 0; term < order.size(); ++term) {
      // Named apart from any column of the list, for a back end that sorts built rows.
      sql += ", " + order[term].expression + " AS \"order key " + std::to_string(term + 1) + "\"";
      text_order.descending.push_back(order[term].descending);
    }
    return database_.queryText(sql + " " + from, params, text_order, kAnswerOpening);
  }
  sql += " " + from;
  for (size_t term = 0; term < order.size(); ++term)
    sql += (term > 0 ? ", " : " ORDER BY ") + order[term].expression + (order[term].descending ? " DESC" : "");
  return database_.query(sql, params);
}

// The tables sit in a set, so one touched twice is listed once, in name order.
Json CallContext::touchedTables() const {
  Json list = Json::array();
  for (const auto& table : tables_) list.push_back(table);
  return list;
}

}  // namespace core
