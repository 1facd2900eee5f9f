// The sale write: what a payment stores, what it refuses, and that a refusal or a failure
// anywhere leaves every table as it was.
#include "checkout_fixture.h"
#include "money/money.h"
#include "random_rounds.h"

#include <regex>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

using checkouttest::CheckoutTest;
using core::Json;

// Seeds two stocked products and p3, which has no batch. The expected amounts in the tests follow
// from these prices: 1000, 450 and 100.
class Payment : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    product("p1", 1000, 10);
    product("p2", 450, 10);
    product("p3", 100, 0, "Paracetamol");
  }
  // Reads the sale back by its id, so the expectations check what was stored and not just what the
  // answer claims.
  Json saleRow(const Json& answer) { return row("sales", answer["saleId"].get<std::string>()); }
  // payment_details is text holding JSON, so it has to be parsed before a single field can be
  // checked.
  Json details(const Json& answer) { return Json::parse(saleRow(answer)["payment_details"].get<std::string>()); }
};

TEST_F(Payment, CashWithChangeStoresTheSaleItsLinesAndStock) {
  // 3 × 1000 + 3 × 450 = 4350, and 5000 tendered leaves 650 in change. amount_paid stores the 5000
  // handed over, not the total.
  Json cart = Json::array({line("p1", 3, 1000), line("p2", 3, 450)});
  Json answer = pay(request(cart, 4350, "cash", "5000"));
  EXPECT_TRUE(std::regex_match(answer["transactionNumber"].get<std::string>(), std::regex("TXN-[0-9A-F]{12}")));
  Json sale = saleRow(answer);
  EXPECT_EQ(sale["amount_paid"], 5000);
  EXPECT_EQ(sale["change_given"], 650);
  EXPECT_EQ(sale["payment_status"], "completed");
  EXPECT_EQ(sale["user_id"], "admin-1");
  EXPECT_EQ(sale["notes"], "POS Sale");
  EXPECT_EQ(sale["markup_type"], nullptr);
  // Compared as text, so the order of the keys and the explicit null for the account are checked
  // too.
  EXPECT_EQ(sale["payment_details"], R"({"splits":[],"accountId":null})");
  EXPECT_EQ(sale["store_id"], checkouttest::kStore);

  // Reading by rowid gives the order of insertion, which has to be the order of the cart.
  Json items = rows("SELECT product_id, quantity, unit_price, list_price, total_price FROM sale_items WHERE sale_id = ? "
                    "ORDER BY rowid", Json::array({answer["saleId"]}));
  EXPECT_EQ(items, Json::parse(R"([{"product_id":"p1","quantity":3,"unit_price":1000.0,"list_price":1000.0,"total_price":3000.0},
                                   {"product_id":"p2","quantity":3,"unit_price":450.0,"list_price":450.0,"total_price":1350.0}])"));
  EXPECT_EQ(row("stock_batches", "b-p1")["quantity"], 7);
  // Every write of the sale carries its id as the correlation id.
  Json audit = rows("SELECT DISTINCT correlation_id FROM audit_logs WHERE created_at >= ?", Json::array({sale["created_at"]}));
  // The time bound starts at the sale's own created_at and keeps out earlier audit rows; DISTINCT
  // must then leave a single value, the sale id.
  EXPECT_EQ(audit, Json::array({{{"correlation_id", answer["saleId"]}}}));

  const Json& receipt = answer["receipt"];
  EXPECT_EQ(receipt["id"], answer["saleId"]);
  EXPECT_EQ(receipt["cashier"], "Ada Obi");
  EXPECT_EQ(receipt["amountPaid"], 5000);
  EXPECT_EQ(receipt["change"], 650);
  EXPECT_EQ(receipt["customer"], nullptr);
  EXPECT_EQ(receipt["items"][1], Json({{"id", "p2"}, {"name", "Product p2"}, {"quantity", 3}, {"unit_price", 450}, {"subtotal", 1350}}));
  EXPECT_FALSE(receipt.contains("paymentSplits"));
  // The counter has not been reset since the fixture was built, so 1 means that the set-up sent no
  // COMMIT through the faulty back end and that the sale used a single transaction.
  EXPECT_EQ(faults_->commits, 1);
}

TEST_F(Payment, CreditAndSplitTenders) {
  customer("c1", 300);
  setting("allow_sale_without_stock", 1);  // p3's shelf is empty: its units are owed
  // 1000 + 2 × 100 = 1200, put wholly on credit: the customer's 300 grows to 1500, nothing counts
  // as paid and the sale is pending.
  Json credit = request(Json::array({line("p1", 1, 1000), line("p3", 2, 100)}), 1200, "credit", "");
  credit["customerId"] = "c1";
  Json answer = pay(credit);
  EXPECT_EQ(row("customers", "c1")["outstanding_balance"], 1500);
  EXPECT_EQ(saleRow(answer)["amount_paid"], 0);
  EXPECT_EQ(saleRow(answer)["payment_status"], "pending");
  EXPECT_EQ(answer["receipt"]["amountPaid"], 0);
  EXPECT_EQ(answer["receipt"]["customer"], Json({{"name", "Cust c1 Customer"}, {"phone", "0801"}}));

  // One way of splitting a sale of 1000. balanceRise is what the customer owes more afterwards,
  // that is, the sum of the credit parts.
  struct Case {
    const char* name;
    Json splits;
    double paid, change;
    const char* status;
    double balanceRise;
  };
  // Credit does not count as paid, so 700 in cash with 300 on credit is partial, however many
  // parts the credit has. In the last row 600 + 500 = 1100 covers the 1000, which leaves 100 in
  // change and a completed sale.
  const Case cases[] = {
      {"cash and credit", Json::parse(R"([{"method":"cash","amount":700},{"method":"credit","amount":300}])"), 700, 0,
       "partial", 300},
      {"two credit parts", Json::parse(R"([{"method":"cash","amount":700},{"method":"credit","amount":150},{"method":"credit","amount":150}])"),
       700, 0, "partial", 300},
      {"cash and card with change",
       Json::parse(R"([{"method":"cash","amount":600},{"method":"card","amount":500,"accountId":"pa_1"}])"), 1100, 100,
       "completed", 0},
  };
  for (const Case& c : cases) {
    // The balance carries over from one row to the next, so each row is checked by its rise and
    // not by the absolute figure.
    double before = row("customers", "c1")["outstanding_balance"].get<double>();
    Json mixed = request(Json::array({line("p1", 1, 1000)}), 1000, "mixed", "");
    mixed["customerId"] = "c1";
    mixed["paymentSplits"] = c.splits;
    Json paid = pay(mixed);
    Json sale = saleRow(paid);
    EXPECT_EQ(sale["amount_paid"], c.paid) << c.name;
    EXPECT_EQ(sale["change_given"], c.change) << c.name;
    EXPECT_EQ(sale["payment_status"], c.status) << c.name;
    EXPECT_EQ(row("customers", "c1")["outstanding_balance"].get<double>() - before, c.balanceRise) << c.name;
    // The splits are stored and printed as they were sent: two credit parts are not merged, and
    // the card part keeps its account.
    EXPECT_EQ(details(paid)["splits"], c.splits) << c.name;
    EXPECT_EQ(paid["receipt"]["paymentSplits"], c.splits) << c.name;
  }
}

