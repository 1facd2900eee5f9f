/*
 * Declares the function that adds the return operations to a registry.
 */
#pragma once
#include "../../rpc/registry.h"

namespace core::returns {

void registerReturnOperations(Registry& registry);

}  // namespace core::returns
