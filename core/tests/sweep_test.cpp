// Every registered operation as a hostile caller would call it: each argument position, and
// each entry inside list and object arguments, given values of every wrong type. No answer
// may be an internal error, and a refused call must leave the database exactly as it was.
// The operations come from the core's own table, so a new operation is swept as soon as it is
// registered; a sample call below only lets the sweep reach deeper into its arguments.
#include "rpc/dispatcher.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using core::Json;

// Feeds wrongly typed arguments to the core's operations and compares exported database images
// byte for byte to see what a call wrote. Sample argument lists are turned into paths, one swept
// value is put at a path in a copy of the sample, and the altered list goes through the fixture's
// call. The fixture seeds one database, keeps its image and builds a new core from that image for
// each operation. A session reset has to follow each open and each swept call, because later calls
// depend on the writer role, inspection flag, store and user. The second test turns the inspection
// flag on after that reset and expects refusals.
constexpr const char* kInspectionSentence =
    "This is a read-only admin inspection session. Sign in as a store user to make changes.";

// Seventeen values, parsed once. The large numbers sit at conversion edges: 9007199254740993 is
// 2^53 + 1, which a double cannot hold exactly, the next is the lowest signed 64-bit integer, and
// 18446744073709551615 fits unsigned 64 bits but not signed. Some values will be valid for a given
// argument, so a swept call may also succeed.
const Json& sweepValues() {
  static const Json values = Json::parse(R"([
    null, false, true, 0, -1, 1.5, -1e308, 1e308, 9007199254740993, -9223372036854775808,
    18446744073709551615, "", "x", [], [null], {}, {"x": 1}
  ])");
  return values;
}

