/*
 * Exposes the service list as the read operation `getServices`, turning its first argument into a
 * query before the database is read.
 */
#include "operations.h"

#include "services.h"

namespace core::services {

namespace {

Json getServicesOp(CallContext& context, const Json& json) {
  return getServices(context, ServiceQuery::from(Arguments("getServices", json).at(0)));
}

}  // namespace

void registerServiceOperations(Registry& registry) { registry.add("getServices", OperationKind::Read, getServicesOp); }

}  // namespace core::services
