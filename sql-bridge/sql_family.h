#pragma once
// The `sql` command family: plugin:sql|load, execute, select and close over the SQL bridge's
// pools. Thread-safety: invoke() may run on several threads at once;
// all state lives in the shared SqlBridge.
#include "host/bridge/command_family.h"
#include "sql_bridge.h"

#include <memory>
#include <string>

namespace sqlbridge {

// The stable code of each SqlBridgeError variant: "SQL_ERROR", "MIGRATION_ERROR",
// "INVALID_DB_URL", "DATABASE_NOT_LOADED", "UNSUPPORTED_DATATYPE", "CONFIG_DIR",
// "FORBIDDEN_PATH" (a file outside the scope), "TOO_LARGE" (a value or answer beyond the limits).
const char* errorCode(SqlBridgeError::Kind kind);

// Arguments and answers, exactly:
//   load    {"db": string}                                  -> the db string
//   execute {"db": string, "query": string, "values": [..]} -> [rowsAffected, lastInsertId]
//   select  {"db": string, "query": string, "values": [..]} -> [{column: value, ...}, ...]
//   close   {"db"?: string | null}                          -> true
// A bridge failure becomes a hostbridge::CommandError whose message is the bridge's message.
std::unique_ptr<hostbridge::CommandFamily> makeSqlFamily(std::shared_ptr<SqlBridge> bridge);

}  // namespace sqlbridge

// Also reachable unqualified from the global namespace.
using sqlbridge::makeSqlFamily;
