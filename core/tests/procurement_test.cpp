// The purchase-order store and receiving over a real database file.
#include "procurement_fixture.h"

namespace {

using core::Json;
using procurementtest::ProcurementTest;

// Pins down what purchase-order operations write by calling them by name and reading the tables
// back. A test seeds products, and where needed empty batches and owed sales, creates an order
// with order(), then receives it through receive() or, where the error code matters, call().
// Batches and movements have ids derived from the order line and the packs received before, so
// batchIdFor and movementIdFor find the exact row a receipt should have written. Tests of refused
// writes compare dump() before and after.
class Procurement : public ProcurementTest {};

TEST_F(Procurement, ReceivingWithoutReceiptLinesTakesEverythingOutstanding) {
  packedProduct("p1", 12);
  packedProduct("p2", 1);
  // The numbers are packs, cost per pack and units per pack, so p1 is 2 packs of 12 at 1000 each.
  std::string po = order(Json::array({line("p1", 2, 1000, 12), line("p2", 5, 7)}));
  auto ids = lineIds(po);
  EXPECT_EQ(receive(po), "received");

  Json batch = row("stock_batches", batchIdFor(ids[0], 0));
  ASSERT_FALSE(batch.is_null());
  EXPECT_EQ(batch["quantity"], 24);
  // The unit cost is 1000 / 12 rounded to two decimals.
  EXPECT_EQ(batch["cost_price"], 83.33);
  EXPECT_EQ(batch["batch_number"], lotOf(po));
  EXPECT_TRUE(batch["expiry_date"].is_null());
  Json movement = row("stock_movements", movementIdFor(ids[0], 0));
  EXPECT_EQ(movement["quantity"], 24);
  EXPECT_EQ(movement["stock_batch_id"], batch["id"]);
  EXPECT_EQ(movement["movement_type"], "purchase");
  EXPECT_EQ(movement["reference_type"], "purchase_order");
  EXPECT_EQ(movement["reference_id"], po);
  EXPECT_EQ(movement["reason"], "Purchase order received");
  EXPECT_EQ(movement["performed_by"], "cashier-1");
  // The total is built from the rounded unit cost, 24 * 83.33 = 1999.92, and so differs from the
  // 2000 on the order.
  EXPECT_EQ(movement["total_cost"], 1999.92);
  EXPECT_EQ(row("stock_batches", batchIdFor(ids[1], 0))["quantity"], 5);
  EXPECT_EQ(row("products", "p1")["selling_price"], 100);  // no price change
  Json order = row("purchase_orders", po);
  EXPECT_FALSE(order["received_at"].is_null());
  Json audit = rows("SELECT details FROM audit_logs WHERE action = 'RECEIVE_PO' AND record_id = ?", Json::array({po}));
  ASSERT_EQ(audit.size(), 1u);
  // total_items counts order lines, here 2, and not the 29 units that came in.
  EXPECT_EQ(Json::parse(audit[0]["details"].get<std::string>()), (Json{{"total_items", 2}, {"status", "received"}}));
  // Receiving again and receiving an unknown order are ordinary answers, not errors, so a caller
  // has to look at the returned word.
  EXPECT_EQ(receive(po), "already_received");
  EXPECT_EQ(receive("no-such-order"), "not_found");
}

TEST_F(Procurement, PartialReceiptsSeedTheirIdsWithWhatWasAlreadyReceived) {
  struct Case {
    int first, second;
    const char* afterFirst;
    const char* afterSecond;
  };
  // Of 10 packs ordered, 3 + 7 completes the line while 3 + 3 leaves 4 outstanding. The product id
  // is built from the second quantity, which keeps the two cases apart as p7 and p3.
  for (const Case& c : {Case{3, 7, "partially_received", "received"}, Case{3, 3, "partially_received", "partially_received"}}) {
    std::string product = "p" + std::to_string(c.second);
    packedProduct(product, 1);
    std::string po = order(Json::array({line(product, 10, 5, 1)}));
    std::string item = lineIds(po)[0];
    EXPECT_EQ(receive(po, Json::array({{{"po_item_id", item}, {"quantity", c.first}}})), c.afterFirst);
    EXPECT_EQ(receive(po, Json::array({{{"po_item_id", item}, {"quantity", c.second}}})), c.afterSecond);
    EXPECT_EQ(row("stock_batches", batchIdFor(item, 0))["quantity"], c.first);
    // The second receipt is seeded with the 3 packs already in. In the 3 + 3 case both deliveries
    // are the same size, and the seed alone gives them separate batches.
    EXPECT_EQ(row("stock_batches", batchIdFor(item, c.first))["quantity"], c.second);
    EXPECT_EQ(row("purchase_order_items", item)["quantity_received"], c.first + c.second);
  }
}

TEST_F(Procurement, AQuantityAboveTheOutstandingIsCappedAndNegativeReadsAsZero) {
  packedProduct("p1", 1);
  std::string po = order(Json::array({line("p1", 4, 5, 1)}));
  std::string item = lineIds(po)[0];
  // A receipt that moves nothing answers null instead of a status, and leaves the full 4 packs
  // open for the next call.
  EXPECT_TRUE(receive(po, Json::array({{{"po_item_id", item}, {"quantity", -3}}})).is_null());
  EXPECT_EQ(receive(po, Json::array({{{"po_item_id", item}, {"quantity", 99}}})), "received");
  // 99 is cut to the 4 packs still outstanding, so the received count cannot pass the ordered one.
  EXPECT_EQ(row("purchase_order_items", item)["quantity_received"], 4);
}

TEST_F(Procurement, AZeroQuantityLineStillWritesItsTypedSellingPrice) {
  packedProduct("p1", 1);
  std::string po = order(Json::array({line("p1", 4, 5, 1)}));
  // Starting from sent makes it visible that a receipt of nothing leaves the status alone.
  ok("updatePurchaseOrderStatus", Json::array({po, "sent"}));
  std::string item = lineIds(po)[0];
  // The price is accepted as text here, whereas a quantity given as text is refused with
  // INVALID_ARGUMENT in the failing-receipt test below.
  Json answer = receive(po, Json::array({{{"po_item_id", item}, {"quantity", 0}, {"selling_price", "150"}}}));
  EXPECT_TRUE(answer.is_null());
  EXPECT_EQ(row("products", "p1")["selling_price"], 150);
  EXPECT_EQ(statusOf(po), "sent");
  EXPECT_TRUE(rows("SELECT 1 FROM stock_batches").empty());
}

TEST_F(Procurement, ReceivingConvertsWithTheProductsCurrentPackSize) {
  packedProduct("p1", 10);
  std::string po = order(Json::array({line("p1", 2, 120, 10)}));
  // The pack size changes between ordering and receiving. The stored line still says 10, so the
  // results show which of the two numbers the conversion uses.
  exec("UPDATE products SET units_per_bulk = 12 WHERE id = 'p1'");
  std::string item = lineIds(po)[0];
  EXPECT_EQ(receive(po), "received");
  Json batch = row("stock_batches", batchIdFor(item, 0));
  // 2 packs * 12 current units = 24; the line's own pack size would have given 20.
  EXPECT_EQ(batch["quantity"], 24);
  EXPECT_EQ(batch["cost_price"], 10);  // 120 over the current 12 per pack

  // An immediate purchase keeps the pack size copied onto its line.
  ok("createAndReceivePurchaseOrder", Json::array({nullptr, nullptr, Json::array({line("p1", 2, 120, 10)})}));
  // The same line values bought immediately give 2 * 10 = 20 units although the product now says
  // 12. The two ways of receiving differ here on purpose of the test, so a shared conversion would
  // break one of them.
  Json immediate = rows("SELECT quantity FROM stock_batches WHERE id <> ?", Json::array({batch["id"]}));
  ASSERT_EQ(immediate.size(), 1u);
  EXPECT_EQ(immediate[0]["quantity"], 20);
}

TEST_F(Procurement, TypedCostsLotsAndExpiries) {
  packedProduct("p1", 3);
  packedProduct("p2", 3);
  std::string po = order(Json::array({line("p1", 1, 10, 3), line("p2", 1, 10, 3)}));
  auto ids = lineIds(po);
  receive(po, Json::array({{{"po_item_id", ids[0]}, {"cost_price", 0}, {"lot_number", "  LOT-9 "},
                            {"expiry_date", "2027-03-31T00:00:00.000Z"}},
                           {{"po_item_id", ids[1]}, {"cost_price", ""}, {"lot_number", "   "}}}));
  Json typed = row("stock_batches", batchIdFor(ids[0], 0));
  // A typed zero is a real cost, as for free goods, and must not fall back to the order's 10 / 3.
  EXPECT_EQ(typed["cost_price"], 0);
  // Surrounding spaces are trimmed from the lot number, and the expiry timestamp below is reduced
  // to its calendar day.
  EXPECT_EQ(typed["batch_number"], "LOT-9");
  EXPECT_EQ(typed["expiry_date"], "2027-03-31");
  Json blank = row("stock_batches", batchIdFor(ids[1], 0));
  // Without a usable typed cost the batch takes the order's price, 10 / 3 = 3.33. A lot number of
  // spaces likewise gives way to the lot derived from the order.
  EXPECT_EQ(blank["cost_price"], 3.33);
  EXPECT_EQ(blank["batch_number"], lotOf(po));
}

TEST_F(Procurement, OwedUnitsAreSettledOffTheNewBatch) {
  packedProduct("p1", 12);
  batch("empty", "p1", 0);
  // Five units are sold while the only batch is empty, so the sale is owed them until a delivery
  // arrives.
  sale("sale-1", "p1", 5, true);
  std::string po = order(Json::array({line("p1", 1, 120, 12)}));
  std::string item = lineIds(po)[0];
  EXPECT_EQ(receive(po), "received");
  std::string batchId = batchIdFor(item, 0);
  // The pack brings 12 units and the 5 owed ones leave at once, so 7 remain. The purchase and the
  // settlement stay two separate movements on this batch.
  EXPECT_EQ(quantityOf(batchId), 7);
  Json settlement = rows("SELECT * FROM stock_movements WHERE reference_type = 'backorder_settlement'");
  ASSERT_EQ(settlement.size(), 1u);
  EXPECT_EQ(settlement[0]["quantity"], -5);
  EXPECT_EQ(settlement[0]["reference_id"], "sale-1");
  EXPECT_EQ(settlement[0]["stock_batch_id"], batchId);
  // The settlement carries the cost of the batch that served it, 120 / 12 = 10.
  EXPECT_EQ(settlement[0]["unit_cost"], 10);
  // The id comes from the order line, the packs received before (0) and the sale. Changing a part
  // or their order would give the same settlement a different id.
  EXPECT_EQ(settlement[0]["id"],
            core::stock::deriveStableId(Json::array({"po_receipt_backorder_settlement", item, 0, "sale-1"})));
  EXPECT_EQ(ok("getSaleStockReconciliation", Json::array({"sale-1"}))["status"], "settled");
}

TEST_F(Procurement, AFailingReceiptLeavesTheDatabaseAsItWas) {
  packedProduct("p1", 1);
  packedProduct("p2", 1);
  batch("empty", "p2", 0);
  sale("sale-1", "p2", 2, true);
  std::string po = order(Json::array({line("p1", 3, 5, 1), line("p2", 3, 5, 1)}));
  auto ids = lineIds(po);
  struct Case {
    const char* name;
    Json receipt;
    const char* code;
  };
  // The first line would be received, its price written and the second line's owed sale
  // settled before the failure; none of it may survive.
  const Case cases[] = {
      {"impossible expiry", Json::array({{{"po_item_id", ids[0]}, {"selling_price", 130}},
                                          {{"po_item_id", ids[1]}, {"expiry_date", "2027-02-30"}}}),
       "INVALID_EXPIRY_DATE"},
      {"expiry that is no date", Json::array({{{"po_item_id", ids[1]}, {"expiry_date", "soon"}}}), "INVALID_EXPIRY_DATE"},
      {"quantity as text", Json::array({{{"po_item_id", ids[0]}, {"quantity", "3"}}}), "INVALID_ARGUMENT"},
  };
  // The cases share one order, which works only because each refusal leaves it unreceived. A case
  // that wrote something would also change the starting point of the next.
  for (const Case& c : cases) {
    Json before = dump();
    Json answer = call("receivePurchaseOrder", Json::array({po, c.receipt}));
    EXPECT_EQ(answer["code"], c.code) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }

  // A batch with the receipt's derived id already on this till: the delivery was recorded.
  exec("INSERT INTO stock_batches (id, product_id, quantity, store_id) VALUES (?, 'p2', 0, ?)",
       Json::array({batchIdFor(ids[1], 0), stocktest::kStore}));
  Json before = dump();
  // The second line has no entry, so it is taken in full with 0 packs before it and derives the id
  // planted above. The first line's receipt and its price of 130 must be undone with it. The
  // planted batch holds no units, which shows that the id alone decides.
  Json answer = call("receivePurchaseOrder", Json::array({po, Json::array({{{"po_item_id", ids[0]}, {"selling_price", 130}}})}));
  EXPECT_EQ(answer["code"], "RECEIPT_ALREADY_RECORDED");
  EXPECT_NE(answer["error"].get<std::string>().find("already recorded"), std::string::npos);
  EXPECT_EQ(dump(), before);

  // A read-only inspection session is refused the same way.
  exec("DELETE FROM stock_batches WHERE id = ?", Json::array({batchIdFor(ids[1], 0)}));
  // The planted batch is gone by now, so the order could be received again and the refusal must
  // come from the session.
  ok("setReadOnlyInspection", Json::array({true}));
  before = dump();
  // Only the presence of a code is checked, not which one it is.
  EXPECT_TRUE(call("receivePurchaseOrder", Json::array({po}))["code"].is_string());
  EXPECT_EQ(dump(), before);
}

TEST_F(Procurement, EditAndDeleteAreRefusedOnceAnythingWasReceived) {
  packedProduct("p1", 1);
  std::string po = order(Json::array({line("p1", 4, 5, 1)}));
  std::string item = lineIds(po)[0];
  // One pack of 4 is enough to lock the order; it need not be complete.
  receive(po, Json::array({{{"po_item_id", item}, {"quantity", 1}}}));
  Json before = dump();
  Json edit = call("updatePurchaseOrder", Json::array({po, nullptr, "n", Json::array({line("p1", 9, 5, 1)})}));
  EXPECT_EQ(edit["code"], "PURCHASE_ORDER_LOCKED");
  // The message shows the status as a readable label, not as the stored partially_received.
  EXPECT_EQ(edit["error"], "This purchase order is Partially Received, so it can no longer be edited. Only draft and sent "
                           "orders can be changed.");
  EXPECT_EQ(call("deletePurchaseOrder", Json::array({po}))["code"], "PURCHASE_ORDER_LOCKED");
  // One comparison covers both refusals, since neither the edit nor the delete may have written
  // anything.
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(call("updatePurchaseOrder", Json::array({"missing", nullptr, "n", Json::array()}))["code"],
            "PURCHASE_ORDER_NOT_FOUND");
  EXPECT_EQ(call("deletePurchaseOrder", Json::array({"missing"}))["code"], "PURCHASE_ORDER_NOT_FOUND");
}

TEST_F(Procurement, EditingReplacesEveryLineAndDeletingSoftDeletesAll) {
  packedProduct("p1", 1);
  std::string po = order(Json::array({line("p1", 4, 5, 1), line("p1", 1, 1, 1)}));
  auto before = lineIds(po);
  // The status is moved on first so that the check below can tell a kept status from one reset by
  // the edit.
  ok("updatePurchaseOrderStatus", Json::array({po, "sent"}));
  EXPECT_EQ(ok("updatePurchaseOrder", Json::array({po, "sup-1", "changed", Json::array({line("p1", 2, 2.005, 1)}), "partial",
                                                   1, "2027-01-31"})),
            po);
  auto after = lineIds(po);
  ASSERT_EQ(after.size(), 1u);
  // An edit writes new rows instead of reusing the old ones. Since receipt ids are seeded with the
  // line id, the replaced line can no longer derive the ids of its predecessor.
  EXPECT_NE(after[0], before[0]);
  // Both old lines remain as soft-deleted rows. lineIds skips them, which is why it found just one
  // line above.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM purchase_order_items WHERE po_id = ? AND _deleted = 1", Json::array({po}))[0]["n"], 2);
  Json order = row("purchase_orders", po);
  EXPECT_EQ(order["status"], "sent");
  EXPECT_EQ(order["supplier_id"], "sup-1");
  EXPECT_EQ(order["payment_status"], "partial");
  // The cost is multiplied before rounding: 2 * 2.005 = 4.01. Rounding the cost to cents first
  // would give 4 or 4.02.
  EXPECT_EQ(order["total_amount"], 4.01);
  EXPECT_EQ(order["ordered_by"], "cashier-1");
  ok("deletePurchaseOrder", Json::array({po}));
  EXPECT_EQ(row("purchase_orders", po)["_deleted"], 1);
  EXPECT_TRUE(lineIds(po).empty());
  EXPECT_TRUE(ok("getPurchaseOrderById", Json::array({po})).is_null());
}

TEST_F(Procurement, ALineWhoseProductIsGoneKeepsTheOrderOpen) {
  packedProduct("p1", 1);
  packedProduct("p2", 1);
  std::string po = order(Json::array({line("p1", 2, 5, 1), line("p2", 2, 5, 1)}));
  // The row is really removed, not soft-deleted, so the line points to a product that no longer
  // exists and has no current pack size.
  exec("DELETE FROM products WHERE id = 'p2'");
  // The line that can be received goes through, while the other one keeps the order from being
  // complete.
  EXPECT_EQ(receive(po), "partially_received");
  // Only the orphaned line is left, so the second call moves nothing: it answers null, keeps the
  // status and adds no audit row.
  EXPECT_EQ(receive(po), nullptr);
  EXPECT_EQ(statusOf(po), "partially_received");
  Json audit = rows("SELECT details FROM audit_logs WHERE action = 'RECEIVE_PO'");
  ASSERT_EQ(audit.size(), 1u);
  // The audit counts both order lines, including the one that could not be received.
  EXPECT_EQ(Json::parse(audit[0]["details"].get<std::string>())["total_items"], 2);
}

TEST_F(Procurement, StandardOrdersDropImmediateFieldsAndImmediateDraftsReprice) {
  packedProduct("p1", 1);
  packedProduct("p2", 1);
  packedProduct("p3", 1);
  // The products start at a selling price of 100, so the three lines cover a changed price, an
  // equal one and a negative one.
  Json typed = Json::array({
      {{"product_id", "p1"}, {"bulk_quantity", 1}, {"unit_cost", 5}, {"units_per_bulk", 1}, {"selling_price", 120},
       {"cost_price_override", "4"}, {"lot_number", "L1"}, {"expiry_date", "2027-01-01"}},
      {{"product_id", "p2"}, {"bulk_quantity", 1}, {"unit_cost", 5}, {"units_per_bulk", 1}, {"selling_price", 100}},
      {{"product_id", "p3"}, {"bulk_quantity", 1}, {"unit_cost", 5}, {"units_per_bulk", 1}, {"selling_price", "-4"}},
  });
  std::string standard = order(typed);
  for (const Json& stored : rows("SELECT * FROM purchase_order_items WHERE po_id = ?", Json::array({standard})))
    for (const char* key : {"selling_price", "cost_price_override", "lot_number", "expiry_date"})
      EXPECT_TRUE(stored[key].is_null()) << key;
  // A standard order leaves the products' prices alone as well, so the changes below come from the
  // immediate draft.
  EXPECT_EQ(row("products", "p1")["selling_price"], 100);
  EXPECT_EQ(row("products", "p3")["selling_price"], 100);

  // Counted before the draft is created, because creating the product may already have queued p2.
  Json queuedBefore = rows("SELECT count(*) AS n FROM _sync_queue WHERE record_id = 'p2'");
  std::string draft = order(typed, "immediate");
  Json first = rows("SELECT * FROM purchase_order_items WHERE po_id = ? ORDER BY rowid", Json::array({draft}))[0];
  EXPECT_EQ(first["selling_price"], 120);
  EXPECT_EQ(first["cost_price_override"], 4);
  EXPECT_EQ(first["lot_number"], "L1");
  // The typed cost replaces the line's unit cost in the subtotal: 1 * 4, not 1 * 5.
  EXPECT_EQ(first["subtotal"], 4);
  EXPECT_EQ(row("products", "p1")["selling_price"], 120);
  // A negative price is stored as 0 and is not ignored, otherwise p3 would still cost 100.
  EXPECT_EQ(row("products", "p3")["selling_price"], 0);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM _sync_queue WHERE record_id = 'p2'"), queuedBefore);  // same price: no write
  // Prices take effect when the draft is created, but the draft itself still waits to be received.
  EXPECT_EQ(statusOf(draft), "pending");
  EXPECT_EQ(row("purchase_orders", draft)["type"], "immediate");
}

TEST_F(Procurement, AnImmediateDraftIsReceivedWithItsTypedFields) {
  packedProduct("p1", 6);
  Json typed = Json::array({{{"product_id", "p1"}, {"bulk_quantity", 2}, {"unit_cost", 60}, {"units_per_bulk", 6},
                             {"cost_price_override", 9}, {"lot_number", "LX"}, {"expiry_date", "2028-05-01"}}});
  std::string draft = order(typed, "immediate");
  std::string item = lineIds(draft)[0];
  // What the panel sends for an immediate draft: the stored lot, expiry and cost.
  EXPECT_EQ(receive(draft, Json::array({{{"po_item_id", item}, {"cost_price", 9}, {"lot_number", "LX"},
                                         {"expiry_date", "2028-05-01"}}})),
            "received");
  Json batch = row("stock_batches", batchIdFor(item, 0));
  EXPECT_EQ(batch["quantity"], 12);
  // The order price would give 60 / 6 = 10 per unit; the typed 9 is already a unit cost and is not
  // divided by the pack size.
  EXPECT_EQ(batch["cost_price"], 9);
  EXPECT_EQ(batch["expiry_date"], "2028-05-01");
}

TEST_F(Procurement, AnImmediatePurchaseIsCreatedReceived) {
  packedProduct("p1", 4);
  batch("empty", "p1", 0);
  sale("sale-1", "p1", 3, true);
  Json lines = Json::array({{{"product_id", "p1"}, {"bulk_quantity", 2}, {"unit_cost", 40}, {"units_per_bulk", 4},
                             {"selling_price", 135}, {"expiry_date", "2027-06-30"}}});
  // One call creates the order, takes in the stock and settles owed sales, so no separate receive
  // follows.
  std::string po = ok("createAndReceivePurchaseOrder", Json::array({nullptr, "walk-in", lines, "paid", 80})).get<std::string>();
  Json order = row("purchase_orders", po);
  EXPECT_EQ(order["status"], "received");
  EXPECT_EQ(order["type"], "immediate");
  // Creation and receipt share one timestamp.
  EXPECT_EQ(order["received_at"], order["created_at"]);
  EXPECT_EQ(order["total_amount"], 80);
  Json item = rows("SELECT * FROM purchase_order_items WHERE po_id = ?", Json::array({po}))[0];
  EXPECT_EQ(item["quantity_received"], 2);
  Json movement = rows("SELECT * FROM stock_movements WHERE reference_id = ? AND movement_type = 'purchase'", Json::array({po}))[0];
  EXPECT_EQ(movement["quantity"], 8);
  EXPECT_EQ(movement["reason"], "Immediate purchase received");
  EXPECT_EQ(movement["unit_cost"], 10);
  // The movement keeps the full 2 * 4 = 8 units, while the batch is down to 5 after the 3 owed
  // units were settled.
  EXPECT_EQ(quantityOf(movement["stock_batch_id"].get<std::string>()), 5);
  EXPECT_EQ(row("stock_batches", movement["stock_batch_id"].get<std::string>())["expiry_date"], "2027-06-30");
  EXPECT_EQ(row("products", "p1")["selling_price"], 135);
  Json audit = rows("SELECT details FROM audit_logs WHERE action = 'RECEIVE_PO' AND record_id = ?", Json::array({po}));
  ASSERT_EQ(audit.size(), 1u);
  // An immediate purchase logs no status, unlike the receipt of a standard order, whose details
  // hold one.
  EXPECT_EQ(Json::parse(audit[0]["details"].get<std::string>()), (Json{{"total_items", 1}}));
}

TEST_F(Procurement, OrderListNamesVendorsOrderersAndMissingExpiries) {
  exec("INSERT INTO users (id, first_name, last_name, username, role, store_id) VALUES ('cashier-1', 'Ada', '', 'ada', "
       "'admin', ?)",
       Json::array({stocktest::kStore}));
  exec("INSERT INTO suppliers (id, name, store_id, _deleted) VALUES ('gone', 'Old Supplier', ?, 1)",
       Json::array({stocktest::kStore}));
  packedProduct("p1", 1);
  std::string self = order(Json::array({line("p1", 1, 5, 1)}));
  // Distinct creation times make the newest-first order checked below certain.
  clock_.advance(1000);
  std::string deletedSupplier = order(Json::array({line("p1", 1, 5, 1)}), "standard", "gone");
  clock_.advance(1000);
  std::string missingSupplier = order(Json::array({line("p1", 1, 5, 1)}), "standard", "never-existed");
  receive(self);
  // The new orderer has no user row, so its name comes back null. It also takes this order out of
  // the list filtered by cashier-1, leaving 2 of 3.
  exec("UPDATE purchase_orders SET ordered_by = 'someone-else' WHERE id = ?", Json::array({missingSupplier}));

  Json list = ok("getPurchaseOrders", Json::array())["data"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], missingSupplier);  // newest first
  EXPECT_EQ(list[0]["vendor_name"], "Self / Walk-in Purchase");
  EXPECT_TRUE(list[0]["ordered_by_name"].is_null());
  // A soft-deleted supplier still gives its name to old orders; only an id without a row falls
  // back to the walk-in label.
  EXPECT_EQ(list[1]["vendor_name"], "Old Supplier");
  EXPECT_EQ(list[2]["vendor_name"], "Self / Walk-in Purchase");
  EXPECT_EQ(list[2]["ordered_by_name"], "Ada");
  // The flag concerns stock that has arrived: the received order has a batch without expiry, while
  // the order still open reports 0.
  EXPECT_EQ(list[2]["has_missing_expiry"], 1);
  EXPECT_EQ(list[1]["has_missing_expiry"], 0);
  EXPECT_EQ(ok("getPurchaseOrders", Json::array({"cashier-1"}))["data"].size(), 2u);

