#pragma once
#include "registry.h"

namespace core {

// The signed-in user and the active store, which later writes stamp.
void registerSessionOperations(Registry& registry);

}  // namespace core
