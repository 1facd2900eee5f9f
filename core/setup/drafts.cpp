/*
 * Wipes the stored count and adjustment drafts and looks inside count drafts for work already
 * done. Both wipes cover every store's rows.
 */
#include "drafts.h"

namespace core::setup {

namespace {

bool isCountedRow(const Json& row) {
  if (!row.is_object()) return false;
  auto counted = row.find("counted");
  if (counted != row.end() && counted->is_boolean() && counted->get<bool>()) return true;
  auto quantity = row.find("countedQty");
  // A quantity of 0 is still a count: {"countedQty": 0} passes without a tick, while null or a
  // missing key doesn't.
  return quantity != row.end() && !quantity->is_null();
}

}  // namespace

void clearAllStockAuditDrafts(CallContext& context) {
  context.db().execute("DELETE FROM stock_audit_drafts");
  context.touch("stock_audit_drafts");
}

void clearAllStockAdjustmentDrafts(CallContext& context) {
  context.db().execute("DELETE FROM stock_adjustment_drafts");
  context.touch("stock_adjustment_drafts");
}

bool hasCountedStockAuditDraft(CallContext& context) {
  Json drafts = context.db().query("SELECT items_json FROM stock_audit_drafts WHERE store_id != ?",
                                   Json::array({kLegacyDraftImportMarker}));
  for (const Json& draft : drafts) {
    if (!draft["items_json"].is_string()) continue;
    // Unparsable text yields a discarded value instead of throwing; it isn't an array, so that
    // draft is skipped and the others are still searched.
    Json rows = Json::parse(draft["items_json"].get<std::string>(), nullptr, /*allow_exceptions=*/false);
    if (!rows.is_array()) continue;
    for (const Json& row : rows)
      if (isCountedRow(row)) return true;
  }
  return false;
}

}  // namespace core::setup
