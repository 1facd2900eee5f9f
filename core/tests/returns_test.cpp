// Returns of stored sales: the refund, where returned and discarded units go, the sale's
// status, credit, points, prescriptions and reseller figures, and the refusals that write nothing.
#include "returns_fixture.h"

#include <functional>
#include <string>

namespace {

using core::Json;
using returnstest::ReturnsTest;

// Pins down what a return writes, using sales made through the checkout whose figures can be
// worked out by hand. The fixture stocks two products, and its sell makes a sale and hands back
// the id that the returnstest helpers turn into line ids, requests and answers. Several tests
// overwrite stored columns directly, to reach states such as a part-paid credit sale without the
// steps that lead there. The last two tests compare snapshots of the affected tables: one over
// requests that must be refused, the other over a return whose writes are made to fail one by one.
class Returns : public ReturnsTest {
 protected:
  void SetUp() override {
    ReturnsTest::SetUp();
    product("p600", 600, 10);
    product("p400", 400, 10);
  }
  // total is what the customer pays, tax and discount included, and is not worked out here. adjust
  // runs last, just before payment, and may replace any field of the request.
  std::string sell(const Json& cart, double total, const std::string& method = "cash",
                   const std::function<void(Json&)>& adjust = nullptr) {
    Json req = request(cart, total, method, method == "cash" ? Json() : Json(""));
    if (adjust) adjust(req);
    return pay(req)["saleId"].get<std::string>();
  }
};

// 1000 less 10 % is 900, and 7.5 % tax makes it 967.5. The 400 line is 0.4 of the goods, so its
// refund is 0.4 × 967.5 = 387.
TEST_F(Returns, TheRefundCarriesItsShareOfTaxAndDiscount) {
  setting("vat_percentage", 7.5);
  std::string sale = sell(Json::array({line("p600", 1, 600), line("p400", 1, 400)}), 967.5, "cash", [](Json& req) {
    req["discount"] = 10;
    req["discountType"] = "percentage";
  });
  Json request = ask(Json::array({item(lineOf(sale, "p400"), 1)}), Json::array(), "changed mind");
  // Compares the whole object, so a field added to the preview breaks this line. The real return
  // must then give the same refund.
  EXPECT_EQ(preview(sale, request), Json({{"refund", 387}, {"fullyReturned", false}, {"commissionOwedBack", 0}}));
  Json answer = returnSale(sale, request);
  EXPECT_EQ(answer["totalRefunded"], 387);
  EXPECT_EQ(answer["paymentStatus"], "partially_refunded");
  EXPECT_EQ(answer["fullyReturned"], false);

  std::string returnId = answer["returnId"].get<std::string>();
  Json stored = row("returns", returnId);
  EXPECT_EQ(stored["sale_id"], sale);
  EXPECT_EQ(stored["user_id"], "admin-1");
  EXPECT_EQ(stored["reason"], "changed mind");
  EXPECT_EQ(stored["store_id"], checkouttest::kStore);
  // The line keeps its price before discount and tax, 400; the 387 belongs to the return as a
  // whole.
  Json items = rows("SELECT product_id, quantity, unit_price, subtotal FROM return_items WHERE return_id = ?",
                    Json::array({returnId}));
  EXPECT_EQ(items, Json::parse(R"([{"product_id":"p400","quantity":1,"unit_price":400.0,"subtotal":400.0}])"));
  EXPECT_EQ(row("sales", sale)["payment_status"], "partially_refunded");
  EXPECT_EQ(batchQuantity("b-p400"), 10);
  Json audit = rows("SELECT action FROM audit_logs WHERE table_name = 'returns' AND record_id = ?", Json::array({returnId}));
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "SALE_RETURN");
  Json moved = rows("SELECT * FROM stock_movements WHERE reference_id = ?", Json::array({returnId}));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]["movement_type"], "return");
  EXPECT_EQ(moved[0]["reason"], "Customer return");
  EXPECT_EQ(moved[0]["reference_type"], "return");
  EXPECT_EQ(moved[0]["performed_by"], "admin-1");
  EXPECT_EQ(moved[0]["stock_batch_id"], "b-p400");
  // The movement is valued at cost, 1 unit at 40, not at the price or the refund.
  EXPECT_EQ(moved[0]["total_cost"], 40);
}

