/*
 * Declares the function that adds the loyalty operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::loyalty {

void registerLoyaltyOperations(Registry& registry);

}  // namespace core::loyalty
