#include "../db/system_config.h"
#include "registry.h"

namespace core {

void registerAllOperations(Registry& registry) { db::registerSystemConfigOperations(registry); }

}  // namespace core