// 3 units from batch A and 2 from B: 4 back with 1 discard fill A and write one off with no
// batch; the last unit then goes to B, whose capacity the discard never used.
TEST_F(Returns, UnitsGoBackToTheBatchesTheyCameFrom) {
  product("pb", 100, 0);
  batch("A", "pb", 3, "2027-01-01");
  batch("B", "pb", 2, "2027-09-01");
  // With B's cost at 0, a discard that falls on B's units has to find its cost elsewhere, which
  // the unit_cost check shows.
  exec("UPDATE stock_batches SET cost_price = 0 WHERE id = 'B'");
  std::string sale = sell(Json::array({line("pb", 5, 100)}), 500);
  EXPECT_EQ(batchQuantity("A"), 0);
  EXPECT_EQ(batchQuantity("B"), 0);
  std::string saleItem = lineOf(sale, "pb");

  Json first = returnSale(sale, ask(Json::array({item(saleItem, 4, 1, "Opened / Unsealed")})));
  EXPECT_EQ(batchQuantity("A"), 3);
  EXPECT_EQ(batchQuantity("B"), 0);
  Json discards = rows("SELECT * FROM stock_movements WHERE reference_id = ? AND movement_type = 'adjustment'",
                       Json::array({first["returnId"]}));
  ASSERT_EQ(discards.size(), 1u);
  EXPECT_EQ(discards[0]["quantity"], -1);
  EXPECT_EQ(discards[0]["stock_batch_id"], nullptr);
  EXPECT_EQ(discards[0]["reason"], "Damage \u2014 Customer return discarded: Opened / Unsealed");
  EXPECT_EQ(discards[0]["unit_cost"], 40) << "B has no cost of its own, so the line's cost";
  EXPECT_EQ(first["paymentStatus"], "partially_refunded");

  // Of B's 2 units 1 comes back, and the sale still counts as fully returned: 4 + 1 units returned
  // make up the 5 sold, discards included.
  Json last = returnSale(sale, ask(Json::array({item(saleItem, 1)})));
  EXPECT_EQ(batchQuantity("A"), 3);
  EXPECT_EQ(batchQuantity("B"), 1);
  EXPECT_EQ(last["paymentStatus"], "refunded");
  EXPECT_EQ(last["fullyReturned"], true);
  Json txn = ok("getTransactionDetails", Json::array({sale}));
  EXPECT_EQ(txn["items"][0]["returned_quantity"], 5);
}

TEST_F(Returns, DiscardsWithoutAReasonAndRestoreWithoutDiscards) {
  std::string sale = sell(Json::array({line("p600", 2, 600)}), 1200);
  // 5 discards are asked for 2 returned units: both are written off and nothing goes back, so the
  // batch stays at 10 − 2 = 8.
  Json answer = returnSale(sale, ask(Json::array({item(lineOf(sale, "p600"), 2, 5)})));
  Json discards = rows("SELECT quantity, reason FROM stock_movements WHERE reference_id = ? AND movement_type = 'adjustment'",
                       Json::array({answer["returnId"]}));
  EXPECT_EQ(discards, Json::parse(R"([{"quantity":-2,"reason":"Damage — Customer return discarded"}])"))
      << "discards are clamped to the units returned";
  EXPECT_EQ(batchQuantity("b-p600"), 8);

  // The demo seeding's form: discards asked for are ignored.
  std::string other = sell(Json::array({line("p400", 2, 400)}), 800);
  // Runs the stock step alone, without a processReturn around it. Both units go back, 8 + 2 = 10,
  // where the return above put back none.
  ok("restoreReturnedStock", Json::array({Json{{"saleItemId", lineOf(other, "p400")}, {"productId", "p400"},
                                                {"costPrice", 40}, {"returnQuantity", 2}, {"discardQuantity", 2},
                                                {"returnId", "r-demo"}, {"saleId", other}}}));
  EXPECT_EQ(batchQuantity("b-p400"), 10);
}

