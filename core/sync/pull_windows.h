#pragma once
// Pull windows (`_sync_state`): per store and table, the server time up to which the table is
// complete, and mid-table the cursor of the last row applied. Deferred stock deltas
// (`_pending_stock_deltas`): movements pulled before their batch. Every function runs inline
// in the caller's transaction.
#include "../rpc/call_context.h"

#include <optional>
#include <string>
#include <vector>

namespace core::sync {

inline constexpr int PULL_REWIND_BUDGET = 3;
inline constexpr const char* TABLES_NEVER_PULLED = "feedback";

// Saves a mid-table position: only `server_cursor` changes (a new window has no last time).
void savePullPosition(CallContext& context, const std::string& store, const std::string& table,
                      const std::string& cursor);
// The table is complete up to `time`: cursor, rewind count and baseline are cleared.
void completePullWindow(CallContext& context, const std::string& store, const std::string& table,
                        const std::string& time);

// Forces a full re-pull of the table within its budget; answers false (and restores the
// baseline) when the budget is spent.
bool rewindPullWindow(CallContext& context, const std::string& store, const std::string& table,
                      const std::string& cause);
// Windows whose budget is spent get their baseline back; a crash-report window is deleted.
std::vector<std::string> restoreExhaustedPullWindows(CallContext& context, const std::string& store);
// Deletes and answers every window of the store.
Json clearPullWindows(CallContext& context, const std::string& store);
// Puts windows back, only when rows are given and the store has none now.
bool restorePullWindows(CallContext& context, const std::string& store, const Json& rows);
// Deletes the store's windows of every table not in `keep` (the server withheld those).
void forgetWithheldPullWindows(CallContext& context, const std::string& store, const std::vector<std::string>& keep);

void recordDeferredStockDelta(CallContext& context, const std::string& movement_id, const std::string& batch_id,
                              double quantity);
int64_t countDeferredStockDeltas(CallContext& context);
// Settles deltas whose batch arrived, drops those whose movement is gone; answers the deltas
// to report (attempt 10, then every 25th) as {movementId, batchId, quantity, attempts}.
Json applyDeferredStockDeltas(CallContext& context, bool count_attempts);
void discardDeferredStockDeltas(CallContext& context, const std::vector<std::string>& movement_ids);

}  // namespace core::sync
