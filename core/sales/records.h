#pragma once
// Reads of stored sales that other areas hand the user to.
#include "../rpc/call_context.h"

#include <string>

namespace core::sales {

// The newest live sale that dispensed the prescription, or null.
Json getSaleForPrescription(CallContext& context, const std::string& prescriptionId);

}  // namespace core::sales
