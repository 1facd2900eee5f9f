#pragma once
// Which tables the cloud may name. Table names in a server's answer are outside input: they
// reach SQL text only after this check, and then only quoted.
#include "../rpc/call_context.h"

#include <string>

namespace core::sync {

// A business table that takes part in sync here: it exists, its name does not begin with "_"
// (device bookkeeping), and it has the `_synced` and `_version` columns.
bool isSyncedBusinessTable(CallContext& context, const std::string& table);

}  // namespace core::sync
