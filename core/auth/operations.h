/*
 * Declares the one call that adds the identity operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::auth {

void registerAuthOperations(Registry& registry);

}  // namespace core::auth