TEST_F(Payment, DiscountsTaxAndNotes) {
  setting("vat_percentage", 7.5);
  // 10% of 1000 is 100, and 7.5% of the remaining 900 is 67.5, so the total is 967.5.
  Json percent = request(Json::array({line("p1", 1, 1000)}), 967.5, "card");
  percent["discount"] = 10;
  percent["discountType"] = "percentage";
  Json sale = saleRow(pay(percent));
  EXPECT_EQ(sale["discount_total"], 100);
  // discount_amount keeps the figure as entered, here the 10 of 10%, while discount_total holds
  // the money it came to.
  EXPECT_EQ(sale["discount_amount"], 10);
  EXPECT_EQ(sale["discount_percentage"], 10);
  EXPECT_EQ(sale["tax_amount"], 67.5);
  // The stored percentage is the tax over the subtotal before discount, 67.5 / 1000 = 6.75%, and
  // not the store's 7.5% rate.
  EXPECT_EQ(sale["tax_percentage"], 6.75);
  EXPECT_EQ(sale["total_amount"], 967.5);
  EXPECT_EQ(sale["amount_paid"], 967.5);

  // VAT goes back to 0 so that two units at 100 come to exactly the 200 requested below.
  setting("vat_percentage", 0);
  Json spot = line("p3", 2, 100);
  spot["is_spot_sourced"] = true;
  spot["sourcing_cost"] = 70;
  spot["name"] = "Paracetamol";
  // The note is trimmed before the bought-in units are added to it, and a blank note becomes POS
  // Sale first.
  for (const auto& [note, stored] : std::vector<std::pair<std::string, std::string>>{
           {"  urgent ", "urgent [Spot Sourced: 2x Paracetamol]"}, {"", "POS Sale [Spot Sourced: 2x Paracetamol]"}}) {
    Json req = request(Json::array({spot}), 200, "transfer");
    req["saleNote"] = note;
    req["selectedAccountId"] = "pa_2";
    Json answer = pay(req);
    EXPECT_EQ(saleRow(answer)["notes"], stored);
    // The sourcing entry takes its unit cost from the line's sourcing_cost. The line names neither
    // a payment source nor a partner, so cash_drawer and null are stored.
    EXPECT_EQ(saleRow(answer)["payment_details"],
              R"({"splits":[],"accountId":"pa_2","spot_sourcing":[{"product_id":"p3","product_name":"Paracetamol",)"
              R"("quantity":2,"unit_cost":70,"payment_source":"cash_drawer","partner":null}]})");
    // A bought-in line takes no batch.
    EXPECT_EQ(rows("SELECT stock_batch_id FROM sale_items WHERE sale_id = ?", Json::array({answer["saleId"]}))[0]["stock_batch_id"],
              nullptr);
  }
}

TEST_F(Payment, TheDialogsChecksInOrder) {
  // Needed for the card split and transfer rows below, which are refused only while the store
  // requires an account.
  setting("require_payment_account", 1);
  // changes is laid over a valid cash sale of 1000, so each row departs from an acceptable request
  // only in the fields it names.
  struct Case {
    const char* name;
    Json changes;
    const char* sentence;
  };
  // The negative split is paired with 1001, so the sum still covers 1000 and only the sign can be
  // at fault. In the credit row, 700 in cash leaves 300 unpaid, which the 400 on credit exceeds.
  const Case cases[] = {
      {"no method", {{"paymentMethod", ""}}, "Please select a payment method"},
      {"reseller without markup type", {{"isResellerSale", true}}, "Please choose whether this is for a reseller agent or a store markup"},
      {"cash below the total", {{"amountPaid", "999.99"}}, "Insufficient payment amount"},
      {"cash that is not a number", {{"amountPaid", "abc"}}, "Insufficient payment amount"},
      {"a negative split",
       {{"paymentMethod", "mixed"}, {"paymentSplits", Json::parse(R"([{"method":"cash","amount":-1},{"method":"cash","amount":1001}])")}},
       "Payment splits cannot have a negative amount"},
      {"splits short", {{"paymentMethod", "mixed"}, {"paymentSplits", Json::parse(R"([{"method":"cash","amount":999.98}])")}},
       "Mixed payment splits do not cover the total amount"},
      {"credit over what is unpaid",
       {{"paymentMethod", "mixed"}, {"customerId", "c1"},
        {"paymentSplits", Json::parse(R"([{"method":"cash","amount":700},{"method":"credit","amount":400}])")}},
       "The credit portion cannot exceed the 300.00 still unpaid on this sale"},
      {"a card split without its account",
       {{"paymentMethod", "mixed"}, {"paymentSplits", Json::parse(R"([{"method":"card","amount":1000}])")}},
       "Please select a destination account for all Card/Transfer splits"},
      {"a transfer without its account", {{"paymentMethod", "transfer"}}, "Please select a destination account for this transfer"},
      {"credit without a customer", {{"paymentMethod", "credit"}}, "Please select a customer for credit sales"},
      {"a credit split without a customer",
       {{"paymentMethod", "mixed"}, {"paymentSplits", Json::parse(R"([{"method":"cash","amount":500},{"method":"credit","amount":500}])")}},
       "Please select a customer for credit sales"},
  };
  customer("c1");
  // Taken after the customer is added, so that the row is part of the state the refusals must
  // leave alone.
  Json before = snapshot();
  for (const Case& c : cases) {
    Json req = request(Json::array({line("p1", 1, 1000)}), 1000);
    // update replaces whole top-level fields, so a row that gives paymentSplits replaces the full
    // list.
    req.update(c.changes);
    Json answer = refused(req);
    EXPECT_EQ(answer["code"], "PAYMENT_INVALID") << c.name;
    EXPECT_EQ(answer["error"], c.sentence) << c.name;
  }
  // Switched on after the loop because the requests above carry no note, and this rule could then
  // refuse them too.
  setting("require_sale_notes", 1);
  Json noted = request(Json::array({line("p1", 1, 1000)}), 1000);
  // A note of spaces alone counts as no note.
  noted["saleNote"] = "   ";
  EXPECT_EQ(refused(noted)["error"], "Please add a note for this sale");
  EXPECT_EQ(snapshot(), before);

  // Kept as written: a total of 0 cannot be paid in cash, but can by card.
  setting("require_sale_notes", 0);
  setting("require_payment_account", 0);
  Json free = request(Json::array({line("p1", 1, 1000)}), 0, "cash", "0");
  // A discount of 1000 on a line of 1000 brings the total to 0, so the amounts agree and only the
  // payment rule is tested.
  free["discount"] = 1000;
  EXPECT_EQ(refused(free)["error"], "Insufficient payment amount");
  // With the account requirement lifted above, the same request passes by card without naming an
  // account.
  free["paymentMethod"] = "card";
  EXPECT_EQ(saleRow(pay(free))["total_amount"], 0);
}

