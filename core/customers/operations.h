/*
 * Declares the one call that makes the customer operations reachable by name.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::customers {

void registerCustomerOperations(Registry& registry);

}  // namespace core::customers
