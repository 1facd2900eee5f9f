#pragma once
// The queue of local changes waiting to be pushed to the cloud, and the primitives the sync
// engine settles it with.
#include "../rpc/call_context.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::db {

// Appends a change, or merges an UPDATE into the one queued UPDATE of the same record,
// which keeps its place in push order and its back-off.
void addToSyncQueue(CallContext& context, const std::string& table, const std::string& record_id,
                    const std::string& operation, const Json& payload);
// The same, with `printed` being toJsJson(payload), which the caller already holds.
void addToSyncQueue(CallContext& context, const std::string& table, const std::string& record_id,
                    const std::string& operation, const Json& payload, const std::string& printed);

// Appends a change as it stands, never merged with another (audit rows, a full re-queue).
void appendToSyncQueue(CallContext& context, const std::string& table, const Json& record_id,
                       const std::string& operation, const Json& payload, const std::string& created_at);
// The same with the payload already printed by toJsJson.
void appendPrintedToSyncQueue(CallContext& context, const std::string& table, const Json& record_id,
                              const std::string& operation, const std::string& printed, const std::string& created_at);

// Merges `payload`'s fields into the queued UPDATE row `queue_id` whose payload text is
// `queued_payload`; false (and a warning) when that text is not an object, to append instead.
bool mergeIntoQueuedUpdate(CallContext& context, const Json& queue_id, const Json& queued_payload, const Json& payload);

// What the queue holds for one record: how many rows (counted up to 2), and the first one's
// id, whether it is an UPDATE and then its payload text.
struct QueuedChanges {
  int rows = 0;
  Json id;
  bool update = false;
  Json payload;
};
// The queue's rows for each of `record_ids` of `table` that has any, read in a few statements.
std::unordered_map<std::string, QueuedChanges> queuedChangesOf(CallContext& context, const std::string& table,
                                                               const std::vector<std::string>& record_ids);

// One change appended as it stands (the payload already printed by toJsJson). Its texts are
// the caller's, kept until the change is appended.
struct QueueAppend {
  std::string_view table;
  std::string_view record_id;
  std::string_view operation;
  std::string_view printed;
  std::string_view created_at;
};
// Appends the changes in order, a few dozen per statement.
void appendManyToSyncQueue(CallContext& context, const std::vector<QueueAppend>& entries);

// Queue rows in push order (created_at, then id, so a sale's lines never overtake the sale);
// without `all`, only rows whose back-off has passed.
Json getPendingSyncItems(CallContext& context, bool all);

// Deletes accepted queue rows and flags the pushed rows as synced. Never throws for one row.
void markSynced(CallContext& context, const Json& queue_ids, const Json& rows);

// Backs a failed row off (30 s doubling, at most one hour) and reports it once, at the fifth
// failure or when forced.
void recordSyncFailure(CallContext& context, int64_t queue_id, const std::string& error, bool force_report);

void markConflictSettled(CallContext& context, const std::string& table, const std::string& record_id);

}  // namespace core::db
