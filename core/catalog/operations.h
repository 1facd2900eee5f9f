#pragma once
#include "../rpc/registry.h"

namespace core::catalog {

// The product data functions under their own names.
void registerCatalogOperations(Registry& registry);

}  // namespace core::catalog
