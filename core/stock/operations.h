#pragma once
#include "../rpc/registry.h"

namespace core::stock {

// The stock ledger and stock access under their own names, and the ledger as the generic
// writes' batch resolver.
void registerStockOperations(Registry& registry);

}  // namespace core::stock
