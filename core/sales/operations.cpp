/*
 * Exposes the lookup of a prescription's sale as a read operation, taking the id from the first
 * argument before the query runs.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "records.h"

namespace core::sales {

namespace {

Json getSaleForPrescriptionOp(CallContext& context, const Json& json) {
  return getSaleForPrescription(context, Arguments("getSaleForPrescription", json).at(0).id());
}

}  // namespace

void registerSalesOperations(Registry& registry) {
  registry.add("getSaleForPrescription", OperationKind::Read, getSaleForPrescriptionOp);
}

}  // namespace core::sales
