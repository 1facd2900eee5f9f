// Set-up operations: unpack the arguments, call the rules, pack the answer.
#include "operations.h"

#include "../rpc/arguments.h"
#include "drafts.h"
#include "reset.h"
#include "store_setup.h"

namespace core::setup {

namespace {

// Text, or null when left off.
Json optionalTextJson(const ArgumentValue& value) {
  // Keeps a missing value apart from empty text: missing gives null, "" stays "".
  auto text = value.optionalText();
  return text ? Json(*text) : Json(nullptr);
}

// A missing name becomes "", which `requireName` then refuses with its own message, so the check
// lives in one place.
StoreFields storeFrom(const ArgumentValue& value) {
  value.object();
  return {value.field("id").optionalId(), value.field("name").optionalText().value_or("")};
}

// Missing username and PIN become "" and are left to `checkAdmin`; the names and email may stay
// null.
AdminFields adminFrom(const ArgumentValue& value) {
  value.object();
  AdminFields admin;
  admin.id = value.field("id").optionalId();
  admin.first_name = optionalTextJson(value.field("first_name"));
  admin.last_name = optionalTextJson(value.field("last_name"));
  admin.username = value.field("username").optionalText().value_or("");
  admin.email = optionalTextJson(value.field("email"));
  // An empty email is stored as null, the same as one left off. The first and last names get no
  // such treatment.
  if (admin.email.is_string() && admin.email.get<std::string>().empty()) admin.email = nullptr;
  admin.pin = value.field("pin").optionalText().value_or("");
  return admin;
}

Json writeNewBusinessSetupOp(CallContext& context, const Json& json) {
  Arguments args("writeNewBusinessSetup", json);
  // Both arguments are unpacked before the rules run, so a malformed one fails before anything is
  // written.
  return writeNewBusinessSetup(context, storeFrom(args.at(0)), adminFrom(args.at(1))).toJson();
}

Json writeLocalMasterSetupOp(CallContext& context, const Json& json) {
  Arguments args("writeLocalMasterSetup", json);
  StoreFields store = storeFrom(args.at(0));
  // For local set-up an id means "update this shop" and none means "create one". A blank id is
  // turned into none here; otherwise it would be looked up as an existing shop. The new-business
  // path refuses a blank id itself.
  if (store.id && store.id->empty()) store.id.reset();
  return writeLocalMasterSetup(context, store, adminFrom(args.at(1))).toJson();
}

Json clearDatabaseForNewStoreOp(CallContext& context, const Json&) {
  clearDatabaseForNewStore(context);
  return nullptr;
}

Json clearAllStockAuditDraftsOp(CallContext& context, const Json&) {
  clearAllStockAuditDrafts(context);
  return nullptr;
}

Json clearAllStockAdjustmentDraftsOp(CallContext& context, const Json&) {
  clearAllStockAdjustmentDrafts(context);
  return nullptr;
}

// Takes no arguments; the plain bool converts to a Json true or false.
Json hasCountedStockAuditDraftOp(CallContext& context, const Json&) { return hasCountedStockAuditDraft(context); }

}  // namespace

// The kind must match what the handler does: the draft question only selects, while the others
// change rows.
void registerSetupOperations(Registry& registry) {
  registry.add("writeNewBusinessSetup", OperationKind::Write, writeNewBusinessSetupOp);
  registry.add("writeLocalMasterSetup", OperationKind::Write, writeLocalMasterSetupOp);
  registry.add("clearDatabaseForNewStore", OperationKind::Write, clearDatabaseForNewStoreOp);
  registry.add("clearAllStockAuditDrafts", OperationKind::Write, clearAllStockAuditDraftsOp);
  registry.add("clearAllStockAdjustmentDrafts", OperationKind::Write, clearAllStockAdjustmentDraftsOp);
  registry.add("hasCountedStockAuditDraft", OperationKind::Read, hasCountedStockAuditDraftOp);
}

}  // namespace core::setup
