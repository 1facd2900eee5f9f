/*
 * Each handler here turns a JSON argument list into checked values, passes them to the matching
 * prescription function, and returns its result, or null for a write that has nothing to report.
 * Field objects go through checkedFields, which keeps a field left off apart from one given
 * without a value, because the writes below treat the two differently. The handlers keep no state
 * of their own; the clock is read from the call context. registerPrescriptionOperations ties each
 * handler to its public name and marks it as a read or a write.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "prescriptions.h"

namespace core::prescriptions {

namespace {

// Reads the named fields the caller gave, each checked for its kind; fields left off stay off.
Json checkedFields(const ArgumentValue& given, std::initializer_list<const char*> texts,
                   std::initializer_list<const char*> numbers) {
  // The result is not used; the call is there for its check that an object was given.
  given.object();
  Json fields = Json::object();
  for (const char* key : texts) {
    auto value = given.field(key);
    // A key that is present without a text becomes null, so {"notes": null} stays {"notes": null}
    // while {} stays {}. An update can then clear a column on purpose.
    if (given.json().contains(key)) fields[key] = value.optionalText() ? Json(*value.optionalText()) : Json();
  }
  for (const char* key : numbers) {
    auto value = given.field(key);
    // Copies the JSON value itself rather than the number read from it, so an integer stays an
    // integer.
    if (given.json().contains(key)) fields[key] = value.optionalNumber() ? Json(value.json()) : Json();
  }
  return fields;
}

// These nine keys must stay the same as kRecordFields: updatePrescriptionRecord writes NULL for a
// key it is not handed, so a column added only there would be emptied on every save.
Json recordFields(const ArgumentValue& given) {
  return checkedFields(given,
                       {"patient_name", "patient_phone", "doctor_name", "doctor_license", "priority", "insurance", "notes"},
                       {"patient_age", "total_cost"});
}

// Keys outside this list, such as refills_used or next_refill_date, are dropped without an error.
Json itemFields(const ArgumentValue& given) {
  return checkedFields(given, {"product_name", "strength", "dosage", "instructions"},
                       {"quantity", "cost", "unit_cost", "refills_authorized", "refill_interval_days"});
}

// A medication must name its product.
Json medicationFields(const ArgumentValue& given) {
  Json fields = itemFields(given);
  given.field("product_name").nonEmptyText();
  return fields;
}

Json getActivePrescriptionsOp(CallContext& context, const Json&) { return getActivePrescriptions(context); }

Json getPrescriptionItemsForOp(CallContext& context, const Json& json) {
  std::vector<std::string> ids;
  // An empty list ends in an empty array without running a query.
  for (const auto& id : Arguments("getPrescriptionItemsFor", json).at(0).optionalItems()) ids.push_back(id.id());
  return getPrescriptionItemsFor(context, ids);
}

Json getPrescriptionByIdOp(CallContext& context, const Json& json) {
  return getPrescriptionById(context, Arguments("getPrescriptionById", json).at(0).id());
}

Json getPrescriptionItemsOp(CallContext& context, const Json& json) {
  return getPrescriptionItems(context, Arguments("getPrescriptionItems", json).at(0).id());
}

Json updatePrescriptionRecordOp(CallContext& context, const Json& json) {
  Arguments args("updatePrescriptionRecord", json);
  // A record field left off is written as NULL, so the caller has to send the whole record and not
  // just what changed.
  updatePrescriptionRecord(context, args.at(0).nonEmptyText(), recordFields(args.at(1)));
  return nullptr;
}

Json insertPrescriptionItemOp(CallContext& context, const Json& json) {
  auto given = Arguments("insertPrescriptionItem", json).at(0);
  // medicationFields keeps the editable fields only, so the loop below copies four more keys by
  // hand. refills_used is not one of them, and a value sent for it is ignored.
  Json item = medicationFields(given);
  // The row's own keys and schedule, as the form builds it.
  for (const char* key : {"id", "prescription_id", "next_refill_date", "created_at"})
    if (auto value = given.field(key).optionalText()) item[key] = *value;
  if (!item.contains("prescription_id")) given.field("prescription_id").nonEmptyText();
  return insertPrescriptionItem(context, item);
}

Json updatePrescriptionItemOp(CallContext& context, const Json& json) {
  Arguments args("updatePrescriptionItem", json);
  // Uses itemFields rather than medicationFields because an update may leave product_name off;
  // only the fields given are written.
  updatePrescriptionItem(context, args.at(0).nonEmptyText(), itemFields(args.at(1)));
  return nullptr;
}

Json deletePrescriptionItemOp(CallContext& context, const Json& json) {
  deletePrescriptionItem(context, Arguments("deletePrescriptionItem", json).at(0).nonEmptyText());
  return nullptr;
}

Json updatePrescriptionStatusOp(CallContext& context, const Json& json) {
  Arguments args("updatePrescriptionStatus", json);
  updatePrescriptionStatus(context, args.at(0).nonEmptyText(), args.at(1).nonEmptyText());
  return nullptr;
}

Json dispensePrescriptionRefillOp(CallContext& context, const Json& json) {
  dispensePrescriptionRefill(context, Arguments("dispensePrescriptionRefill", json).at(0).nonEmptyText());
  return nullptr;
}

Json revertPrescriptionDispenseOp(CallContext& context, const Json& json) {
  Arguments args("revertPrescriptionDispense", json);
  // A flag left off reads as false, and the stored refill counters then decide what is undone.
  revertPrescriptionDispense(context, args.at(0).nonEmptyText(), args.at(1).optionalBoolean().value_or(false));
  return nullptr;
}

Json savePrescriptionEditOp(CallContext& context, const Json& json) {
  Arguments args("savePrescriptionEdit", json);
  Json fields = recordFields(args.at(1));
  Json medications = Json::array();
  // Every medication is read before anything is written.
  for (const auto& medication : args.at(2).items()) medications.push_back(medicationFields(medication));
  // The id is read while the call's arguments are evaluated, so its check also comes before the
  // first write.
  savePrescriptionEdit(context, args.at(0).nonEmptyText(), fields, medications);
  return nullptr;
}

// The list's "Refill due" mark, judged against the core's clock.
Json hasRefillDueOp(CallContext& context, const Json& json) {
  Arguments args("hasRefillDue", json);
  // A status left off becomes an empty text, for which hasRefillDue answers false.
  std::string status = args.at(0).optionalText().value_or("");
  Json items = Json::array();
  for (const auto& item : args.at(1).optionalItems()) {
    // This call and the three field reads after it only check kinds; the item is then passed on
    // whole and unchanged.
    item.object();
    item.field("refills_authorized").optionalNumber();
    item.field("refills_used").optionalNumber();
    item.field("next_refill_date").optionalText();
    items.push_back(item.json());
  }
  return hasRefillDue(status, items, context.nowMillis());
}

Json lineCostOp(CallContext&, const Json& json) {
  Arguments args("lineCost", json);
  return lineCost(args.at(0).number(), args.at(1).number());
}

}  // namespace

// Handlers that read arguments repeat their name in their Arguments object, so renaming an
// operation means changing both places.
void registerPrescriptionOperations(Registry& registry) {
  registry.add("getActivePrescriptions", OperationKind::Read, getActivePrescriptionsOp);
  registry.add("getPrescriptionItemsFor", OperationKind::Read, getPrescriptionItemsForOp);
  registry.add("getPrescriptionById", OperationKind::Read, getPrescriptionByIdOp);
  registry.add("getPrescriptionItems", OperationKind::Read, getPrescriptionItemsOp);
  registry.add("updatePrescriptionRecord", OperationKind::Write, updatePrescriptionRecordOp);
  registry.add("insertPrescriptionItem", OperationKind::Write, insertPrescriptionItemOp);
  registry.add("updatePrescriptionItem", OperationKind::Write, updatePrescriptionItemOp);
  registry.add("deletePrescriptionItem", OperationKind::Write, deletePrescriptionItemOp);
  registry.add("updatePrescriptionStatus", OperationKind::Write, updatePrescriptionStatusOp);
  registry.add("dispensePrescriptionRefill", OperationKind::Write, dispensePrescriptionRefillOp);
  registry.add("revertPrescriptionDispense", OperationKind::Write, revertPrescriptionDispenseOp);
  registry.add("savePrescriptionEdit", OperationKind::Write, savePrescriptionEditOp);
  registry.add("hasRefillDue", OperationKind::Read, hasRefillDueOp);
  registry.add("lineCost", OperationKind::Read, lineCostOp);
}

}  // namespace core::prescriptions
