/*
 * Binds the held-sale calls to the functions of held.h. Each handler builds Arguments under its
 * own operation name, takes what it needs by position, calls one function and shapes the answer as
 * JSON. No state is kept here; registerHeldOperations hands the handlers to the registry.
 */
#include "operations.h"

#include "held.h"

namespace core::held {

namespace {

Json getHeldTransactionsOp(CallContext& context, const Json& json) {
  // No argument is read, so the object is built from the call's input and dropped at once.
  Arguments("getHeldTransactions", json);
  return getHeldTransactions(context);
}

Json getHeldTransactionCountOp(CallContext& context, const Json& json) {
  Arguments("getHeldTransactionCount", json);
  return getHeldTransactionCount(context);
}

Json holdTransactionOp(CallContext& context, const Json& json) {
  HoldAnswer answer = holdTransaction(context, HoldRequest::from(Arguments("holdTransaction", json).at(0)));
  return Json{{"id", answer.id}, {"rewardDropped", answer.rewardDropped}};
}

Json recallHeldTransactionOp(CallContext& context, const Json& json) {
  return recallHeldTransaction(context, Arguments("recallHeldTransaction", json).at(0).id());
}

Json discardHeldTransactionOp(CallContext& context, const Json& json) {
  discardHeldTransaction(context, Arguments("discardHeldTransaction", json).at(0).id());
  // A discard has nothing to report, so it answers null.
  return nullptr;
}

}  // namespace

// Recalling is a write because it also removes the held row.
void registerHeldOperations(Registry& registry) {
  registry.add("getHeldTransactions", OperationKind::Read, getHeldTransactionsOp);
  registry.add("getHeldTransactionCount", OperationKind::Read, getHeldTransactionCountOp);
  registry.add("holdTransaction", OperationKind::Write, holdTransactionOp);
  registry.add("recallHeldTransaction", OperationKind::Write, recallHeldTransactionOp);
  registry.add("discardHeldTransaction", OperationKind::Write, discardHeldTransactionOp);
}

}  // namespace core::held