TEST_F(Payment, MalformedInputIsRefusedBeforeAnythingIsRead) {
  // The change is a function because these rows reach into nested fields, such as the first line's
  // quantity, which update could not do without replacing the whole cart.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* sentence;
  };
  // Positions in the sentences count from 1. A split may not itself be mixed, so the list of
  // methods in its sentence is one shorter than the one for paymentMethod.
  const Case cases[] = {
      {"a fractional quantity", [](Json& r) { r["cart"][0]["quantity"] = 1.5; },
       "Argument 1, field \"cart\", entry 1, field \"quantity\" of handlePayment must be a whole number of at least 1."},
      {"a quantity of 0", [](Json& r) { r["cart"][0]["quantity"] = 0; },
       "Argument 1, field \"cart\", entry 1, field \"quantity\" of handlePayment must be a whole number of at least 1."},
      {"a negative price", [](Json& r) { r["cart"][0]["unit_price"] = -1; },
       "Argument 1, field \"cart\", entry 1, field \"unit_price\" of handlePayment must be a number that is not negative."},
      {"an unknown method", [](Json& r) { r["paymentMethod"] = "cheque"; },
       "Argument 1, field \"paymentMethod\" of handlePayment must be cash, card, transfer, credit or mixed."},
      {"an unknown split method", [](Json& r) { r["paymentSplits"] = Json::parse(R"([{"method":"voucher","amount":1}])"); },
       "Argument 1, field \"paymentSplits\", entry 1, field \"method\" of handlePayment must be cash, card, transfer or credit."},
      {"an empty cart", [](Json& r) { r["cart"] = Json::array(); },
       "Argument 1, field \"cart\" of handlePayment must be a list with at least one line."},
  };
  Json before = snapshot();
  for (const Case& c : cases) {
    Json req = request(Json::array({line("p1", 1, 1000)}), 1000);
    c.change(req);
    Json answer = refused(req);
    EXPECT_EQ(answer["code"], "INVALID_ARGUMENT") << c.name;
    EXPECT_EQ(answer["error"], c.sentence) << c.name;
  }
  // One comparison after the loop covers all the rows, since none of them may have written
  // anything.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Payment, TheCashierIsTheSignedInUserWithTheRightPermissions) {
  Json plain = request(Json::array({line("p1", 1, 1000)}), 1000);
  // Null signs the user out, while an id without a user row is accepted by setCurrentUser. The
  // payment answers both with the same code.
  ok("setCurrentUser", Json::array({nullptr}));
  EXPECT_EQ(refused(plain)["code"], "NOT_SIGNED_IN");
  ok("setCurrentUser", Json::array({"nobody"}));
  EXPECT_EQ(refused(plain)["code"], "NOT_SIGNED_IN");

  ok("setCurrentUser", Json::array({"auditor-1"}));
  EXPECT_EQ(refused(plain)["error"], "You do not have permission to process sales.");

  // The role alone lets this user sell at list price. The discounted sale below has a correct
  // total of 900, so the permission is the only thing left to refuse.
  ok("setCurrentUser", Json::array({"staff-1"}));
  EXPECT_EQ(saleRow(pay(plain))["user_id"], "staff-1");
  Json discounted = request(Json::array({line("p1", 1, 1000)}), 900);
  discounted["discount"] = 100;
  Json answer = refused(discounted);
  EXPECT_EQ(answer["code"], "PERMISSION_DENIED");
  EXPECT_EQ(answer["error"], "You do not have permission to apply discounts.");
  // A cashier's group decides: without override_price, no reseller line off its list price.
  exec("INSERT INTO permission_groups (id, store_id, name, based_on_role, permissions) VALUES ('g1', ?, 'Till', 'sales_staff', '[\"process_sales\"]')",
       Json::array({checkouttest::kStore}));
  // Once the user has a group, the group's list counts instead of the role's. It holds
  // process_sales only, so a price of 1200 on a list price of 1000 is refused.
  exec("UPDATE users SET permission_group_id = 'g1' WHERE id = 'staff-1'");
  Json reseller = request(Json::array({line("p1", 1, 1200, 1000)}), 1200);
  reseller["isResellerSale"] = true;
  reseller["markupType"] = "reseller";
  EXPECT_EQ(refused(reseller)["error"], "You do not have permission to change prices at checkout.");
  // The identical request passes for the administrator, which shows that the refusal came from the
  // permissions and not from the sale.
  ok("setCurrentUser", Json::array({"admin-1"}));
  EXPECT_EQ(saleRow(pay(reseller))["user_id"], "admin-1");
}

