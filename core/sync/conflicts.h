#pragma once
// Changes the cloud refused for good: kept on the device so screens can show which edit lost
// and let the user dismiss it. The table holds at most 500 rows.
#include "../rpc/call_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::sync {

inline constexpr int64_t MAX_CONFLICT_ROWS = 500;

struct ConflictRecord {
  std::string table_name;
  std::string record_id;
  std::string reason;
  std::optional<std::string> fields;
};

struct RecordRef {
  std::string table_name;
  std::string record_id;
};

// Inserts the record and trims the table to 500 rows: resolved rows go first, then the oldest.
void recordTerminalConflict(CallContext& context, const ConflictRecord& conflict);
// Marks the unresolved rows of each record resolved; answers how many.
int64_t resolveConflictsForRecords(CallContext& context, const std::vector<RecordRef>& records);
int64_t resolveConflictsById(CallContext& context, const std::vector<int64_t>& ids);
// Unresolved rows of those records, oldest first.
Json getUnresolvedConflicts(CallContext& context, const std::string& table, const std::vector<std::string>& record_ids);

// True when the conflict names no fields or names this one.
bool conflictTouchedField(const Json& conflict, const std::string& field);
// The payload's keys that do not begin with "_", sorted and comma-joined; nothing when none.
std::optional<std::string> conflictFieldList(const Json& payload);

}  // namespace core::sync