TEST_F(Returns, ASpotSourcedLineGoesToTheTargetBatchForReturns) {
  product("spot", 300, 0);
  Json spotLine = line("spot:spot_sourced", 2, 300);
  spotLine["product_id"] = "spot";
  spotLine["is_spot_sourced"] = true;
  spotLine["sourcing_cost"] = 120;
  std::string sale = sell(Json::array({spotLine}), 600);
  returnSale(sale, ask(Json::array({item(lineOf(sale, "spot"), 2)})));
  Json batches = rows("SELECT batch_number, quantity FROM stock_batches WHERE product_id = 'spot'");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]["batch_number"].get<std::string>().rfind("RETURN-", 0), 0u) << batches.dump();
  EXPECT_EQ(batches[0]["quantity"], 2);

  // With an active unexpired batch, that one takes them.
  std::string again = sell(Json::array({spotLine}), 600);
  // This sale also took nothing from a batch, so its 1 unit joins the 2 already there and no
  // second RETURN- batch appears.
  returnSale(again, ask(Json::array({item(lineOf(again, "spot"), 1)})));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM stock_batches WHERE product_id = 'spot'")[0]["n"], 1);
  EXPECT_EQ(rows("SELECT quantity FROM stock_batches WHERE product_id = 'spot'")[0]["quantity"], 3);
}

TEST_F(Returns, AServiceUnitLeftKeepsTheSalePartlyRefunded) {
  std::string sale = sell(Json::array({line("p600", 1, 600), serviceLine("s1", 2, 50)}), 700);
  std::string saleService = serviceOf(sale, "s1");
  // 600 for the line and 50 for one of the two service units make 650. The product is fully back,
  // but the open service unit alone keeps the status partial.
  Json first = returnSale(sale, ask(Json::array({item(lineOf(sale, "p600"), 1)}),
                                    Json::array({service(saleService, 1, "not done")}), "whole order"));
  EXPECT_EQ(first["totalRefunded"], 650);
  EXPECT_EQ(first["paymentStatus"], "partially_refunded");
  Json second = returnSale(sale, ask(Json::array(), Json::array({service(saleService, 1)}), "second visit"));
  EXPECT_EQ(second["paymentStatus"], "refunded");
  EXPECT_EQ(second["totalRefunded"], 50);
  // A service with no reason of its own takes the reason of the return, while "not done" wins over
  // "whole order".
  Json stored = rows("SELECT quantity, refund_amount, reason FROM return_services ORDER BY rowid");
  EXPECT_EQ(stored, Json::parse(R"([{"quantity":1,"refund_amount":50.0,"reason":"not done"},
                                    {"quantity":1,"refund_amount":50.0,"reason":"second visit"}])"));
  EXPECT_EQ(ok("getTransactionDetails", Json::array({sale}))["services"][0]["returned_quantity"], 2);
}

TEST_F(Returns, CreditIsTakenOffTheBalanceAndThePaidPartRises) {
  struct Case {
    const char* name;
    std::string method;
    Json splits;
    double balanceBefore, paidBefore;  // set after the sale, as customer payments would leave them
    double returnedUnits;
    double balanceAfter, paidAfter;
  };
  // The first case starts with 400 owed, and the full refund clears it, lifting the paid part by
  // 400. In the second, 300 of 1000 was credit, so 30 % of the 500 refund, 150, comes off the
  // balance and onto the paid part: 700 + 150 = 850. In the third the refund would push the
  // balance below 0 and the paid part above 1000, and both stop at those limits.
  const Case cases[] = {
      {"credit sale of 1000, 600 paid, fully returned", "credit", Json::array(), 400, 600, 2, 0, 1000},
      {"cash 700 and credit 300, half returned", "mixed",
       Json::parse(R"([{"method":"cash","amount":700},{"method":"credit","amount":300}])"), 300, 700, 1, 150, 850},
      {"credit sale with the balance already below what the refund takes", "credit", Json::array(), 100, 1000, 2, 0, 1000},
  };
  product("p500", 500, 10);
  for (const Case& c : cases) {
    customer(std::string("c-") + c.name);
    std::string customerId = std::string("c-") + c.name;
    std::string sale = sell(Json::array({line("p500", 2, 500)}), 1000, c.method, [&](Json& req) {
      req["customerId"] = customerId;
      req["paymentSplits"] = c.splits;
    });
    exec("UPDATE customers SET outstanding_balance = ? WHERE id = ?", Json::array({c.balanceBefore, customerId}));
    exec("UPDATE sales SET amount_paid = ? WHERE id = ?", Json::array({c.paidBefore, sale}));
    Json answer = returnSale(sale, ask(Json::array({item(lineOf(sale, "p500"), c.returnedUnits)})));
    EXPECT_EQ(answer["totalRefunded"], 500 * c.returnedUnits) << c.name;
    EXPECT_EQ(row("customers", customerId)["outstanding_balance"], c.balanceAfter) << c.name;
    EXPECT_EQ(row("sales", sale)["amount_paid"], c.paidAfter) << c.name;
  }
}

