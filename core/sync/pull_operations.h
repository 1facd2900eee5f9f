#pragma once
#include "../rpc/registry.h"

namespace core::sync {

// The pull, its windows and deferred stock deltas, and the stock integrity checks.
void registerPullOperations(Registry& registry);

}  // namespace core::sync