TEST_F(Payment, PricesMustBeTheCataloguesAndTheTotalTheCores) {
  struct Case {
    const char* name;
    Json cart;
    double total;
    bool reseller;
    const char* sentence;  // null: accepted
  };
  // Bought in and sold at 1500 on a list price of 1000; the is_spot_sourced flag is what exempts
  // it from the unit price check.
  Json spot = line("p1", 1, 1500, 1000);
  spot["is_spot_sourced"] = true;
  // In the first row p2 is correct, so only p1 is named; in the second both are off and both are
  // named, in cart order. The price of 1000.0009 is within a thousandth of the list, and its total
  // rounds to the 1000 requested.
  const Case cases[] = {
      {"a stale list price", Json::array({line("p1", 1, 900, 900), line("p2", 1, 450)}), 1350, false,
       "The catalogue price has changed for Product p1. The product list has been refreshed; please check the cart and try again."},
      {"a unit price off its list", Json::array({line("p1", 1, 990, 1000), line("p2", 1, 440, 450)}), 1430, false,
       "The catalogue price has changed for Product p1, Product p2. The product list has been refreshed; please check the cart and try again."},
      {"a product no longer in the catalogue", Json::array({line("gone", 1, 10)}), 10, false,
       "The catalogue price has changed for Product gone. The product list has been refreshed; please check the cart and try again."},
      {"a total that is not the cart's", Json::array({line("p1", 1, 1000)}), 999.99, false,
       "The total shown (999.99) does not match the cart's total (1000.00). Please check the cart and try again."},
      {"within a thousandth of the list price", Json::array({line("p1", 1, 1000.0009, 1000.0009)}), 1000, false, nullptr},
      {"a bought-in line at its own price", Json::array({spot}), 1500, false, nullptr},
      {"a reseller price", Json::array({line("p1", 2, 1100, 1000)}), 2200, true, nullptr},
      {"a service at its agreed price", Json::array({serviceLine("s1", 1, 777)}), 777, false, nullptr},
  };
  for (const Case& c : cases) {
    // Paying by card leaves out the check of the tendered cash, so only prices and totals can
    // decide these rows.
    Json req = request(c.cart, c.total, "card");
    if (c.reseller) {
      req["isResellerSale"] = true;
      req["markupType"] = "store";
    }
    // Uses call and not pay or refused, since the rows go both ways.
    Json answer = call("handlePayment", Json::array({req}));
    if (c.sentence) {
      EXPECT_EQ(answer.value("code", Json()), "PRICE_MISMATCH") << c.name;
      EXPECT_EQ(answer.value("error", Json()), c.sentence) << c.name;
    } else {
      EXPECT_FALSE(answer.contains("error")) << c.name << ": " << answer.dump();
    }
  }
}

TEST_F(Payment, ResellerMarkupAndCommission) {
  setting("reseller_commission_percentage", 10);
  product("p4", 500, 10);
  // The markup is the sum over the lines: 3 × (1100 - 1000) = 300, less 20 for the line sold below
  // its list price, gives 280. The commission is 10% of that, 28.
  Json cart = Json::array({line("p1", 3, 1100, 1000), line("p4", 1, 480, 500)});
  Json req = request(cart, 3780, "card");
  req["isResellerSale"] = true;
  req["markupType"] = "reseller";
  Json sale = saleRow(pay(req));
  EXPECT_EQ(sale["reseller_markup_amount"], 280);
  EXPECT_EQ(sale["reseller_commission_amount"], 28);
  EXPECT_EQ(sale["reseller_commission_percentage"], 10);
  EXPECT_EQ(sale["markup_type"], "reseller");
  EXPECT_EQ(sale["reseller_commission_redeemed"], 0);

  // A store markup keeps the 280 but owes no commission. It is stored as already redeemed, with an
  // amount of 0, by the cashier and at the time of the sale, so nothing is left to claim.
  req["markupType"] = "store";
  Json store = saleRow(pay(req));
  EXPECT_EQ(store["reseller_commission_amount"], 0);
  EXPECT_EQ(store["reseller_markup_amount"], 280);
  EXPECT_EQ(store["reseller_commission_redeemed"], 1);
  EXPECT_EQ(store["reseller_commission_redeemed_amount"], 0);
  EXPECT_EQ(store["reseller_commission_claim_type"], "store_claim");
  EXPECT_EQ(store["reseller_commission_redeemed_by"], "admin-1");
  EXPECT_EQ(store["reseller_commission_redeemed_at"], store["transaction_date"]);

  // The only line is 100 below its list price. The markup is held at 0 and does not go negative,
  // and the sale still counts as a reseller sale.
  Json below = request(Json::array({line("p1", 1, 900, 1000)}), 900, "card");
  below["isResellerSale"] = true;
  below["markupType"] = "reseller";
  Json under = saleRow(pay(below));
  EXPECT_EQ(under["reseller_markup_amount"], 0);
  EXPECT_EQ(under["is_reseller_sale"], 1);
}

