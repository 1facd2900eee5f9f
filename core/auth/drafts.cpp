/*
 * Tells whether unfinished stock work exists by reading draft rows and looking inside their JSON
 * text. Both questions fetch rows through draftRows(), decode them with parsed() and stop at the
 * first one with content. A row that cannot be decoded counts as no draft.
 */
#include "drafts.h"

namespace core::auth {

namespace {

// Every draft row of the store, or of every store when no store is known.
Json draftRows(CallContext& context, const char* table, const char* column, const std::optional<std::string>& store_id) {
  std::optional<std::string> store = store_id ? store_id : context.session().active_store_id;
  // SQL cannot bind table or column names, so they are joined in; both callers pass literals.
  std::string sql = std::string("SELECT ") + column + " AS draft FROM " + table;
  if (!store) return context.db().query(sql);
  return context.db().query(sql + " WHERE store_id = ?", Json::array({*store}));
}

// With exceptions off, malformed text gives a discarded value, which fails the callers' array and
// object checks.
Json parsed(const Json& column) {
  return column.is_string() ? Json::parse(column.get<std::string>(), nullptr, /*allow_exceptions=*/false) : Json();
}

}  // namespace

bool hasActiveStockAuditCount(CallContext& context, const std::optional<std::string>& store_id) {
  for (const Json& row : draftRows(context, "stock_audit_drafts", "items_json", store_id)) {
    Json items = parsed(row["draft"]);
    if (items.is_array() && !items.empty()) return true;
  }
  return false;
}

bool hasActiveStockAdjustmentDraft(CallContext& context, const std::optional<std::string>& store_id) {
  for (const Json& row : draftRows(context, "stock_adjustment_drafts", "draft_json", store_id)) {
    Json draft = parsed(row["draft"]);
    if (!draft.is_object()) continue;
    if (draft.contains("items") && draft["items"].is_array() && !draft["items"].empty()) return true;
    if (draft.contains("note") && draft["note"].is_string() && !draft["note"].get<std::string>().empty()) return true;
  }
  return false;
}

}  // namespace core::auth
