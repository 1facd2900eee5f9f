#pragma once
// Stock integrity: a batch's stored quantity against its movement log, the fold that repairs
// drift where the log can be trusted, and the database halves of the support reconciliation
// and the daily sync health check. Every function runs inline in the caller's transaction.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::sync {

inline constexpr const char* TILL_REPAIR_FOLD = "ADMIN_TILL_FOLD_STOCK_QUANTITIES";
inline constexpr const char* TILL_REPAIR_AUTO_HEAL = "AUTO_HEAL_STOCK_QUANTITIES";
inline constexpr int64_t SYNC_HEALTH_INTERVAL_MS = 86400000;
inline constexpr int SYNC_HEALTH_GIVE_UP_ROUNDS = 2;

// {checked, consistent, diverged, pending, unreconstructable, netUnitDelta, divergedBatches,
// unreconstructableBatches} over the active store's live, active batches (every store without one).
Json verifyStockIntegrity(CallContext& context);
// The five counts and netUnitDelta.
Json summarizeIntegrity(const Json& report);

// The support session a repair happens in, as the shell knows it (fields null without one).
struct RepairSession {
  Json admin_id, admin_email, session_id, device_id, store_id;
};
RepairSession repairSessionFrom(const Json& session);

// {folded, refused, unitsCorrected, refusedBatchIds}; refuses without a store or while the
// movement log is still arriving.
Json foldStockQuantities(CallContext& context, const std::string& trigger, const RepairSession& session);
// Verifies, folds when allowed, reports through the crash log; never fails.
void healStockIntegrity(CallContext& context, const RepairSession& session);
// The audit row of a repair; audit failures are ignored.
void logTillRepair(CallContext& context, const std::string& action, const std::string& record_id, const Json& details,
                   const RepairSession& session);

// The batches to send for a reconciliation: [{id, quantity}] (whole, at least 0).
Json stockReconciliationBatches(CallContext& context);
// Inserts the server's movements as synced rows (existing ones kept); answers {reconciled, checked}.
Json applyStockReconciliation(CallContext& context, const Json& answer);

// Compares the server's counts with the local live rows of the active store: {deficits,
// state (null when none), givingUp, resync}; reports the finding through the crash log.
Json assessSyncHealth(CallContext& context, const Json& server_counts, const Json& previous_state);

}  // namespace core::sync