  Json detail = ok("getPurchaseOrderItemsForDetail", Json::array({self}));
  ASSERT_EQ(detail.size(), 1u);
  // The detail view renames the stored columns: packs become quantity and the cost per pack
  // becomes unit_price.
  EXPECT_EQ(detail[0]["quantity"], 1);
  EXPECT_EQ(detail[0]["unit_price"], 5);
  EXPECT_EQ(detail[0]["total_price"], 5);
}

TEST_F(Procurement, OrderDetailCarriesCurrentAndLastBoughtCosts) {
  packedProduct("p1", 1);
  // The dates make b3 and b4 newer than b2, so picking the newest batch without a filter would
  // return 20 or 30 instead of 8.
  exec("INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, is_active, created_at, store_id) VALUES "
       "('b1', 'p1', 'B1', 10, 4, 1, '2026-01-01', ?), ('b2', 'p1', 'B2', 30, 8, 1, '2026-02-01', ?), "
       "('b3', 'p1', 'ADJ-1', 5, 20, 1, '2026-03-01', ?), ('b4', 'p1', NULL, 0, 30, 1, '2026-04-01', ?)",
       Json::array({stocktest::kStore, stocktest::kStore, stocktest::kStore, stocktest::kStore}));
  std::string po = order(Json::array({line("p1", 1, 5, 1)}));
  Json items = ok("getPurchaseOrderById", Json::array({po}))["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["last_bought_price"], 8);  // no number and ADJ- are not purchases
  // The current cost is weighted by units on hand: (40 + 240 + 100) / 45, about 8.44. The ADJ-
  // batch counts here although it is no purchase, and the empty b4 adds nothing.
  EXPECT_DOUBLE_EQ(items[0]["current_cost_price"].get<double>(), (10 * 4 + 30 * 8 + 5 * 20) / 45.0);
  EXPECT_EQ(items[0]["current_selling_price"], 100);
  EXPECT_EQ(items[0]["product_units_per_bulk"], 1);
}

TEST_F(Procurement, EditorProductsCarryTheCostHint) {
  struct Case {
    const char* product;
    const char* batches;  // values for (id, batch_number, quantity, cost_price, created_at)
    double hint;
  };
  // The hint is the newest purchase cost, even from an empty batch: a2 gives 9 although a3 is
  // newer. A purchase at cost 0 does not count, so the third case falls back to the weighted
  // average, (10 * 3 + 30 * 0) / 40 = 0.75. A product without batches gets 0.
  const Case cases[] = {
      {"newest-bought", "('a1', 'B1', 5, 7, '2026-01-01'), ('a2', 'B2', 0, 9, '2026-02-01'), ('a3', 'ADJ-3', 5, 50, '2026-03-01')", 9},
      {"unnumbered", "('u1', NULL, 5, 6, '2026-01-01')", 6},
      {"average", "('v1', 'ADJ-1', 10, 3, '2026-01-01'), ('v2', 'B', 30, 0, '2026-02-01')", 0.75},
      {"never-bought", "", 0},
  };
  for (const Case& c : cases) {
    packedProduct(c.product, 1);
    // A product without batches skips the insert, as VALUES needs at least one row.
    if (*c.batches) {
      std::string values = c.batches;
      // SELECT * passes the values on by position, so the case strings must keep the order of the
      // first five columns named here.
      exec("INSERT INTO stock_batches (id, batch_number, quantity, cost_price, created_at, product_id, store_id, is_active) "
           "SELECT *, ?, ?, 1 FROM (VALUES " + values + ")",
           Json::array({c.product, stocktest::kStore}));
    }
  }
  Json products = ok("getActiveProductsForPO", Json::array());
  for (const Case& c : cases) {
    auto found = std::find_if(products.begin(), products.end(), [&](const Json& p) { return p["id"] == c.product; });
    // This stops the test before a missing product is dereferenced.
    ASSERT_NE(found, products.end());
    EXPECT_DOUBLE_EQ((*found)["cost_price"].get<double>(), c.hint) << c.product;
  }
}

TEST_F(Procurement, DraftPromotionStaysWithinTheActiveStore) {
  // Only the first row is a live draft of the active store. The second belongs to another store
  // and the third is soft-deleted below.
  exec("INSERT INTO purchase_orders (id, status, store_id) VALUES ('here', 'draft', ?), ('there', 'draft', 'other-store'), "
       "('gone', 'draft', ?)",
       Json::array({stocktest::kStore, stocktest::kStore}));
  exec("UPDATE purchase_orders SET _deleted = 1 WHERE id = 'gone'");
  Json answer = ok("promoteDraftPurchaseOrdersToPending", Json::array());
  EXPECT_EQ(answer["promoted"], Json::array({"here"}));
  EXPECT_EQ(statusOf("here"), "pending");
  EXPECT_EQ(statusOf("there"), "draft");
  EXPECT_EQ(statusOf("gone"), "draft");
  EXPECT_EQ(queueFor("here").size(), 1u);
}

TEST_F(Procurement, DroppedReceiptSignalCountsQuantityConflictsOfTheOrdersLines) {
  packedProduct("p1", 1);
  std::string po = order(Json::array({line("p1", 1, 5, 1), line("p1", 2, 5, 1)}));
  auto ids = lineIds(po);
  EXPECT_TRUE(ok("getDroppedReceiptSignal", Json::array({po})).is_null());
  const char* insert = "INSERT INTO _sync_conflicts (table_name, record_id, reason, fields, detected_at) VALUES (?, ?, 'x', ?, ?)";
  // This conflict counts because quantity_received is among its fields, even though another field
  // is listed beside it.
  exec(insert, Json::array({"purchase_order_items", ids[0], "quantity_received,updated_at", "2026-12-01T00:00:00.000Z"}));
  // A conflict without a field list counts too, since it cannot rule out that the quantity was
  // affected.
  exec(insert, Json::array({"purchase_order_items", ids[1], nullptr, "2026-12-02T00:00:00.000Z"}));
  exec(insert, Json::array({"purchase_order_items", ids[0], "", "2026-12-03T00:00:00.000Z"}));
  // A conflict on another field alone does not count, nor does the next one, which concerns the
  // order and not a line.
  exec(insert, Json::array({"purchase_order_items", ids[1], "unit_cost", "2026-12-04T00:00:00.000Z"}));
  exec(insert, Json::array({"purchase_orders", po, nullptr, "2026-12-05T00:00:00.000Z"}));
  Json signal = ok("getDroppedReceiptSignal", Json::array({po}));
  EXPECT_EQ(signal["conflictIds"], Json::array({1, 2, 3}));
  // Three conflicts fall on two lines, so lines are counted once each.
  EXPECT_EQ(signal["lineCount"], 2);
  // This is the latest time among the counted conflicts; the two later ones were left out.
  EXPECT_EQ(signal["detectedAt"], "2026-12-03T00:00:00.000Z");
  ok("dismissDroppedReceiptSignal", Json::array({signal["conflictIds"]}));
  EXPECT_TRUE(ok("getDroppedReceiptSignal", Json::array({po})).is_null());
  // Dismissing resolves only the ids passed in, so the unit_cost conflict stays open.
  EXPECT_TRUE(rows("SELECT resolved_at FROM _sync_conflicts WHERE id = 4")[0]["resolved_at"].is_null());
}

TEST_F(Procurement, StoreWritesRefuseWrongArguments) {
  struct Case {
    const char* op;
    Json args;
  };
  // In turn these are a quantity given as text, an unknown payment status, an unknown order type,
  // an unknown order status and a receipt entry without its line id.
  const Case cases[] = {
      {"createPurchaseOrder", Json::array({nullptr, nullptr, Json::array({{{"product_id", "p1"}, {"bulk_quantity", "2"}, {"unit_cost", 1}}})})},
      {"createPurchaseOrder", Json::array({nullptr, nullptr, Json::array(), "owed"})},
      {"createPurchaseOrder", Json::array({nullptr, nullptr, Json::array(), "unpaid", 0, nullptr, "rush"})},
      {"updatePurchaseOrderStatus", Json::array({"po", "lost"})},
      {"receivePurchaseOrder", Json::array({"po", Json::array({{{"quantity", 1}}})})},
  };
  // The order "po" does not exist, yet the answer is INVALID_ARGUMENT and not a not-found result,
  // so arguments are checked before the order is looked up.
  for (const Case& c : cases) EXPECT_EQ(call(c.op, c.args)["code"], "INVALID_ARGUMENT") << c.op << " " << c.args.dump();
}

}  // namespace