// A call of each known operation as the page makes it, over the seeded rows below.
const std::map<std::string, Json>& samples() {
  // Built by the lambda on first use and shared by both tests, so callers must copy an entry
  // before changing it. An operation without an entry is no error: the tests look it up with find
  // and fall back to an empty argument list.
  static const std::map<std::string, Json> calls = [] {
    // The two splits add up to 7, below the 10 that the split calculations further down receive as
    // their second argument.
    Json splits = Json::parse(R"([{"method": "cash", "amount": 5}, {"method": "credit", "amount": 2}])");
    Json pulled = Json::parse(R"({"stock_movements": [{"reference_type": "backorder_settlement",
        "reference_id": "sale-1", "product_id": "product-1"}],
        "sale_items": [{"sale_id": "sale-1", "product_id": "product-1"}]})");
    std::map<std::string, Json> m;
    // Json::parse throws on malformed text, so a typo in a sample surfaces the first time the map
    // is used. Adding the same operation twice keeps the later sample.
    auto add = [&](const char* op, const char* args) { m[op] = Json::parse(args); };
    add("initDatabase", R"([{"legacyClearedFlag": "1"}])");
    add("setWriterRole", R"([true])");
    add("setCurrentUser", R"([{"id": "user-1"}])");
    add("setActiveStoreId", R"(["store-main"])");
    add("setReadOnlyInspection", R"([false])");
    add("getSystemConfig", R"(["k"])");
    add("setSystemConfig", R"(["k", {"a": [1, 2]}])");
    add("insert", R"(["products", {"name": "Tea", "selling_price": 5, "category_id": "c1"},
        {"storeId": "store-main", "action": "INSERT", "correlationId": "c", "auditDetails": {"a": 1}}])");
    add("update", R"(["products", "product-1", {"selling_price": 7}, {"auditDetails": {"why": "price"}}])");
    add("softDelete", R"(["customers", "customer-1", {"action": "DELETE"}])");
    add("remove", R"(["customers", "customer-2", {}])");
    add("logAction", R"(["LOGIN", "users", "user-1", {"ip": "x"}, "store-main", "corr", "user-1"])");
    add("addToSyncQueue", R"(["products", "product-1", "UPDATE", {"selling_price": 8}])");
    add("getPendingSyncItems", R"([true])");
    // The seed puts one row in the queue, so at least one of these two ids matches nothing.
    add("markSynced", R"([[1, 2], [{"table_name": "products", "record_id": "product-1"}]])");
    add("recordSyncFailure", R"([1, {"message": "offline"}, false])");
    add("markConflictSettled", R"(["products", "product-1"])");
    add("isUuid", R"(["x"])");
    add("getProducts", R"([1, 20, "tea"])");
    add("getProductById", R"(["product-1"])");
    add("createProduct", R"([{"name": "Soap", "category_id": "Cleaning", "selling_price": 3}])");
    // The figures agree with each other and with the seed: 1 unit at 10 gives the total of 10, and
    // batch-1 holds 5 units at cost 4, so the unswept sale can be met from stock.
    add("createSale", R"([{"transaction_number": "TXN-1", "subtotal": 10, "total_amount": 10, "payment_method": "cash"},
        [{"product_id": "product-1", "stock_batch_id": "batch-1", "quantity": 1, "unit_price": 10,
          "total_price": 10, "cost_price": 4}]])");
    add("createPrescription", R"([{"customer_id": "customer-1", "doctor_name": "Dr"},
        [{"product_id": "product-1", "product_name": "tea", "dosage": "1x"}]])");
    add("getUsers", R"(["store-main"])");
    add("createUser", R"([{"username": "ana", "first_name": "Ana", "role": "cashier"}])");
    add("updateUser", R"(["user-1", {"first_name": "Bo"}])");
    add("deleteUser", R"(["user-2"])");
    add("getDeletedUsers", R"(["store-main"])");
    // user-2 is seeded with _deleted set to 1, which gives the restore a deleted row to work on.
    add("restoreUser", R"(["user-2"])");
    add("getStockMovements", R"([{"from": "2026-01-01", "to": "2026-12-31", "sinceDays": 7}])");
    add("getStockAdjustments", R"([1, 20])");
    add("createStockMovement", R"([{"product_id": "product-1", "stock_batch_id": "batch-1",
        "movement_type": "adjustment", "quantity": -1, "reason": "count"}])");
    add("checkIfTableExists", R"(["products"])");
    add("getStoreById", R"(["store-main"])");
    add("getPaymentAccounts", R"(["store-main"])");
    add("roundMoney", R"([1.005])");
    add("beginPull", R"([{"id": "run-1", "storeId": "store-main"}, {"products:p": 1}])");
    // The first argument is a whole pull state written by hand, so the sweep reaches each of its
    // fields without running beginPull first. A state field added later needs adding here too, or
    // the sweep will not replace it.
    add("applyPullPage", R"([{"runId": "run-1", "storeId": "store-main", "windowTime": null, "pages": 0,
        "lastSynced": {}, "pageOffset": {}, "pageCursor": {}, "skippedTables": [], "warnedTables": [],
        "deferred": false, "movementsHeld": null, "setupCritical": ["stores"], "setupReadySignalled": false,
        "reachedEnd": false, "more": true, "pulled": 0, "updatedTables": [], "skipped": [],
        "uniqueSkipCounts": {}, "reports": [], "recost": {}, "refusal": null},
        {"changes": {"products": [{"id": "product-9", "name": "Jam", "selling_price": 2, "store_id": "store-main",
        "updated_at": "2026-02-01T00:00:00.000Z", "_version": 2, "_deleted": false}]},
        "server_timestamp": "2026-02-01T00:00:01.000Z", "has_more": {"products": false}}])");
    add("applyPulledRecord", R"(["products", {"id": "product-9", "name": "Jam", "selling_price": 2}, ["name"],
        {"uniqueSkipCounts": {}}])");
    add("restorePullWindows", R"(["store-main", [{"table_name": "products", "last_synced_at": "2026-01-01",
        "server_cursor": null, "rewind_count": 1, "rewound_from": null}]])");
    add("recordDeferredStockDelta", R"(["in-1", "batch-9", 3])");
    add("foldStockQuantities", R"(["support", {"admin_id": "a-1", "session_id": "s-1"}])");
    add("assessSyncHealth", R"([{"products": 3}, {"gaps": {"products": 2}, "nonImprovingCount": 0}])");
    add("calculateSubtotal", R"([[{"subtotal": 5}, {"subtotal": 2}]])");
    add("calculateDiscountAmount", R"([100, 10, "percentage"])");
    add("calculateTax", R"([100, 7.5])");
    add("calculateTotal", R"([100, 7.5, 10])");
    add("calculateTaxPercentage", R"([7.5, 100])");
    add("calculateNetSaleAmount", R"([100, 5])");
    add("calculateAvgBasket", R"([[{"totalAmount": 10, "totalRefunded": 1}]])");
    // These samples hold a Json value built above, so they bypass the text-parsing helper. The
    // outer array is the argument list: the operation receives the list of splits as its first
    // argument, not two separate splits.
    m["calculateMixedAmountPaid"] = Json::array({splits});
    for (const char* op : {"calculateMixedChangeDue", "calculateMaxAllowedCreditSplit", "isCreditSplitOverAllocated",
                           "calculateSplitShortage"})
      m[op] = Json::array({splits, 10});
    m["calculateSalePaymentStatus"] = Json::array({"mixed", splits});
    add("calculateCashShortfall", R"([50, 60])");
    add("calculateProportionalRefund",
        R"([{"itemsSubtotal": 50, "saleSubtotal": 100, "saleTaxAmount": 7.5, "saleDiscountAmount": 5}])");
    add("getQuickCashOptions", R"([1250])");
    add("movementChange", R"([-3, true])");
    add("resolveBatchQuantity", R"(["batch-1", {"delta": -1, "inbound": 0}])");
    add("recomputeBatchQuantities", R"([{"batch-1": {"delta": 0, "inbound": 0}}])");
    add("onHandFromLog", R"([[5, -2]])");
    add("getOutstandingBackorders", R"([["product-1"]])");
    add("getSaleStockReconciliation", R"(["sale-1"])");
    add("deriveSaleStockOwedStatus", R"([2, 1])");
    add("settleBackordersOnReceipt", R"([{"poItemId": "po-item-1", "alreadyReceived": 0, "productId": "product-1",
        "batchId": "batch-1", "receivedUnits": 2, "unitCost": 4, "purchaseOrderId": "po-1", "performedBy": "user-1",
        "movementDate": "2026-12-16T08:00:00.000Z"}])");
    m["keepPulledRecostRows"] = Json::array({pulled, Json::parse(R"({"stock_movements": [], "sale_items": []})")});
    m["recostSalesTouchedByPull"] = Json::array({pulled, "store-main"});
    for (const char* op : {"getBatchesForProduct", "getAllActiveBatchesForProduct", "getProductStockQuantity",
                           "getStockBatchesForProductDetails"})
      m[op] = Json::array({"product-1"});
    add("getAnyActiveBatchForProduct", R"(["product-1", {"includeExpired": true}])");
    add("getOrCreateTargetBatchForProduct", R"(["product-1", {"unitCost": 4, "batchNumberPrefix": "ADJ"}])");
    add("recordSaleItemStock", R"([{"saleId": "sale-1", "productId": "product-1", "quantity": 1, "unitPrice": 10,
        "listPrice": 10, "costPrice": 4, "subtotal": 10, "cashierId": "user-1", "correlationId": "corr",
        "recordShortfallAsOwed": true, "isSpotSourced": false}])");
    add("applyStockDelta", R"([{"productId": "product-1", "delta": 2, "unitCost": 4, "reason": "found",
        "shortfallReason": "short", "referenceId": "r", "referenceType": "count", "batchNumberPrefix": "ADJ",
        "performedBy": "user-1"}])");
    add("submitStockAdjustment",
        R"([[{"productId": "product-1", "delta": -1, "unitCost": 4}], {"performedBy": "user-1", "reason": "count"}])");
    add("submitStockAudit", R"([[{"productId": "product-1", "countedQty": 3, "baselineQty": 4, "countedCostPrice": 4,
        "systemCostPrice": 4, "countedSellingPrice": 10, "systemSellingPrice": 10, "reason": "count"}],
        "user-1", "stock_audit"])");
    // The payload is itself JSON text inside a JSON string, hence the escaped quotes; the raw
    // literal passes the backslashes on to the parser. Both applyPushAnswer and failPushBatch take
    // this batch as their first argument.
    Json shaped = Json::parse(R"({"storeId": "store-main", "changes": [], "rejected": [], "settle": [{"id": 1,
        "table_name": "products", "record_id": "product-1", "operation": "UPDATE", "fields": "selling_price",
        "rows": [{"id": 1, "payload": "{\"selling_price\":10}", "retry_count": 0,
        "created_at": "2026-01-01T00:00:00.000Z"}]}]})");
    // The failed id 1 is the id of the entry under "settle" in the batch above, so the answer
    // refers to something the batch contains.
    m["applyPushAnswer"] = Json::array({shaped, Json::parse(R"({"success": true, "failed": [{"id": 1, "reason": "forbidden"}],
        "versions": {"products": {"product-1": 3}}, "purged_ids": {"customers": ["customer-2"]},
        "id_map": {"categories": {"a": "b"}}, "sync_commands": [{"id": "c", "action": "retry"}]})")});
    m["failPushBatch"] = Json::array({shaped, "offline"});
    add("preparePush", R"([true, {"id": "run-1", "storeId": "store-main"}, {"under_1m": 1}])");
    add("shapePushBatch", R"([{"storeId": "store-main", "changes": [{"id": 1, "table_name": "products",
        "record_id": "product-1", "operation": "UPDATE", "queueIds": [1]}]}])");
    add("applySyncCommands", R"([[{"id": "c1", "action": "retry", "table_name": "products", "record_id": "product-1"}]])");
    add("recordCommandResult", R"(["c1", "applied", "ok"])");
    add("readPendingCommandResults", R"([10])");
    add("deleteCommandResults", R"([["c1"]])");
    add("recordTerminalConflict", R"([{"table_name": "products", "record_id": "product-1", "reason": "version_conflict",
        "fields": "name"}])");
    add("resolveConflictsForRecords", R"([[{"table_name": "products", "record_id": "product-1"}]])");
    add("resolveConflictsById", R"([[1]])");
    add("getUnresolvedConflicts", R"(["products", ["product-1"]])");
    add("conflictTouchedField", R"([{"fields": "name"}, "name"])");
    add("conflictFieldList", R"([{"name": "x"}])");
    add("isIntervalElapsed", R"(["2026-01-01T00:00:00.000Z", 1000, 5])");
    add("pruneSyncedAuditLogs", R"([{"now": 1797405940123, "retentionDays": 730, "force": true, "marker": null}])");
    add("serializeRequeuePayload", R"([{"a": 1}])");
    add("requeueOrphanedRows", R"([["customers"], {"customers": ["customer-1"]}])");
    return m;
  }();
  return calls;
}

