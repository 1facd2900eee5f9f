#pragma once
#include "../rpc/registry.h"

namespace core::pos {

// The till screen's own pure rules: the spot-sourcing estimate and prescription lines.
void registerPosOperations(Registry& registry);

}  // namespace core::pos
