#pragma once
// Resetting the local data of a desktop till: the database file is copied beside itself
// before every row goes, so support can still recover what could not be read.
#include "../rpc/registry.h"

namespace core::db {

void registerDiscardOperation(Registry& registry);

}  // namespace core::db