// Where a swept value goes: a path of list indexes and object keys into the arguments.
using Path = std::vector<Json>;

// Walks depth first, with path as a scratch value that is pushed before a child and popped after
// it, so it is unchanged on return. A container's own path is stored before those of its entries,
// so it is swept whole as well as from inside. With depth 3, a page argument yields "changes",
// "changes/products" and "changes/products/0", but not the fields of that row.
void collectPaths(const Json& value, Path& path, std::vector<Path>& out, int depth) {
  if (depth == 0) return;
  if (value.is_array()) {
    // Two elements of a list are enough to cover a first and a later entry. Each further path
    // would cost seventeen calls, each followed by a full database export.
    for (std::size_t i = 0; i < value.size() && i < 2; ++i) {
      // The index becomes a JSON number and an object key becomes a JSON string. withValueAt tells
      // the two apart by that type, so a key such as "0" would still be treated as a key.
      path.push_back(i);
      out.push_back(path);
      collectPaths(value[i], path, out, depth - 1);
      path.pop_back();
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      path.push_back(it.key());
      out.push_back(path);
      collectPaths(it.value(), path, out, depth - 1);
      path.pop_back();
    }
  }
}

// Every argument position (one beyond the sample's too), then every entry inside them.
std::vector<Path> pathsInto(const Json& args) {
  std::vector<Path> out;
  // One place past the end checks a surplus argument: a sample of three gives positions 0 to 3. An
  // empty list gives four positions, so an operation without a sample is still tried with up to
  // four arguments. The explicit template type is needed because the two operands differ in type.
  std::size_t positions = std::max<std::size_t>(args.size() + 1, args.empty() ? 4 : 0);
  // The braces make a path with one entry holding i. Parentheses would make a path of i null
  // entries instead.
  for (std::size_t i = 0; i < positions; ++i) out.push_back(Path{i});
  for (std::size_t i = 0; i < args.size(); ++i) {
    Path path{i};
    collectPaths(args[i], path, out, 3);
  }
  return out;
}