TEST_F(Payment, LoyaltyPointsAndRewards) {
  customer("c1", 0, 1000);
  // A minimum spend of 0 puts the customer in this tier from the start, so points are multiplied
  // by 1.5.
  exec("INSERT INTO loyalty_tiers (id, store_id, name, min_spend, points_multiplier) VALUES ('t1', ?, 'Silver', 0, 1.5)",
       Json::array({checkouttest::kStore}));
  reward("r1", 500, 500);
  // 10 × 1000 + 450 = 10450, less the reward's 500, gives the total of 9950.
  Json req = request(Json::array({line("p1", 10, 1000), line("p2", 1, 450)}), 9950, "cash", "10000");
  req["customerId"] = "c1";
  req["redeemedOption"] = {{"id", "r1"}, {"label", "whatever"}, {"pointsCost", 1}, {"discountValue", 500}};
  req["discount"] = 500;
  Json answer = pay(req);
  Json sale = saleRow(answer);
  EXPECT_EQ(sale["points_earned"], 149);  // floor(9950 × 0.01 × 1.5)
  EXPECT_EQ(sale["points_redeemed"], 500);  // the stored cost, not the page's
  // 1000 + 149 - 500 = 649: the points earned and the points spent are both booked by the same
  // sale.
  EXPECT_EQ(row("customers", "c1")["loyalty_points"], 649);
  // Earning and redeeming are separate ledger rows, the earned one first, and the redeemed points
  // are negative.
  Json ledger = rows("SELECT points, type, transaction_id FROM loyalty_transactions ORDER BY rowid");
  EXPECT_EQ(ledger, Json::parse("[{\"points\":149.0,\"type\":\"earned\",\"transaction_id\":" + answer["saleId"].dump() +
                                "},{\"points\":-500.0,\"type\":\"redeemed\",\"transaction_id\":" + answer["saleId"].dump() + "}]"));

  // The sale above emptied p1's shelf: selling beyond it leaves the loyalty rules to refuse.
  setting("allow_sale_without_stock", 1);
  // Three rewards that cannot be redeemed here: one costing less than the minimum of 100 points,
  // one switched off and one belonging to another store.
  reward("r-low", 50, 50);
  reward("r-off", 500, 500, 0);
  reward("r-other", 500, 500, 1, "store-2");
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* code;
    const char* sentence;
  };
  // The 900 discount row leaves the total at 9950, which no longer fits the cart, so the reward
  // has to be checked before the total. The row below the minimum does adjust its amounts: 10450 -
  // 50 = 10400.
  const Case cases[] = {
      {"a walk-in sale", [](Json& r) { r["customerId"] = nullptr; }, "LOYALTY_REWARD_REFUSED",
       "A loyalty reward can only be redeemed for a selected customer"},
      {"an inactive reward", [](Json& r) { r["redeemedOption"]["id"] = "r-off"; }, "LOYALTY_REWARD_REFUSED",
       "This reward is no longer available"},
      {"another store's reward", [](Json& r) { r["redeemedOption"]["id"] = "r-other"; }, "LOYALTY_REWARD_REFUSED",
       "This reward is no longer available"},
      {"a discount above the reward", [](Json& r) { r["discount"] = 900; }, "LOYALTY_REWARD_REFUSED",
       "The discount does not match the value of this reward"},
      {"a reward below the minimum", [](Json& r) { r["redeemedOption"]["id"] = "r-low"; r["discount"] = 50; r["total"] = 10400; r["amountPaid"] = "10400"; },
       "LOYALTY_REDEMPTION_BELOW_MINIMUM", "Rewards must cost at least 100 points to redeem"},
      {"more points than held", [](Json&) {}, "INSUFFICIENT_LOYALTY_POINTS",
       "Customer only has 649 unexpired points \u2014 this reward costs 500"},
  };
  row("customers", "c1");
  // One point short of the 500 the reward costs, so the unchanged request in the last row is
  // refused.
  exec("UPDATE customers SET loyalty_points = 499 WHERE id = 'c1'");
  Json before = snapshot();
  for (const Case& c : cases) {
    Json refusedReq = req;
    c.change(refusedReq);
    Json refusal = refused(refusedReq);
    EXPECT_EQ(refusal["code"], c.code) << c.name;
    // For this code only the code itself is compared, not the sentence.
    if (std::string(c.code) != "INSUFFICIENT_LOYALTY_POINTS") {
      EXPECT_EQ(refusal["error"], c.sentence) << c.name;
    }
  }
  EXPECT_EQ(snapshot(), before);
  setting("loyalty_program_enabled", 0);
  // The customer still holds too few points, so this sentence also shows that the switch is
  // checked before the balance.
  EXPECT_EQ(refused(req)["error"], "Loyalty rewards are switched off for this store");
}

TEST_F(Payment, CustomersAndPrescriptions) {
  Json req = request(Json::array({line("p1", 1, 1000)}), 1000);
  req["customerId"] = "ghost";
  EXPECT_EQ(refused(req)["code"], "CUSTOMER_NOT_FOUND");
  customer("gone");
  // A row marked as deleted must count as missing: the answer is the same as for an id that was
  // never stored.
  exec("UPDATE customers SET _deleted = 1 WHERE id = 'gone'");
  req["customerId"] = "gone";
  EXPECT_EQ(refused(req)["code"], "CUSTOMER_NOT_FOUND");

  // The prescription is ready and its item has 2 refills authorised with none used, so the first
  // sale dispenses it and the second can be a refill.
  exec("INSERT INTO prescriptions (id, patient_name, status, store_id) VALUES ('rx1', 'Ife', 'ready', ?)",
       Json::array({checkouttest::kStore}));
  exec("INSERT INTO prescription_items (id, prescription_id, product_name, refills_authorized, refills_used, store_id) "
       "VALUES ('rx1-a', 'rx1', 'Product p1', 2, 0, ?)",
       Json::array({checkouttest::kStore}));
  req["customerId"] = nullptr;
  req["prescriptionId"] = "rx1";
  Json first = pay(req);
  EXPECT_EQ(row("prescriptions", "rx1")["status"], "completed");
  EXPECT_EQ(saleRow(first)["prescription_id"], "rx1");
  // The key is left out of an ordinary sale and not stored as false.
  EXPECT_FALSE(details(first).contains("is_refill"));
  // The prescription is completed by now and can still be sold as a refill, which uses up one of
  // the two authorised.
  req["isRefill"] = true;
  Json refill = pay(req);
  EXPECT_EQ(row("prescription_items", "rx1-a")["refills_used"], 1);
  EXPECT_EQ(details(refill)["is_refill"], true);
  Json correlated = rows("SELECT DISTINCT correlation_id FROM audit_logs WHERE record_id IN ('rx1', 'rx1-a')");
  // Two sales touched these records, so exactly two correlation ids are expected, one for each
  // sale.
  EXPECT_EQ(correlated.size(), 2u);
  req["prescriptionId"] = "rx-missing";
  EXPECT_EQ(refused(req)["code"], "NOT_FOUND");
}

// Ids drawn from a source that answers zeros on chosen draws: the first sale id and the first
// transaction number of the next sale both collide with a stored sale.
TEST_F(Payment, NumbersAreDrawnAgainWhileTaken) {
  // Shared, because the generator below is copied into the environment while the test still has to
  // reset the count.
  auto draws = std::make_shared<int>(0);
  core::Environment environment = clock_.environment();
  auto real = environment.random_bytes;
  // Draw 0 is the first try at the sale id and draw 2 the first try at the transaction number;
  // draw 1 lies between them as the second try at the id. These and later draws use the real
  // source.
  environment.random_bytes = [draws, real](uint8_t* out, std::size_t size) {
    int draw = (*draws)++;
    if (draw == 0 || draw == 2) std::fill(out, out + size, 0);
    else real(out, size);
  };
  // Opening the core may draw ids of its own, which is why the count is set back to 0 just before
  // the payment.
  reopen(environment);
  // The stored id shares only its first eight digits with an id made from zero bytes, so the new
  // draw expected below depends on that prefix and not on the whole id.
  exec("INSERT INTO sales (id, transaction_number, subtotal, total_amount, store_id) VALUES "
       "('00000000-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'TXN-000000000000', 0, 0, ?)",
       Json::array({checkouttest::kStore}));
  *draws = 0;  // the sale's own draws: its id first, then its transaction number
  Json answer = pay(request(Json::array({line("p1", 1, 1000)}), 1000));
  std::string id = answer["saleId"];
  EXPECT_NE(id.substr(0, 8), "00000000");
  EXPECT_NE(answer["transactionNumber"], "TXN-000000000000");
  // The fixed 4 and the digit from 8, 9, a or b are the version and variant marks of a random
  // UUID, which the redrawn id must carry too.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(answer["transactionNumber"].get<std::string>(), std::regex("TXN-[0-9A-F]{12}")));
}

