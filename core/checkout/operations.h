/*
 * Offers the single call that adds the checkout operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::checkout {

void registerCheckoutOperations(Registry& registry);

}  // namespace core::checkout