// Takes args by value, so the caller's base sample stays as it was for the next path and value.
// Object keys on a path come from that same base, so the walk meets the containers it expects.
Json withValueAt(Json args, const Path& path, const Json& value) {
  Json* at = &args;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i].is_number()) {
      // Positions past the end are padded with nulls first: value 1.5 at position 2 of an empty
      // list becomes [null, null, 1.5].
      auto index = path[i].get<std::size_t>();
      while (at->size() <= index) at->push_back(nullptr);
      // The element's address is taken after the padding, because growing the list may move its
      // elements.
      at = &(*at)[index];
    } else {
      at = &(*at)[path[i].get<std::string>()];
    }
  }
  *at = value;
  return args;
}

// The core owns the backend and image_ merely points into it, so image_ is valid just as long as
// the current core_. The vector seeded_ is an independent copy and survives each reopening.
class Sweep : public ::testing::Test {
 protected:
  void SetUp() override {
    open({});
    // These rows go straight to the backend, past the core's own checks and queueing. Parents
    // precede the rows that name them: the store first, then users, customers and the product,
    // then its batch and the batch's movement.
    for (const char* sql : {
             "INSERT INTO stores (id, name) VALUES ('store-main', 'Main')",
             "INSERT INTO users (id, first_name, username, role, store_id) VALUES ('user-1', 'Ann', 'ann', 'admin', "
             "'store-main')",
             "INSERT INTO users (id, first_name, username, role, store_id, _deleted) VALUES ('user-2', 'Ben', "
             "'ben_del_1', 'cashier', 'store-main', 1)",
             "INSERT INTO customers (id, first_name, store_id) VALUES ('customer-1', 'Cy', 'store-main')",
             "INSERT INTO customers (id, first_name, store_id) VALUES ('customer-2', 'Di', 'store-main')",
             "INSERT INTO products (id, name, selling_price, store_id) VALUES ('product-1', 'tea', 10, 'store-main')",
             "INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, is_active, store_id) "
             "VALUES ('batch-1', 'product-1', 'B-1', 5, 4, 1, 'store-main')",
             "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, unit_cost, "
             "created_at, store_id) VALUES ('in-1', 'batch-1', 'product-1', 'purchase', 5, 4, "
             "'2026-01-01T00:00:00.000Z', 'store-main')",
             "INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at, retry_count) VALUES "
             "('products', 'product-1', 'UPDATE', '{\"selling_price\":10}', '2026-01-01T00:00:00.000Z', 0)",
         })
      image_->acquire()->execute(sql, Json::array());
    // The exported image already contains whatever initDatabase set up, together with the seeded
    // rows, and each later open starts from these bytes.
    seeded_ = image_->exportImage();
    resetSession();
  }