// The till's stock rule, applied by the sale write itself: beyond the sellable batches only where
// the store allows it, whose shortfall is then owed to the sale, or for units bought in for the
// sale. Either way each batch's ledger explains its quantity and never runs below zero.
TEST_F(Payment, UnitsBeyondTheShelfAreSoldOnlyWhereAllowedAndThenOwed) {
  batch("b-p1-late", "p1", 1, "2027-12-01");  // p1 holds 11 sellable units
  batch("b-p1-old", "p1", 5, "2026-01-01");   // expired: never sellable
  // The group grants process_sales and nothing else, so for this cashier the refusal must not
  // reveal how many units are left.
  exec("INSERT INTO permission_groups (id, store_id, name, based_on_role, permissions) VALUES ('g1', ?, 'Till', "
       "'sales_staff', '[\"process_sales\"]')",
       Json::array({checkouttest::kStore}));
  exec("UPDATE users SET permission_group_id = 'g1' WHERE id = 'staff-1'");
  // 39 bought-in units and the 11 on the shelf make 50. The id differs from the shelf line's, and
  // product_id says which product it is.
  Json spot = line("p1:spot_sourced", 39, 1000);
  spot["product_id"] = "p1";
  spot["is_spot_sourced"] = true;
  // 6 units here and 6 on the p1 line are each within the 11 available, but 12 together are not.
  // The stock check has to add up lines by product_id.
  Json twin = line("p1-twin", 6, 1000);
  twin["product_id"] = "p1";
  struct Case {
    const char* name;
    int allow;
    const char* cashier;
    Json cart;
    const char* refusal;  // null: the sale is stored
    double owed;          // units owed to the sale
  };
  // Where selling beyond the shelf is allowed, what is owed is the shortfall: 50 - 11 = 39 for p1
  // and 1 - 0 = 1 for p3. Bought-in units are not owed.
  const Case cases[] = {
      {"50 of 11, not allowed", 0, "admin-1", Json::array({line("p1", 50, 1000)}),
       "Insufficient stock \u2014 only 11 units available", 0},
      {"50 of 11, not allowed, quantities hidden", 0, "staff-1", Json::array({line("p1", 50, 1000)}),
       "Not enough stock for that quantity", 0},
      {"1 of none, not allowed", 0, "admin-1", Json::array({line("p3", 1, 100)}),
       "Insufficient stock \u2014 only 0 units available", 0},
      {"two lines of one product past its stock", 0, "admin-1", Json::array({line("p1", 6, 1000), twin}),
       "Insufficient stock \u2014 only 11 units available", 0},
      {"the whole shelf, not allowed", 0, "admin-1", Json::array({line("p1", 11, 1000)}), nullptr, 0},
      {"the shelf and the rest bought in", 0, "admin-1", Json::array({line("p1", 11, 1000), spot}), nullptr, 0},
      {"50 of 11, allowed", 1, "admin-1", Json::array({line("p1", 50, 1000)}), nullptr, 39},
      {"1 of none, allowed", 1, "admin-1", Json::array({line("p3", 1, 100)}), nullptr, 1},
  };
  for (const Case& c : cases) {
    // Puts the name of the row on every failure inside the loop body, so the checks need not
    // repeat it.
    SCOPED_TRACE(c.name);
    setting("allow_sale_without_stock", c.allow);
    ok("setCurrentUser", Json::array({c.cashier}));
    double total = 0;
    for (const Json& l : c.cart) total += l["unit_price"].get<double>() * l["quantity"].get<double>();
    Json req = request(c.cart, total);
    // Taken after the setting and the sign-in, so that it differs from the later snapshot only by
    // what the payment does.
    Json before = snapshot();
    Json answer = call("handlePayment", Json::array({req}));
    if (c.refusal) {
      EXPECT_EQ(answer["code"], "PAYMENT_INVALID") << answer.dump();
      EXPECT_EQ(answer["error"], c.refusal);
      EXPECT_TRUE(snapshot() == before) << "a refused sale changed rows";
      continue;
    }
    // Ends the test if the sale was refused, since the steps below need its id.
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    Json owed = ok("getSaleStockReconciliation", Json::array({answer["result"]["saleId"]}));
    EXPECT_EQ(owed["originallyOwed"], c.owed);
    // A sale with nothing owed reports none, so the status can be read without looking at the
    // number.
    EXPECT_EQ(owed["status"], c.owed > 0 ? "open" : "none");
    // Ledger and batches agree, and no batch has sold units its ledger never held.
    EXPECT_EQ(ok("getBatchDeficits", Json::array()), Json::array());
    // Every batch checked must be consistent. The two counts of 0 are checked as well, so a
    // failure shows which kind of disagreement it was.
    Json integrity = ok("verifyStockIntegrity", Json::array());
    EXPECT_EQ(integrity["diverged"], 0) << integrity.dump();
    EXPECT_EQ(integrity["unreconstructable"], 0) << integrity.dump();
    EXPECT_EQ(integrity["consistent"], integrity["checked"]) << integrity.dump();
    // The same rule worked out independently in SQL: the quantity of a batch equals the sum of its
    // movements that are not deleted. Equality is exact, as these are whole units.
    for (const Json& b : rows("SELECT b.id, b.quantity, coalesce((SELECT sum(m.quantity) FROM stock_movements m "
                              "WHERE m.stock_batch_id = b.id AND m._deleted = 0), 0) AS ledger FROM stock_batches b"))
      EXPECT_EQ(b["quantity"].get<double>(), b["ledger"].get<double>()) << b.dump();
    // Put the shelf back for the next case.
    exec("DELETE FROM stock_movements WHERE reference_id = ?", Json::array({answer["result"]["saleId"]}));
    // With the sale's movements gone, each batch is recomputed from what remains, which brings p1
    // back to 11 sellable units. This relies on the purchase movement that batch() writes; without
    // it a batch would drop to 0.
    exec("UPDATE stock_batches SET quantity = coalesce((SELECT sum(quantity) FROM stock_movements m "
         "WHERE m.stock_batch_id = stock_batches.id AND m._deleted = 0), 0)");
  }
}

