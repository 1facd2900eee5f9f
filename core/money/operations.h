#pragma once
#include "../rpc/registry.h"

namespace core::money {

// The money maths, each function under its own name; all are reads.
void registerMoneyOperations(Registry& registry);

}  // namespace core::money
