/*
 * Declares the function that adds the procurement operations to a Registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::procurement {

void registerProcurementOperations(Registry& registry);

}  // namespace core::procurement
