/*
 * Puts the record and Daily Close operations into a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::records {

void registerRecordsOperations(Registry& registry);

}  // namespace core::records
