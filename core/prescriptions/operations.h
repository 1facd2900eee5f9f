/*
 * Declares the call that adds the prescription operations to a registry.
 */
#pragma once
#include "../rpc/registry.h"

namespace core::prescriptions {

void registerPrescriptionOperations(Registry& registry);

}  // namespace core::prescriptions
