#include "call_context.h"

#include "../core.h"
#include "../util/time.h"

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
  if (answers_text_) return database_.queryText(sql, params);
  return database_.query(sql, params);
}

Json CallContext::touchedTables() const {
  Json list = Json::array();
  for (const auto& table : tables_) list.push_back(table);
  return list;
}

}  // namespace core