  // A core over `image` (a new database when empty); each operation is swept from the seeded
  // rows, so what earlier operations wrote does not pile up.
  void open(const std::vector<uint8_t>& image) {
    // Destroying the old core also destroys its backend, which leaves image_ dangling until it is
    // set again two lines down. Nothing may use it in between.
    core_.reset();
    auto backend = core::db::SqliteBackend::fromImage(image.data(), image.size());
    // The raw pointer has to be taken before the move below, after which backend is null.
    image_ = backend.get();
    core_ = std::make_unique<core::Core>(std::move(backend), clock_.environment());
    // Runs on a restored image too, so anything it writes is in place before a test takes its
    // snapshot.
    call("initDatabase", Json::array());
  }

  Json call(const std::string& op, const Json& args) { return core_->call(op, args); }

  // Session facts the sweep itself may have changed (a reader tab, an inspection, no store).
  void resetSession() {
    // The answers to these four calls are not checked; a setter that began to refuse would show up
    // through later calls behaving differently.
    call("setWriterRole", Json::array({true}));
    call("setReadOnlyInspection", Json::array({false}));
    call("setActiveStoreId", Json::array({"store-main"}));
    call("setCurrentUser", Json::array({"user-1"}));
  }

  // Returns copies of the names, which matters because the tests replace core_ while they loop
  // over the result. A kind that is not asked for is left out of the sweep.
  std::vector<std::string> operationsOfKind(const std::set<std::string>& kinds) {
    std::vector<std::string> names;
    for (const Json& operation : core_->operations())
      if (kinds.count(operation["kind"].get<std::string>())) names.push_back(operation["name"].get<std::string>());
    return names;
  }

  // Declared ahead of core_, which is built from its environment, so it is destroyed after the
  // core.
  coretest::ManualClock clock_;
  std::vector<uint8_t> seeded_;
  core::db::SqliteBackend* image_ = nullptr;
  std::unique_ptr<core::Core> core_;
};