// A 5-line sale with a customer, a reward and a prescription, its k-th write failed for every
// k: nothing of it stays, and the sale that finally succeeds makes exactly one commit.
TEST_F(Payment, FailingAnyWriteLeavesEveryTableUnchanged) {
  // The starting balance of 100 and the 800 points are the base for the figures checked at the
  // end.
  customer("c1", 100, 800);
  reward("r1", 500, 500);
  setting("allow_sale_without_stock", 1);
  exec("INSERT INTO prescriptions (id, patient_name, status, store_id) VALUES ('rx1', 'Ife', 'ready', ?)",
       Json::array({checkouttest::kStore}));
  batch("b-p1-late", "p1", 1, "2027-12-01");
  Json spot = line("p3:spot_sourced", 1, 150, 100);
  spot["product_id"] = "p3";
  spot["is_spot_sourced"] = true;
  // 13,550 of lines less the 500 reward; p1 sells one unit more than its batches hold.
  Json cart = Json::array({line("p1", 12, 1000), line("p2", 2, 450), spot, serviceLine("s1", 1, 300), line("p3", 2, 100)});
  Json req = request(cart, 13050, "mixed", "");
  req["customerId"] = "c1";
  req["prescriptionId"] = "rx1";
  req["redeemedOption"] = {{"id", "r1"}};
  req["discount"] = 500;
  // 12000 + 1050 = 13050, the full total. The credit part makes the customer's balance one of the
  // rows that must be rolled back.
  req["paymentSplits"] = Json::parse(R"([{"method":"cash","amount":12000},{"method":"credit","amount":1050}])");

  Json before = snapshot();
  faults_->writes = 0;
  ASSERT_FALSE(call("handlePayment", Json::array({Json::object()})).contains("result"));
  int k = 1;
  // Raises k until the sale gets through, which happens once k is larger than the number of writes
  // the sale makes. The writes need not be known in advance, and none is skipped.
  for (;; ++k) {
    // The count starts again for each attempt, so k is a position within this sale and not within
    // the whole run.
    faults_->writes = 0;
    faults_->failAt = k;
    Json answer = call("handlePayment", Json::array({req}));
    if (!answer.contains("error")) break;
    EXPECT_EQ(answer["error"], "injected write failure") << "write " << k;
    faults_->failAt = 0;
    // Ends the test at the first leftover, because later attempts would start from a changed
    // database and their results would mean nothing.
    ASSERT_EQ(snapshot(), before) << "write " << k << " failed but left rows behind";
    // Keeps the loop from running on if the sale fails with this error at every k.
    ASSERT_LT(k, 400) << "the sale never completed";
  }
  // The loop leaves through break with failAt still set to k, so it has to be cleared before the
  // sales below.
  faults_->failAt = 0;
  // Guards the test itself: if the writes were no longer counted, the first attempt would succeed
  // and the loop would prove nothing.
  EXPECT_GT(k, 40) << "a sale of this size writes many rows";
  // One row, although the same request was sent k times: the failed attempts left no sale behind.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sales WHERE customer_id = 'c1'")[0]["n"], 1);
  // 100 + 1050 on credit = 1150. The points below are 800 - 500 + 130, with 130 the whole part of
  // 13050 × 0.01.
  EXPECT_EQ(row("customers", "c1")["outstanding_balance"], 1150);
  EXPECT_EQ(row("customers", "c1")["loyalty_points"], 430);
  EXPECT_EQ(row("prescriptions", "rx1")["status"], "completed");

  // Counted afresh over two plain sales: two commits mean one transaction for each.
  faults_->commits = 0;
  pay(request(Json::array({line("p2", 1, 450)}), 450));
  pay(request(Json::array({line("p2", 1, 450)}), 450));
  EXPECT_EQ(faults_->commits, 2);
}

