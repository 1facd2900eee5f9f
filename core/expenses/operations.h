/*
 * Declares the call that adds the expense operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::expenses {

void registerExpensesOperations(Registry& registry);

}  // namespace core::expenses
