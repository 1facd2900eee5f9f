#pragma once
// The device-local count and adjustment drafts, as a move to another store clears them and as
// the switch question asks about them.
#include "../rpc/call_context.h"

namespace core::setup {

// The row that only records that the old browser-stored count draft was imported.
inline constexpr const char* kLegacyDraftImportMarker = "__legacy_local_storage_imported__";

void clearAllStockAuditDrafts(CallContext& context);
void clearAllStockAdjustmentDrafts(CallContext& context);

// Whether a stored count sheet of any store has a row that was counted (ticked, or given a
// counted quantity): work the user would lose with a wipe.
bool hasCountedStockAuditDraft(CallContext& context);

}  // namespace core::setup