TEST_F(Returns, PointsAreClawedBackAndGivenBackInProportion) {
  setting("loyalty_program_enabled", 0);  // returns move points whatever the switch says
  customer("c1", 0, 200);
  std::string sale = sell(Json::array({line("p600", 1, 600), line("p400", 1, 400)}), 1000, "cash",
                          [](Json& req) { req["customerId"] = "c1"; });
  exec("UPDATE sales SET points_earned = 33, points_redeemed = 100, subtotal = 1000 WHERE id = ?", Json::array({sale}));
  exec("UPDATE customers SET loyalty_points = 200 WHERE id = 'c1'");
  // Half of the sale by value: 2 lines of 600 and 400 cannot make half, so return 600 of 1200.
  exec("UPDATE sale_items SET unit_price = 500, total_price = 500 WHERE sale_id = ?", Json::array({sale}));
  // Both lines now cost 500 of a subtotal of 1000, so returning one is exactly half, whatever
  // price it was sold at.
  Json answer = returnSale(sale, ask(Json::array({item(lineOf(sale, "p600"), 1)})));
  // Half of the 33 earned is 16.5, of which 16 is taken; half of the 100 redeemed is 50 and is
  // given back: 200 − 16 + 50 = 234.
  EXPECT_EQ(row("customers", "c1")["loyalty_points"], 234);
  Json ledger = rows("SELECT points, type FROM loyalty_transactions WHERE transaction_id = ? ORDER BY rowid",
                     Json::array({answer["returnId"]}));
  EXPECT_EQ(ledger, Json::parse(R"([{"points":-16.0,"type":"earned"},{"points":50.0,"type":"redeemed"}])"));

  // The other half never moves more than the sale did.
  answer = returnSale(sale, ask(Json::array({item(lineOf(sale, "p400"), 1)})));
  // One bound covers either rounding: the two claw-backs together may reach 33 but not pass it, so
  // the second can take 17 at most.
  Json total = rows("SELECT sum(points) AS n FROM loyalty_transactions lt JOIN returns r ON r.id = lt.transaction_id "
                    "WHERE r.sale_id = ? AND type = 'earned'", Json::array({sale}));
  EXPECT_GE(total[0]["n"].get<double>(), -33);
}

TEST_F(Returns, AFullReturnReopensThePrescriptionOrTakesBackTheRefill) {
  exec("INSERT INTO prescriptions (id, patient_name, status, store_id) VALUES ('rx1', 'Ife', 'ready', ?)",
       Json::array({checkouttest::kStore}));
  exec("INSERT INTO prescriptions (id, patient_name, status, store_id) VALUES ('rx2', 'Ola', 'completed', ?)",
       Json::array({checkouttest::kStore}));
  // 1 of 3 refills is used before the sale. The product is named as the fixture names p600, as
  // this row gives no product id.
  exec("INSERT INTO prescription_items (id, prescription_id, product_name, refills_authorized, refills_used, store_id) "
       "VALUES ('rx2-a', 'rx2', 'Product p600', 3, 1, ?)",
       Json::array({checkouttest::kStore}));
  std::string first = sell(Json::array({line("p600", 2, 600)}), 1200, "cash", [](Json& req) { req["prescriptionId"] = "rx1"; });
  std::string refill = sell(Json::array({line("p600", 1, 600)}), 600, "cash", [](Json& req) {
    req["prescriptionId"] = "rx2";
    req["isRefill"] = true;
  });
  EXPECT_EQ(row("prescription_items", "rx2-a")["refills_used"], 2);

  returnSale(first, ask(Json::array({item(lineOf(first, "p600"), 1)})));
  EXPECT_EQ(row("prescriptions", "rx1")["status"], "completed") << "a partial return leaves it dispensed";
  returnSale(first, ask(Json::array({item(lineOf(first, "p600"), 1)})));
  EXPECT_EQ(row("prescriptions", "rx1")["status"], "ready");

  // A refill return gives back the one refill that its sale used, 2 − 1 = 1, and does not reopen
  // the prescription, which was completed before that sale.
  returnSale(refill, ask(Json::array({item(lineOf(refill, "p600"), 1)})));
  EXPECT_EQ(row("prescription_items", "rx2-a")["refills_used"], 1);
  EXPECT_EQ(row("prescriptions", "rx2")["status"], "completed");
}

