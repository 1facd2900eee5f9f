#pragma once
// Device-local settings stored as JSON text by key.
#include "../rpc/registry.h"

namespace core::db {

void registerSystemConfigOperations(Registry& registry);

}  // namespace core::db
