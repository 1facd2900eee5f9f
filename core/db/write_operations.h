#pragma once
#include "../rpc/registry.h"

namespace core::db {

// Generic writes, the sync-queue primitives, the audit log and identifiers.
void registerWriteOperations(Registry& registry);

}  // namespace core::db
