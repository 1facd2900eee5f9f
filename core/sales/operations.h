/*
 * Declares the function that adds the sales lookup to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::sales {

void registerSalesOperations(Registry& registry);

}  // namespace core::sales
