#pragma once
#include "../rpc/registry.h"

namespace core::sync {

// The push half of sync, its conflict records and its housekeeping.
void registerSyncPushOperations(Registry& registry);

}  // namespace core::sync