TEST_F(Returns, ResellerFiguresFollowTheUnitsThatStaySold) {
  setting("reseller_commission_percentage", 10);
  // The four sales take 80 units in total, more than the 50 in stock; it works because the returns
  // in between bring units back.
  product("pr", 1000, 50);
  auto resellerSale = [&](const std::string& markupType) {
    // 20 units at 1100 over a list of 1000: markup 2000, commission 200 (0 for a store markup).
    return sell(Json::array({line("pr", 20, 1100, 1000)}), 22000, "card", [&](Json& req) {
      req["isResellerSale"] = true;
      req["markupType"] = markupType;
    });
  };
  std::string paid = resellerSale("reseller");
  ok("redeemResellerCommission", Json::array({Json{{"saleId", paid}}}));
  Json half = ask(Json::array({item(lineOf(paid, "pr"), 10)}));
  // 10 units stay sold, worth a markup of 1000 and a commission of 100; 200 was paid, so 100 is
  // owed back. After the second return no unit is left and the whole 200 is owed.
  EXPECT_EQ(preview(paid, half)["commissionOwedBack"], 100);
  returnSale(paid, half);
  Json sale = row("sales", paid);
  EXPECT_EQ(sale["reseller_markup_amount"], 1000);
  EXPECT_EQ(sale["reseller_commission_amount"], 200) << "the paid-out figure stays";
  EXPECT_EQ(sale["reseller_commission_owed_back"], 100);
  returnSale(paid, ask(Json::array({item(lineOf(paid, "pr"), 10)})));
  EXPECT_EQ(row("sales", paid)["reseller_commission_owed_back"], 200);
  EXPECT_EQ(row("sales", paid)["reseller_markup_amount"], 0);

  std::string open = resellerSale("reseller");
  // Nothing has been paid out here, so the commission itself shrinks with the 5 units left: 5 ×
  // 100 = 500 markup, 50 commission, and no debt, which is null and not 0.
  returnSale(open, ask(Json::array({item(lineOf(open, "pr"), 15)})));
  EXPECT_EQ(row("sales", open)["reseller_markup_amount"], 500);
  EXPECT_EQ(row("sales", open)["reseller_commission_amount"], 50);
  EXPECT_EQ(row("sales", open)["reseller_commission_owed_back"], nullptr);

  // The 15 units left carry 15 × 100 = 1500 of markup. The commission was 0 from the start, so
  // nothing can be owed back.
  std::string claimed = resellerSale("store");
  returnSale(claimed, ask(Json::array({item(lineOf(claimed, "pr"), 5)})));
  EXPECT_EQ(row("sales", claimed)["reseller_markup_amount"], 1500);
  EXPECT_EQ(row("sales", claimed)["reseller_commission_amount"], 0);
  EXPECT_EQ(row("sales", claimed)["reseller_commission_owed_back"], nullptr);

  // A line without a list price leaves the figures as they were.
  std::string unlisted = resellerSale("reseller");
  // Without a list price the markup of the remaining units cannot be worked out, so 2000 and 200
  // stay although 5 units came back.
  exec("UPDATE sale_items SET list_price = NULL WHERE sale_id = ?", Json::array({unlisted}));
  returnSale(unlisted, ask(Json::array({item(lineOf(unlisted, "pr"), 5)})));
  EXPECT_EQ(row("sales", unlisted)["reseller_markup_amount"], 2000);
  EXPECT_EQ(row("sales", unlisted)["reseller_commission_amount"], 200);
}

// Shares rounded up on each partial return would add up to more than the sale: the last one is
// cut to what is left.
TEST_F(Returns, RefundsNeverAddUpToMoreThanThePaidTotal) {
  // 30 plus 0.17 % is 30.051, paid as 30.05. A third of that is 10.0167, rounded to 10.02; after
  // two of them 20.04 is gone and 10.01 is left, not 10.02.
  setting("vat_percentage", 0.17);
  product("p10", 10, 10);
  std::string sale = sell(Json::array({line("p10", 3, 10)}), 30.05);
  std::string saleItem = lineOf(sale, "p10");
  EXPECT_EQ(returnSale(sale, ask(Json::array({item(saleItem, 1)})))["totalRefunded"], 10.02);
  EXPECT_EQ(returnSale(sale, ask(Json::array({item(saleItem, 1)})))["totalRefunded"], 10.02);
  EXPECT_EQ(preview(sale, ask(Json::array({item(saleItem, 1)})))["refund"], 10.01);
  EXPECT_EQ(returnSale(sale, ask(Json::array({item(saleItem, 1)})))["totalRefunded"], 10.01);
}

