/*
 * Declares the function that adds the held-sale operations to a registry.
 */
#pragma once
#include "../../rpc/registry.h"

namespace core::held {

void registerHeldOperations(Registry& registry);

}  // namespace core::held
