#pragma once
// Pharmacy prescriptions with their medications and refill allowances: the verification
// queue's status steps, the refill the till counts when it dispenses one again, and the undo
// a full return of the dispensing sale makes.
#include "../rpc/call_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::prescriptions {

// Every live prescription of the active store, newest first, whatever its status.
Json getActivePrescriptions(CallContext& context);
// The live items of many prescriptions, read at most 400 ids per statement.
Json getPrescriptionItemsFor(CallContext& context, const std::vector<std::string>& ids);
inline constexpr std::size_t kIdsPerStatement = 400;
// The ids in the groups one statement each reads.
std::vector<std::vector<std::string>> idGroups(const std::vector<std::string>& ids);
Json getPrescriptionById(CallContext& context, const std::string& id);
Json getPrescriptionItems(CallContext& context, const std::string& prescriptionId);

// Writes the record's editable fields from `fields` (each NULL when left off).
void updatePrescriptionRecord(CallContext& context, const std::string& id, const Json& fields);
std::string insertPrescriptionItem(CallContext& context, const Json& item);
// Writes the editable medication fields present in `fields`; refill counters stay.
void updatePrescriptionItem(CallContext& context, const std::string& id, const Json& fields);
void deletePrescriptionItem(CallContext& context, const std::string& id);

// Sets the status; a dispensed or completed prescription is stamped with the time.
// `correlationId` ties the writes to the sale that dispenses the prescription.
void updatePrescriptionStatus(CallContext& context, const std::string& id, const std::string& status,
                              const std::optional<std::string>& correlationId = std::nullopt);
// Counts one refill on every item that has refills left, due or not, and schedules its next.
void dispensePrescriptionRefill(CallContext& context, const std::string& id,
                                const std::optional<std::string>& correlationId = std::nullopt);
// Takes back one refill, or returns a first dispense to `ready`.
void revertPrescriptionDispense(CallContext& context, const std::string& id, bool isRefill);

// An edit of the record and its medications as one business operation: the record's fields,
// then each medication matched to the first stored item of the same product, strength and
// dosage (updated), unmatched stored items soft-deleted, unmatched medications inserted.
void savePrescriptionEdit(CallContext& context, const std::string& id, const Json& fields, const Json& medications);

// Whether a dispensed or completed prescription has a medication with refills left whose next
// refill date has come.
bool hasRefillDue(const std::string& status, const Json& items, int64_t nowMillis);

// unit cost × quantity to the cent, or 0 when either is negative.
double lineCost(double unitCost, double quantity);

}  // namespace core::prescriptions
