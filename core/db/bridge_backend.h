#pragma once
// The desktop's way to the database: the SQL bridge's pool for "sqlite:tavimor.db", the
// same pool the page's sql commands reach.
#include "backend.h"

#include <memory>
#include <string>

namespace sqlbridge {
class SqlBridge;
}

namespace core::db {

std::unique_ptr<Backend> makeBridgeBackend(std::shared_ptr<sqlbridge::SqlBridge> bridge,
                                           std::string url = "sqlite:tavimor.db");

}  // namespace core::db