TEST_F(Returns, RefusalsWriteNothing) {
  std::string sale = sell(Json::array({line("p600", 2, 600), serviceLine("s1", 1, 80)}), 1280);
  std::string other = sell(Json::array({line("p400", 1, 400)}), 400);
  std::string saleItem = lineOf(sale, "p600");
  std::string saleService = serviceOf(sale, "s1");
  // One of the two units goes back first, so the cases below work against a remainder of 1.
  returnSale(sale, ask(Json::array({item(saleItem, 1)})));
  exec("INSERT INTO sales (id, transaction_number, subtotal, total_amount, store_id, _deleted) "
       "VALUES ('gone', 'TXN-GONE', 10, 10, ?, 1)",
       Json::array({checkouttest::kStore}));
  exec("INSERT INTO sales (id, transaction_number, subtotal, total_amount, store_id) "
       "VALUES ('elsewhere', 'TXN-ELSEWHERE', 10, 10, 'store-other')");

  struct Case {
    const char* name;
    std::string saleId;
    Json request;
    std::string code;
    std::string sentence;  // empty: any
    // Defaults to an administrator so that a case meets its own refusal and not a missing right;
    // the last two cases override it.
    std::string user = "admin-1";
  };
  const Case cases[] = {
      {"more than is left of a line", sale, ask(Json::array({item(saleItem, 2)})), "RETURN_EXCEEDS_REMAINING",
       "Only 1 unit of Product p600 can still be returned from this sale."},
      {"the same line twice over what is left", sale, ask(Json::array({item(saleItem, 1), item(saleItem, 1)})),
       "RETURN_EXCEEDS_REMAINING", ""},
      {"more of a service than was sold", sale, ask(Json::array(), Json::array({service(saleService, 2)})),
       "RETURN_EXCEEDS_REMAINING", "Only 1 unit of Service s1 can still be returned from this sale."},
      {"nothing ticked", sale, ask(Json::array()), "RETURN_NOTHING_SELECTED",
       "Please select at least one item or service to return"},
      {"a line of another sale", sale, ask(Json::array({item(lineOf(other, "p400"), 1)})), "RETURN_LINE_NOT_IN_SALE", ""},
      {"a service of another sale", other, ask(Json::array(), Json::array({service(saleService, 1)})),
       "RETURN_LINE_NOT_IN_SALE", ""},
      {"zero units", sale, ask(Json::array({item(saleItem, 0)})), "INVALID_ARGUMENT", ""},
      {"a fraction of a unit", sale, ask(Json::array({item(saleItem, 0.5)})), "INVALID_ARGUMENT", ""},
      {"negative discards", sale, ask(Json::array({item(saleItem, 1, -1)})), "INVALID_ARGUMENT", ""},
      {"an unknown sale", "nope", ask(Json::array({item(saleItem, 1)})), "NOT_FOUND", "Could not find that sale."},
      {"a deleted sale", "gone", ask(Json::array({item(saleItem, 1)})), "NOT_FOUND", ""},
      {"another store's sale", "elsewhere", ask(Json::array({item(saleItem, 1)})), "NOT_FOUND", ""},
      {"no signed-in user", sale, ask(Json::array({item(saleItem, 1)})), "NOT_SIGNED_IN",
       "Cannot process a return without a signed-in user", ""},
      {"without void_refund_sales", sale, ask(Json::array({item(saleItem, 1)})), "PERMISSION_DENIED", "", "staff-1"},
  };
  Json before = returnSnapshot();
  for (const Case& c : cases) {
    ok("setCurrentUser", Json::array({c.user.empty() ? Json() : Json(c.user)}));
    for (const char* op : {"previewReturn", "processReturn"}) {
      Json answer = call(op, Json::array({c.saleId, c.request}));
      ASSERT_TRUE(answer.contains("error")) << c.name << " " << op << ": " << answer.dump();
      EXPECT_EQ(answer["code"], c.code) << c.name << ": " << answer.dump();
      if (!c.sentence.empty()) {
        EXPECT_EQ(answer["error"], c.sentence) << c.name;
      }
    }
    EXPECT_EQ(returnSnapshot(), before) << c.name;
  }
  ok("setCurrentUser", Json::array({"admin-1"}));
  // The refusals have not used up the remainder: the last unit and the service can still be
  // returned, which closes the sale.
  EXPECT_EQ(returnSale(sale, ask(Json::array({item(saleItem, 1)}), Json::array({service(saleService, 1)})))["paymentStatus"],
            "refunded");
}

