/*
 * Declares the hook that adds the set-up operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::setup {

void registerSetupOperations(Registry& registry);

}  // namespace core::setup