// Random sales against the ledger's and the money rules' invariants, refusals included.
TEST_F(Payment, RandomSalesKeepTheLedgerTheMoneyAndTheBalances) {
  // The seed is repeated in the failure messages, so a failing run can be played again.
  unsigned seed = coretest::randomSeed("checkout random sales");
  std::mt19937 random(seed);
  // Gives a number from 0 to n - 1; n has to be at least 1, since it is a divisor.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  setting("vat_percentage", 7.5);
  batch("b-p1-old", "p1", 2, "2026-01-01");  // expired
  // A batch without an expiry date, so the stock choice also has to cope with null dates.
  batch("b-p2-none", "p2", 3, nullptr);
  customer("c1", 0, 900);
  customer("c2", 250, 50);
  reward("r1", 500, 500);
  // The test's own record of what each customer owes, starting from the seeded balances and moved
  // only by accepted sales.
  std::map<std::string, double> balances{{"c1", 0}, {"c2", 250}};

  const int rounds = coretest::randomRounds(30);
  int accepted = 0;
  for (int round = 0; round < rounds; ++round) {
    setting("allow_sale_without_stock", pick(2));
    Json cart = Json::array();
    const char* products[] = {"p1", "p2", "p3"};
    const double prices[] = {1000, 450, 100};
    std::set<std::string> used;
    for (int n = 1 + pick(4); n > 0; --n) {
      // 0 to 2 picks a product and 3 or 4 a service. used allows one line for each id, so the cart
      // can end up with fewer lines than were tried.
      int which = pick(5);
      if (which < 3) {
        std::string id = products[which];
        if (!used.insert(id).second) continue;
        Json l = line(id, 1 + pick(6), prices[which]);
        // About a quarter of the product lines are bought in, at 0, 10 or 20 above the list price,
        // which the price check must let through.
        if (pick(4) == 0) {
          l["is_spot_sourced"] = true;
          l["unit_price"] = prices[which] + pick(3) * 10;
        }
        cart.push_back(l);
      } else if (used.insert("s" + std::to_string(which)).second) {
        cart.push_back(serviceLine("s" + std::to_string(which), 1 + pick(2), 100 + pick(500)));
      }
    }
    if (cart.empty()) cart.push_back(line("p3", 1, 100));
    Json req = request(cart, 0);
    // About a third of the sales have no customer; the rest are shared between c1 and c2.
    std::string customerId = pick(3) == 0 ? "" : (pick(2) ? "c1" : "c2");
    if (!customerId.empty()) req["customerId"] = customerId;
    int discountKind = pick(4);
    if (discountKind == 1) req["discount"] = pick(200);
    if (discountKind == 2) {
      req["discount"] = pick(30);
      req["discountType"] = "percentage";
    }
    // The reward is also tried without a customer, and with c2, who starts with only 50 points.
    // Such rounds are meant to be refused and test that nothing is written.
    if (discountKind == 3) {
      req["redeemedOption"] = {{"id", "r1"}};
      req["discount"] = 500;
    }
    // The total comes from the pure rule, with the same 7.5 as the store's setting, so the stored
    // sale must agree with what the page would show.
    Json totals = core::Core::callPure("calculateCartTotals", Json::array({cart, req["discount"], req["discountType"], 7.5}))["result"];
    double total = totals["total"].get<double>();
    req["total"] = total;
    const char* methods[] = {"cash", "card", "transfer", "credit", "mixed"};
    std::string method = methods[pick(5)];
    req["paymentMethod"] = method;
    double credit = 0;
    // Pays the total plus 0, 50 or 100, and about one time in six 1 less. Only with nothing added
    // does that 1 leave the cash short; otherwise it just changes the change given.
    if (method == "cash") req["amountPaid"] = core::jsNumber(total + pick(3) * 50 - (pick(6) == 0 ? 1 : 0));
    if (method == "credit") credit = total;
    if (method == "mixed") {
      // Cash covers 0 to 10 tenths of the total and the rest goes into the second part. Both are
      // rounded to cents, so they add up to the total again.
      double cash = core::money::roundMoney(total * pick(11) / 10);
      double rest = core::money::roundMoney(total - cash);
      Json splits = Json::array({{{"method", "cash"}, {"amount", cash}}});
      // The comma keeps both steps under the if: the credit part is added and its amount
      // remembered for the expected balance. In the other branch the card or transfer part may
      // exceed the rest by 20, which becomes change.
      if (pick(2)) splits.push_back({{"method", "credit"}, {"amount", rest}}), credit = rest;
      else splits.push_back({{"method", pick(2) ? "card" : "transfer"}, {"amount", rest + pick(2) * 20}});
      req["paymentSplits"] = splits;
    }

    Json before = snapshot();
    Json answer = call("handlePayment", Json::array({req}));
    if (answer.contains("error")) {
      // A refusal is a valid outcome here, but it must be one the rules give; an internal error
      // means that something broke on the way.
      ASSERT_NE(answer["code"], "INTERNAL_ERROR") << "seed " << seed << ": " << answer.dump();
      ASSERT_EQ(snapshot(), before) << "seed " << seed << ": refused (" << answer["error"] << ") yet changed rows";
      continue;
    }
    ++accepted;
    // From here on answer is the result alone, so saleId is read without the envelope.
    answer = answer["result"];
    // A credit sale without a customer has been refused before this point, so no credit goes
    // unrecorded. Rounding after each step keeps the record in whole cents.
    if (!customerId.empty()) balances[customerId] = core::money::roundMoney(balances[customerId] + credit);

    // The ledger: each batch holds what its live movements leave, never below 0.
    for (const Json& b : rows("SELECT b.id, b.quantity, coalesce((SELECT sum(m.quantity) FROM stock_movements m "
                              "WHERE m.stock_batch_id = b.id AND m._deleted = 0), 0) AS derived FROM stock_batches b")) {
      ASSERT_EQ(b["quantity"].get<double>(), std::max(0.0, b["derived"].get<double>())) << "seed " << seed << " " << b.dump();
    }
    // Every shelf line's units were drawn from batches; bought-in lines from none.
    for (const Json& item : rows("SELECT si.quantity, si.stock_batch_id, coalesce((SELECT sum(quantity) FROM sale_item_batches "
                                 "WHERE sale_item_id = si.id), 0) AS drawn FROM sale_items si WHERE si.sale_id = ?",
                                 Json::array({answer["saleId"]}))) {
      // A line without a batch id counts as bought in and must have drawn nothing.
      double expected = item["stock_batch_id"].is_null() ? 0 : item["quantity"].get<double>();
      ASSERT_EQ(item["drawn"].get<double>(), expected) << "seed " << seed;
    }
    // The stored amounts are the money rules' over the stored lines.
    Json sale = saleRow(answer);
    // Products and services are stored in separate tables, so the subtotal needs both sums;
    // coalesce turns the null of a sale with no rows in one of them into 0.
    double lineSum = rows("SELECT coalesce((SELECT sum(total_price) FROM sale_items WHERE sale_id = ?), 0) + "
                          "coalesce((SELECT sum(total_price) FROM sale_services WHERE sale_id = ?), 0) AS s",
                          Json::array({answer["saleId"], answer["saleId"]}))[0]["s"];
    // The order matters: the discount is taken from the rounded subtotal, and the tax from what is
    // left after it, not below 0. The stored figures are compared exactly, as they must come from
    // the same functions.
    double subtotal = core::money::roundMoney(lineSum);
    double discount = core::money::calculateDiscountAmount(subtotal, sale["discount_amount"].get<double>(), sale["discount_type"]);
    double tax = core::money::calculateTax(std::max(0.0, subtotal - discount), 7.5);
    ASSERT_EQ(sale["subtotal"].get<double>(), subtotal) << "seed " << seed;
    ASSERT_EQ(sale["discount_total"].get<double>(), discount) << "seed " << seed;
    ASSERT_EQ(sale["tax_amount"].get<double>(), tax) << "seed " << seed;
    ASSERT_EQ(sale["total_amount"].get<double>(), core::money::calculateTotal(subtotal, tax, discount)) << "seed " << seed;
    // Both customers are checked after every accepted sale, so a charge booked to the wrong one is
    // noticed as well.
    for (const auto& [id, balance] : balances)
      ASSERT_NEAR(row("customers", id)["outstanding_balance"].get<double>(), balance, 1e-9) << "seed " << seed << " " << id;
  }
  // Without enough accepted sales the checks above would hardly have run. With 30 rounds, 30 / 4
  // is 7, so at least 8 must be accepted.
  EXPECT_GT(accepted, rounds / 4) << "seed " << seed;
}

}  // namespace
