/*
 * Fills one registry with the operations of the business areas, from database and session to
 * sales, stock and sync. Each area brings functions that add its own operations, and this code
 * calls them one after another. The dispatcher uses it as its default registrar, so it runs while
 * a Dispatcher is being built, before any call. If an area's function is not called, the
 * dispatcher answers its operations with UNKNOWN_OPERATION.
 */
#include "../auth/operations.h"
#include "../catalog/operations.h"
#include "../catalog/statistics.h"
#include "../checkout/operations.h"
#include "../crash/operations.h"
#include "../customers/operations.h"
#include "../db/discard.h"
#include "../db/open.h"
#include "../db/system_config.h"
#include "../db/write_operations.h"
#include "../expenses/operations.h"
#include "../loyalty/operations.h"
#include "../money/operations.h"
#include "../pos/operations.h"
#include "../prescriptions/operations.h"
#include "../procurement/operations.h"
#include "../records/operations.h"
#include "../repo/facade.h"
#include "../setup/operations.h"
#include "../sales/held/operations.h"
#include "../sales/operations.h"
#include "../sales/reseller/operations.h"
#include "../sales/returns/operations.h"
#include "../services/operations.h"
#include "../stock/operations.h"
#include "../sync/operations.h"
#include "../sync/pull_operations.h"
#include "registry.h"
#include "session_ops.h"

namespace core {

// The areas share one table of names, and a name already taken by another area throws
// std::logic_error, so a new operation needs a name unused anywhere. Otherwise the order of these
// calls does not matter to the registry, which keeps its entries sorted by name.
void registerAllOperations(Registry& registry) {
  db::registerDatabaseOperations(registry);
  db::registerSystemConfigOperations(registry);
  db::registerWriteOperations(registry);
  registerSessionOperations(registry);
  money::registerMoneyOperations(registry);
  stock::registerStockOperations(registry);
  repo::registerFacadeOperations(registry);
  db::registerDiscardOperation(registry);
  auth::registerAuthOperations(registry);
  crash::registerCrashOperations(registry);
  sync::registerSyncPushOperations(registry);
  sync::registerPullOperations(registry);
  catalog::registerCatalogOperations(registry);
  catalog::registerStatisticsOperations(registry);
  setup::registerSetupOperations(registry);
  sales::registerSalesOperations(registry);
  customers::registerCustomerOperations(registry);
  loyalty::registerLoyaltyOperations(registry);
  prescriptions::registerPrescriptionOperations(registry);
  checkout::registerCheckoutOperations(registry);
  records::registerRecordsOperations(registry);
  expenses::registerExpensesOperations(registry);
  services::registerServiceOperations(registry);
  returns::registerReturnOperations(registry);
  held::registerHeldOperations(registry);
  reseller::registerResellerOperations(registry);
  procurement::registerProcurementOperations(registry);
  pos::registerPosOperations(registry);
}

}  // namespace core
