/*
 * Declares the hook that adds the service operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::services {

void registerServiceOperations(Registry& registry);

}  // namespace core::services
