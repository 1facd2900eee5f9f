/*
 * Declares the function that adds the reseller operations to a registry.
 */
#pragma once
#include "../../rpc/registry.h"

namespace core::reseller {

void registerResellerOperations(Registry& registry);

}  // namespace core::reseller
