#pragma once
// Unfinished device-local work that signing out, switching account or switching store would
// leave behind: the questions the layout asks before it warns.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::auth {

// A stock-count sheet with at least one line for the store (the active one when none is given).
bool hasActiveStockAuditCount(CallContext& context, const std::optional<std::string>& store_id);
// A stock-adjustment draft with a line or a note for the store.
bool hasActiveStockAdjustmentDraft(CallContext& context, const std::optional<std::string>& store_id);

}  // namespace core::auth