// A full return of a mixed-tender reseller sale with a customer, points, a prescription, a spot
// line and a service, its k-th write failed for every k: nothing of it stays.
TEST_F(Returns, FailingAnyWriteOfAReturnLeavesEveryTableUnchanged) {
  setting("reseller_commission_percentage", 10);
  customer("c1", 0, 500);
  exec("INSERT INTO prescriptions (id, patient_name, status, store_id) VALUES ('rx1', 'Ife', 'ready', ?)",
       Json::array({checkouttest::kStore}));
  product("spot", 300, 0);
  product("pb", 100, 0);
  batch("A", "pb", 2, "2027-01-01");
  batch("B", "pb", 3, "2027-09-01");
  Json spotLine = line("spot:spot_sourced", 1, 350, 300);
  spotLine["product_id"] = "spot";
  spotLine["is_spot_sourced"] = true;
  // 2 × 700 + 4 × 120 + 350 + 200 = 2430. The markup is 2 × 100 + 4 × 20 + 50 = 330, so the
  // commission redeemed below is 33.
  Json cart = Json::array({line("p600", 2, 700, 600), line("pb", 4, 120, 100), spotLine, serviceLine("s1", 1, 200)});
  std::string sale = sell(cart, 2430, "mixed", [](Json& req) {
    req["isResellerSale"] = true;
    req["markupType"] = "reseller";
    req["customerId"] = "c1";
    req["prescriptionId"] = "rx1";
    req["paymentSplits"] = Json::parse(R"([{"method":"cash","amount":1430},{"method":"credit","amount":1000}])");
  });
  ok("redeemResellerCommission", Json::array({Json{{"saleId", sale}}}));
  // Points on both sides make the return write a claw-back as well as a give-back, which adds
  // writes that can fail.
  exec("UPDATE sales SET points_earned = 24, points_redeemed = 100 WHERE id = ?", Json::array({sale}));
  Json request = ask(Json::array({item(lineOf(sale, "p600"), 2, 1, "Defective"), item(lineOf(sale, "pb"), 4, 1),
                                  item(lineOf(sale, "spot"), 1)}),
                     Json::array({service(serviceOf(sale, "s1"), 1)}), "all of it");

  Json before = returnSnapshot();
  int k = 1;
  for (;; ++k) {
    // The count restarts for each try, so failAt means the k-th write of this return and not of
    // the whole test.
    faults_->writes = 0;
    faults_->failAt = k;
    Json answer = call("processReturn", Json::array({sale, request}));
    faults_->failAt = 0;
    // No error means the return made fewer than k writes and went through, so this try is the
    // complete return checked after the loop.
    if (!answer.contains("error")) break;
    // The text has to be the injected one: another refusal would also leave the tables unchanged
    // and prove nothing.
    EXPECT_EQ(answer["error"], "injected write failure") << "write " << k;
    ASSERT_EQ(returnSnapshot(), before) << "write " << k << " failed but left rows behind";
    ASSERT_LT(k, 300) << "the return never completed";
  }
  // k is one more than the number of writes, so this asks for at least 15.
  EXPECT_GT(k, 15) << "a return of this size writes many rows";
  Json stored = row("sales", sale);
  EXPECT_EQ(stored["payment_status"], "refunded");
  // The 1000 credit part of the refund counts as paid: 1430 + 1000 = 2430, and the customer's
  // balance returns to 0.
  EXPECT_EQ(stored["amount_paid"], 2430);
  EXPECT_EQ(stored["reseller_commission_owed_back"], 33);
  EXPECT_EQ(row("prescriptions", "rx1")["status"], "ready");
  EXPECT_EQ(row("customers", "c1")["outstanding_balance"], 0);
  // The sale took 2 from A and 2 from B. Of the 4 returned units 3 are sound: 2 refill A and 1
  // goes to B, 1 + 1 = 2.
  EXPECT_EQ(batchQuantity("A"), 2);
  EXPECT_EQ(batchQuantity("B"), 2) << "one sound unit of B came back and one was discarded";
}

}  // namespace
