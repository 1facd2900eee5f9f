/*
 * Connects the return calls to returns.h. Two handlers adjust stock for a single returned line and
 * answer null; the other two take a sale id and a return request, and differ in that one carries
 * the return out while the other only reports its figures.
 */
#include "operations.h"

#include "../../rpc/arguments.h"
#include "returns.h"

namespace core::returns {

namespace {

Json recordReturnDispositionOp(CallContext& context, const Json& json) {
  recordReturnDisposition(context, Disposition::from(Arguments("recordReturnDisposition", json).at(0)));
  return nullptr;
}

Json restoreReturnedStockOp(CallContext& context, const Json& json) {
  restoreReturnedStock(context, Disposition::from(Arguments("restoreReturnedStock", json).at(0)));
  return nullptr;
}

Json processReturnOp(CallContext& context, const Json& json) {
  Arguments args("processReturn", json);
  // The id is read into a local first, so a bad sale id is refused before the request is parsed.
  std::string saleId = args.at(0).id();
  ReturnOutcome outcome = processReturn(context, saleId, ReturnRequest::from(args.at(1)));
  return Json{{"returnId", outcome.returnId},
              {"totalRefunded", outcome.totalRefunded},
              {"paymentStatus", outcome.paymentStatus},
              {"fullyReturned", outcome.fullyReturned}};
}

Json previewReturnOp(CallContext& context, const Json& json) {
  Arguments args("previewReturn", json);
  std::string saleId = args.at(0).id();
  // Takes the same request as processReturn, so a page can send one object to both.
  ReturnPreview preview = previewReturn(context, saleId, ReturnRequest::from(args.at(1)));
  return Json{{"refund", preview.refund},
              {"fullyReturned", preview.fullyReturned},
              {"commissionOwedBack", preview.commissionOwedBack}};
}

}  // namespace

// The preview is a read because it stops after planning; the other three change stock or sale
// records.
void registerReturnOperations(Registry& registry) {
  registry.add("recordReturnDisposition", OperationKind::Write, recordReturnDispositionOp);
  registry.add("restoreReturnedStock", OperationKind::Write, restoreReturnedStockOp);
  registry.add("processReturn", OperationKind::Write, processReturnOp);
  registry.add("previewReturn", OperationKind::Read, previewReturnOp);
}

}  // namespace core::returns
