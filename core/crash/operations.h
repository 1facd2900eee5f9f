#pragma once
#include "../rpc/registry.h"

namespace core::crash {

// The crash log's database steps and the push telemetry under their own names.
void registerCrashOperations(Registry& registry);

}  // namespace core::crash
