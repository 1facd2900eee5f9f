#pragma once
// Sync housekeeping that the push and the run share: how old delivered edits were, when a
// periodic task is due, pruning the synced audit trail, and queueing rows that never reached
// the queue.
#include "../rpc/call_context.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core::sync {

inline constexpr int64_t AUDIT_PRUNE_INTERVAL_MS = 86'400'000;
inline constexpr int64_t AUDIT_RETENTION_DAYS = 730;
inline constexpr int64_t AUDIT_PRUNE_GROUP = 400;

// {under_1m, under_5m, under_1h, under_1d, over_1d}, all zero.
Json emptyDeliveredAges();
// Adds one to the bucket of a queue row's age at acceptance; unreadable times are ignored.
void countDeliveredAge(Json& ages, const Json& created_at, int64_t now_ms);

// The value is a number of milliseconds or a text holding one or an ISO instant. Elapsed when
// it cannot be read, lies in the future, or the interval has passed.
bool isIntervalElapsed(const Json& value, int64_t interval_ms, int64_t now_ms);

struct PruneOptions {
  std::optional<int64_t> now_ms;
  int64_t retention_days = AUDIT_RETENTION_DAYS;
  bool force = false;
  // The marker of the last prune as stored by the shell (null when none).
  Json marker = nullptr;
};
struct PruneOutcome {
  int64_t deleted = 0;
  // The marker to store; nothing when the prune was not due.
  std::optional<std::string> marker;
};
// Deletes synced audit rows older than the retention, measured from the earlier of now and
// the newest pull window, so a wrong device clock cannot prune early.
PruneOutcome pruneSyncedAuditLogs(CallContext& context, const PruneOptions& options);

// The row as a queue payload: every field but the null ones.
Json serializeRequeuePayload(const Json& row);
// Queues as INSERTs the unsynced live rows of each table that have no queue row (only the
// given ids of a table when ids are given; an empty list skips the table). Tables that do not
// take part in sync count 0.
// Counts per table, in the order the tables were given.
std::vector<std::pair<std::string, int64_t>> requeueOrphanedRows(CallContext& context, const std::vector<std::string>& tables,
                                                                 const std::map<std::string, std::vector<std::string>>* ids);

}  // namespace core::sync
