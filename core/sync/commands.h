#pragma once
// Operator commands that arrive with a push answer, and their results, which wait on the
// device until the next push delivers them.
#include "../rpc/call_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core::sync {

inline constexpr int64_t COMMAND_RESULTS_PER_PUSH = 100;

struct SyncCommand {
  std::string id;
  std::string action;
  std::string table_name;  // empty when not given
  std::string record_id;   // empty when not given
};

struct CommandResult {
  std::string id;
  std::string status;  // applied, refused or failed
  std::string result;
};

// Carries out each command in turn and keeps every result for delivery.
std::vector<CommandResult> applySyncCommands(CallContext& context, const std::vector<SyncCommand>& commands);
// Keeps (or replaces) one result, stamped now.
void recordCommandResult(CallContext& context, const CommandResult& result);
// Up to `limit` waiting results, oldest first, as {id, status, result} ("" for no result).
Json readPendingCommandResults(CallContext& context, int64_t limit = COMMAND_RESULTS_PER_PUSH);
int64_t deleteCommandResults(CallContext& context, const std::vector<std::string>& ids);

}  // namespace core::sync