// The nested loops run operations, paths and values. Two paths into a sample mean 34 calls. An
// ASSERT that fails leaves the whole test at once, with the operation and its exact arguments in
// the message.
TEST_F(Sweep, WrongTypesAnywhereAreRefusedCleanlyAndWriteNothing) {
  std::size_t calls = 0, refused = 0;
  for (const std::string& op : operationsOfKind({"read", "write", "maintenance", "pure"})) {
    open(seeded_);
    resetSession();
    auto sample = samples().find(op);
    Json base = sample == samples().end() ? Json::array() : sample->second;
    // Taken after the session reset, so the reset itself cannot be mistaken for a write by the
    // first swept call.
    std::vector<uint8_t> before = image_->exportImage();
    for (const Path& path : pathsInto(base)) {
      for (const Json& value : sweepValues()) {
        Json args = withValueAt(base, path, value);
        Json answer = call(op, args);
        ++calls;
        ASSERT_TRUE(answer.contains("result") || answer.contains("error")) << op << " " << args.dump();
        std::vector<uint8_t> after = image_->exportImage();
        if (answer.contains("error")) {
          ++refused;
          ASSERT_NE(answer["code"], "INTERNAL_ERROR") << op << " " << args.dump() << " -> " << answer.dump();
          ASSERT_TRUE(answer["error"].is_string() && !answer["error"].get<std::string>().empty()) << answer.dump();
          // Compared just for refused calls, since an accepted call may legitimately write.
          ASSERT_TRUE(after == before)
              << op << " " << args.dump() << " was refused (" << answer.dump() << ") but changed the database";
        }
        // An accepted call's writes become the new baseline. Keeping the first image would blame
        // the next refused call for them.
        before = std::move(after);
        // Follows the snapshot, so a session setter that wrote to the database would show as a
        // change at the next refused call.
        resetSession();
      }
    }
  }
  RecordProperty("calls", static_cast<int>(calls));
  RecordProperty("refused", static_cast<int>(refused));
  // The sweep really ran, and most wrong types really were refused.
  EXPECT_GT(calls, 3000u);
  // The bar is a quarter because some swept values suit their argument. The division drops the
  // remainder: 4003 calls need at least 1001 refusals.
  EXPECT_GT(refused, calls / 4);
}

// An inspection session writes nothing: every operation that may change the database is
// refused by the dispatcher with the one sentence, whatever its arguments.
TEST_F(Sweep, EveryMutatingOperationIsRefusedDuringAnInspection) {
  // Operations that keep their own rule for an inspection: they answer, and change nothing.
  const std::set<std::string> ownRule = {"recostSalesTouchedByPull", "healStockIntegrity"};
  std::vector<std::string> mutating = operationsOfKind({"write", "maintenance"});
  // Keeps the test from passing on an empty or nearly empty list if the kinds in the table were
  // renamed.
  ASSERT_GT(mutating.size(), 20u);
  for (const std::string& op : mutating) {
    auto sample = samples().find(op);
    // The empty list matters as much as the sample: an operation that needs arguments must still
    // answer with the inspection code, which shows that this check comes before the argument
    // checks. Without a sample both rounds use the empty list.
    for (const Json& args : {sample == samples().end() ? Json::array() : sample->second, Json::array()}) {
      open(seeded_);
      resetSession();
      // Has to follow resetSession, which switches the inspection off.
      call("setReadOnlyInspection", Json::array({true}));
      std::vector<uint8_t> before = image_->exportImage();
      Json answer = call(op, args);
      if (ownRule.count(op)) {
        EXPECT_FALSE(answer.contains("error")) << op << ": " << answer.dump();
      } else {
        EXPECT_EQ(answer["code"], "READ_ONLY_INSPECTION") << op << ": " << answer.dump();
        EXPECT_EQ(answer["error"], kInspectionSentence) << op;
      }
      // Applies to the operations with their own rule as well: they may answer, but the image must
      // be byte for byte the same.
      EXPECT_TRUE(image_->exportImage() == before) << op << " changed the database during an inspection";
    }
  }
  // Reads still answer during an inspection.
  resetSession();
  call("setReadOnlyInspection", Json::array({true}));
  EXPECT_EQ(call("getProductById", Json::array({"product-1"}))["result"]["name"], "tea");
}

}  // namespace
