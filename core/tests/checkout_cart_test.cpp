// The cart's pure rules as the page calls them: through the pure path, with no database.
#include "core.h"
#include "test_support.h"
#include "db/backend.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <string>

namespace {

using core::Json;

using coretest::pure;

// The JSON text fixes the order of the fields; price and stock then overwrite the zeros in place
// and keep their positions. The defaults give a product at 100 with a cost of 40, the figures the
// spot cases below fall back on.
Json product(double price = 100, double stock = 3) {
  Json item = Json::parse(R"({"id":"p1","name":"Paracetamol","generic_name":"acetaminophen","unit_price":0,"stock":0,
                              "reorder_level":5,"cost_price":40,"barcode":"123","category_id":"c1","shelf":"A3"})");
  item["unit_price"] = price;
  item["stock"] = stock;
  return item;
}

// Returns the keys in the object's own iteration order, unsorted, so comparing two results checks
// the order of the fields as well as their presence.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(CheckoutPure, RunsWithoutAnyDatabaseAndRefusesOperationsThatNeedOne) {
  // An empty cart is valid input: there is nothing to tax, so a VAT of 7.5 still gives a total of
  // 0.
  Json answer = core::Core::callPure("calculateCartTotals", Json::array({Json::array(), 0, "fixed", 7.5}));
  EXPECT_EQ(answer["result"]["total"], 0);
  EXPECT_EQ(answer["tables"], Json::array());

  // An operation that needs the database, an unknown name and arguments that are not a list give
  // three different codes, so a caller can tell them apart. They come back as answers; callPure
  // does not throw for them.
  Json refused = core::Core::callPure("handlePayment", Json::array({Json::object()}));
  EXPECT_EQ(refused["code"], "NOT_PURE");
  EXPECT_EQ(refused["error"],
            "The operation \"handlePayment\" needs the database, so it cannot run in the page's own core.");
  EXPECT_EQ(core::Core::callPure("noSuchRule", Json::array())["code"], "UNKNOWN_OPERATION");
  EXPECT_EQ(core::Core::callPure("roundMoney", Json::object())["code"], "INVALID_ARGUMENT");
  // A wrong type deep inside is a sentence, never an internal error.
  Json deep = core::Core::callPure("calculateCartTotals", Json::parse(R"([[{"id":"a","unit_price":"ten"}],0,"fixed",0])"));
  // Positions in the sentence count from 1: the line at index 0 of the first argument is argument
  // 1, entry 1.
  EXPECT_EQ(deep["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(deep["error"], "Argument 1, entry 1, field \"unit_price\" of calculateCartTotals must be a number.");
}

// A back end that cannot open: a pure call through a core never asks it for the database.
class NoDatabase : public core::db::Backend {
 public:
  // Throwing makes a request for a connection visible: it ends in an error answer, so a pure call
  // that succeeds cannot have asked for one.
  std::unique_ptr<core::db::Connection> acquire() override { throw std::runtime_error("no database here"); }
};

// The constructor is covered too: if building the core acquired a connection, NoDatabase would
// throw before the first call.
TEST(CheckoutPure, ACoreAnswersPureCallsWithoutOpeningItsDatabase) {
  core::Core core(std::make_unique<NoDatabase>(), core::nativeEnvironment());
  // 0.125 is exact in binary, so this is a true half cent and must go up to 0.13.
  EXPECT_EQ(core.call("roundMoney", Json::array({0.125}))["result"], 0.13);
  EXPECT_EQ(core.call("calculateCartTotals", Json::array({Json::array(), 0, "fixed", 0}))["result"]["total"], 0);
  EXPECT_EQ(core.call("generateId", Json::array())["code"], "INTERNAL_ERROR");  // a database call does need it
  bool listed = false;
  for (const Json& operation : core.operations())
    listed = listed || operation == Json({{"name", "buildNewCartItem"}, {"kind", "pure"}});
  EXPECT_TRUE(listed);
}

TEST(CheckoutPure, TheMoneyRulesArePureToo) {
  // The double nearest to 1.005 lies just below it, so it rounds down to 1.0 and not up to 1.01.
  EXPECT_EQ(pure("roundMoney", Json::array({1.005})), 1.0);
  EXPECT_EQ(pure("getQuickCashOptions", Json::array({1250})), Json::array({1250, 1500, 2000, 5000}));
}

TEST(CheckoutPure, NewLinesKeepEveryProductFieldInOrder) {
  // The product's fields come first in their given order, then quantity, original_unit_price and
  // subtotal. A line rebuilt from a fixed list of known fields could lose one such as shelf.
  Json line = pure("buildNewCartItem", Json::array({product()}));
  EXPECT_EQ(keysOf(line), (std::vector<std::string>{"id", "name", "generic_name", "unit_price", "stock", "reorder_level",
                                                    "cost_price", "barcode", "category_id", "shelf", "quantity",
                                                    "original_unit_price", "subtotal"}));
  EXPECT_EQ(line["quantity"], 1);
  EXPECT_EQ(line["subtotal"], 100);
  EXPECT_EQ(line["shelf"], "A3");

  // One config, passed as the optional second argument, and what the line must then hold. What the
  // config leaves off comes from the product (price 100, cost 40) or, for the payment source, is
  // cash_drawer.
  struct Case {
    const char* name;
    Json config;
    double quantity, unitPrice, subtotal;
    Json sourcingCost, source, partner;
  };
  // In the second row 3 × 120 = 360. In the third, -5 is raised to 0 and the quantity 0 to 1, so
  // the subtotal is 0 while the sourcing cost still comes from the product.
  const Case cases[] = {
      {"spot with defaults", Json{{"isSpotSourced", true}}, 1, 100, 100, 40, "cash_drawer", ""},
      {"spot with its own figures",
       Json{{"isSpotSourced", true}, {"sourcingCost", 70}, {"paymentSource", "external"}, {"partner", "Next door"},
            {"quantity", 3}, {"sellingPrice", 120}},
       3, 120, 360, 70, "external", "Next door"},
      {"a negative selling price is 0 and a quantity of 0 is 1",
       Json{{"isSpotSourced", true}, {"quantity", 0}, {"sellingPrice", -5}}, 1, 0, 0, 40, "cash_drawer", ""},
  };
  for (const Case& c : cases) {
    Json spot = pure("buildNewCartItem", Json::array({product(), c.config}));
    EXPECT_EQ(spot["quantity"], c.quantity) << c.name;
    EXPECT_EQ(spot["unit_price"], c.unitPrice) << c.name;
    // The product's own price is kept here whatever the selling price is; a later revert to the
    // shelf takes the price from this field.
    EXPECT_EQ(spot["original_unit_price"], 100) << c.name;
    EXPECT_EQ(spot["subtotal"], c.subtotal) << c.name;
    EXPECT_EQ(spot["is_spot_sourced"], true) << c.name;
    EXPECT_EQ(spot["sourcing_cost"], c.sourcingCost) << c.name;
    EXPECT_EQ(spot["sourcing_payment_source"], c.source) << c.name;
    EXPECT_EQ(spot["sourcing_partner"], c.partner) << c.name;
  }
  // A product without a cost: the sourcing cost is 0.
  Json noCost = product();
  // The key is present but null, which must be read as no cost and not refused as a wrong type.
  noCost["cost_price"] = nullptr;
  EXPECT_EQ(pure("buildNewCartItem", Json::array({noCost, {{"isSpotSourced", true}}}))["sourcing_cost"], 0);
}

TEST(CheckoutPure, ApplyingASpotConfigKeepsWhatTheConfigLeavesOff) {
  // The cost of 60 differs from the product's 40, so falling back to the product's figure in the
  // calls below would show.
  Json line = pure("buildNewCartItem", Json::array({product(), {{"isSpotSourced", true}, {"sourcingCost", 60},
                                                                 {"paymentSource", "external"}, {"partner", "Kiosk"}}}));
  // Changing the quantity alone leaves the subtotal at 100; applySpotSourcingConfig has to work it
  // out again as 2 × 100 = 200.
  line["quantity"] = 2;
  Json same = pure("applySpotSourcingConfig", Json::array({line, {{"isSpotSourced", true}}}));
  EXPECT_EQ(same["quantity"], 2);
  EXPECT_EQ(same["sourcing_cost"], 60);
  EXPECT_EQ(same["sourcing_payment_source"], "external");
  EXPECT_EQ(same["sourcing_partner"], "Kiosk");
  EXPECT_EQ(same["subtotal"], 200);
  // A quantity and a price in the config win over the line's: 4 × 130 = 520. Fields are replaced
  // in place, so the key order stays that of the line.
  Json changed = pure("applySpotSourcingConfig",
                      Json::array({line, {{"isSpotSourced", true}, {"quantity", 4}, {"sellingPrice", 130}}}));
  EXPECT_EQ(changed["quantity"], 4);
  EXPECT_EQ(changed["subtotal"], 520);
  EXPECT_EQ(keysOf(changed), keysOf(line));
}

TEST(CheckoutPure, ServiceLines) {
  Json service = Json::parse(R"({"id":"s1","name":"Injection","price":-10,"category":null,"code":"INJ"})");
  struct Case {
    Json quantity;
    double expected;
  };
  // A null, zero or negative quantity becomes 1, and 3 is kept. The service's price of -10 is
  // raised to 0 in these rows.
  for (const Case& c : {Case{nullptr, 1}, Case{0, 1}, Case{-3, 1}, Case{3, 3}}) {
    Json line = pure("buildNewServiceCartItem", Json::array({service, c.quantity}));
    EXPECT_EQ(line["quantity"], c.expected) << c.quantity.dump();
    EXPECT_EQ(line["unit_price"], 0);
  }
  service["price"] = 1500;
  service["category"] = "Clinic";
  Json line = pure("buildNewServiceCartItem", Json::array({service, 2}));
  // The whole line is compared, so a field added or dropped fails the test. The category fills
  // both generic_name and category_id, and the code becomes the barcode.
  EXPECT_EQ(line, Json::parse(R"({"id":"s1","name":"Injection","generic_name":"Clinic","strength":"","unit_price":1500,
      "original_unit_price":1500,"cost_price":0,"stock":null,"quantity":2,"subtotal":3000,"item_type":"service",
      "is_spot_sourced":false,"barcode":"INJ","category_id":"Clinic"})"));
}

// A plain cart line whose subtotal agrees with its price and quantity. It has no spot fields,
// item_type or product_id; the tests add these where a rule depends on them.
Json line(const std::string& id, double quantity, double unitPrice, double listPrice) {
  return Json{{"id", id},           {"name", "Line " + id},       {"quantity", quantity}, {"unit_price", unitPrice},
              {"original_unit_price", listPrice}, {"subtotal", unitPrice * quantity}, {"cost_price", 40}};
}

TEST(CheckoutPure, RevertingAndSplittingSpotLines) {
  Json shelf = line("p1", 5, 100, 100);
  Json spot = pure("applySpotSourcingConfig", Json::array({shelf, {{"isSpotSourced", true}, {"sellingPrice", 150}}}));

  // One revert: the config argument in the call below is null, which sends the line back to the
  // shelf. removedName is null where no line is removed.
  struct Case {
    const char* name;
    Json lines;
    std::string lineId;
    double shelfStock;
    bool allow, reseller;
    Json expectedIds;
    Json removedName;
  };
  // Two lines of one product need different ids, so the spot part carries a suffix and product_id
  // ties both parts to p1.
  Json splitSpot = spot;
  splitSpot["id"] = "p1:spot_sourced";
  splitSpot["product_id"] = "p1";
  Json plainShelf = shelf;
  plainShelf["product_id"] = "p1";
  // The last two rows differ only in shelf stock, 0 against 3: with nothing on the shelf to sell
  // and no leave to sell beyond it, the line goes; otherwise it stays.
  const Case cases[] = {
      {"reverting the split spot line removes only it", Json::array({plainShelf, splitSpot}), "p1:spot_sourced", 3,
       false, false, Json::array({"p1"}), "Line p1"},
      {"no shelf stock and no selling beyond it removes the line", Json::array({spot}), "p1", 0, false, false,
       Json::array(), "Line p1"},
      {"shelf stock left: the line stays", Json::array({spot}), "p1", 3, false, false, Json::array({"p1"}), nullptr},
  };
  for (const Case& c : cases) {
    Json answer = pure("updateCartSpotSourcing",
                       Json::array({c.lines, c.lineId, nullptr, c.shelfStock, c.allow, c.reseller}));
    Json ids = Json::array();
    for (const Json& entry : answer["cart"]) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, c.expectedIds) << c.name;
    EXPECT_EQ(answer.value("removedName", Json()), c.removedName) << c.name;
  }

  // Back to the shelf: spot fields gone, quantity capped at the shelf, the list price again.
  Json back = pure("updateCartSpotSourcing", Json::array({Json::array({spot}), "p1", nullptr, 3, false, false}))["cart"][0];
  EXPECT_FALSE(back.contains("is_spot_sourced"));
  EXPECT_FALSE(back.contains("sourcing_cost"));
  // 5 units against 3 on the shelf leaves 3, and 3 × 100 = 300.
  EXPECT_EQ(back["quantity"], 3);
  EXPECT_EQ(back["unit_price"], 100);
  EXPECT_EQ(back["subtotal"], 300);
  // Selling beyond stock: not capped; a reseller sale keeps its price.
  Json beyond = pure("updateCartSpotSourcing", Json::array({Json::array({spot}), "p1", nullptr, 3, true, true}))["cart"][0];
  EXPECT_EQ(beyond["quantity"], 5);
  EXPECT_EQ(beyond["unit_price"], 150);

  // A split: the shelf part and the spot part at the end of the cart, shelf first.
  Json other = line("p2", 1, 50, 50);
  // The optional seventh argument divides the 5 units into 2 from the shelf and 3 bought in. The
  // original line is taken out and both parts are appended, which moves p2 up to index 0.
  Json split = pure("updateCartSpotSourcing",
                    Json::array({Json::array({shelf, other}), "p1", {{"isSpotSourced", true}, {"sellingPrice", 130}}, 2,
                                 false, false, {{"isSplit", true}, {"shelfQuantity", 2}, {"spotQuantity", 3}}}))["cart"];
  // A wrong size ends the test here, since the checks below index by position.
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0]["id"], "p2");
  EXPECT_EQ(split[1]["id"], "p1");
  EXPECT_EQ(split[1]["product_id"], "p1");
  EXPECT_EQ(split[1]["quantity"], 2);
  EXPECT_EQ(split[1]["subtotal"], 200);
  EXPECT_FALSE(split[1].contains("is_spot_sourced"));
  EXPECT_EQ(split[2]["id"], "p1:spot_sourced");
  EXPECT_EQ(split[2]["quantity"], 3);
  EXPECT_EQ(split[2]["unit_price"], 130);
  EXPECT_EQ(split[2]["subtotal"], 390);
  EXPECT_EQ(split[2]["sourcing_cost"], 40);
  EXPECT_EQ(split[2]["sourcing_payment_source"], "cash_drawer");
}

TEST(CheckoutPure, RepricingFromTheCatalogue) {
  // Sold at 150 on a list price of 100, a markup of 50. The markup is carried over to the new list
  // price: 120 + 50 = 170.
  Json reseller = line("p1", 1, 150, 100);
  // The catalogue price is only 0.0005 away, too little to count as a price change, so this name
  // is not reported; the cost moving from 40 to 45 is what updates the line.
  Json costOnly = line("p2", 2, 50, 50);
  // The product list also has an entry s1, at 900, so a match by id alone would reprice the
  // service; its item_type keeps it out.
  Json service = line("s1", 1, 500, 500);
  service["item_type"] = "service";
  // No product has this id. The line is left as it is, neither dropped nor refused.
  Json gone = line("p9", 1, 10, 10);
  Json products = Json::array({{{"id", "p1"}, {"unit_price", 120}, {"cost_price", 40}},
                               {{"id", "p2"}, {"unit_price", 50.0005}, {"cost_price", 45}},
                               {{"id", "s1"}, {"unit_price", 900}}});
  Json answer = pure("repriceCartFromCatalog", Json::array({Json::array({reseller, costOnly, service, gone}), products}));
  const Json& cart = answer["cart"];
  EXPECT_EQ(cart[0]["unit_price"], 170);
  EXPECT_EQ(cart[0]["original_unit_price"], 120);
  EXPECT_EQ(cart[0]["subtotal"], 170);
  EXPECT_EQ(cart[1]["cost_price"], 45);
  EXPECT_EQ(cart[1]["original_unit_price"], 50.0005);  // a cost change takes the catalogue price too
  EXPECT_EQ(cart[2], service);
  EXPECT_EQ(cart[3], gone);
  EXPECT_EQ(answer["repricedNames"], Json::array({"Line p1"}));

  Json unchanged = pure("repriceCartFromCatalog", Json::array({Json::array({costOnly}), Json::array({{{"id", "p2"}, {"unit_price", 50}, {"cost_price", 40}}})}));
  EXPECT_EQ(unchanged["cart"], Json::array({costOnly}));
  EXPECT_EQ(unchanged["repricedNames"], Json::array());
  // A cut is kept when the list price moves.
  Json cut = pure("repriceCartFromCatalog", Json::array({Json::array({line("p1", 1, 5, 10)}),
                                                          Json::array({{{"id", "p1"}, {"unit_price", 2}}})}))["cart"][0];
  // The line was sold 5 below its list price of 10. The new list price of 2 less that 5 would be
  // -3, so the price is held at 0.
  EXPECT_EQ(cut["unit_price"], 0);
}

TEST(CheckoutPure, UnitPricesResellerRestoreAndTotals) {
  Json cart = Json::array({line("p1", 3, 100, 100), line("p2", 1, 50, 50)});
  cart = pure("updateUnitPrice", Json::array({cart, "p1", 130}));
  EXPECT_EQ(cart[0]["subtotal"], 390);
  // The result is not assigned back, so cart still holds p2 at 50 for the restore below.
  EXPECT_EQ(pure("updateUnitPrice", Json::array({cart, "p2", -4}))[1]["unit_price"], 0);
  Json restored = pure("restoreListPrices", Json::array({cart}));
  EXPECT_EQ(restored[0]["unit_price"], 100);
  EXPECT_EQ(restored[0]["subtotal"], 300);

  struct Case {
    double subtotal, discount;
    const char* type;
    double vat, expectedDiscount, expectedTax, expectedTotal;
  };
  // First row: 10% of 1000 is 100, and VAT on the remaining 900 is 67.5, so the total is 967.5.
  // Second row: the discount is reported in full as 1200, but the taxed amount and the total stop
  // at 0.
  for (const Case& c : {Case{1000, 10, "percentage", 7.5, 100, 67.5, 967.5}, Case{1000, 1200, "fixed", 7.5, 1200, 0, 0},
                        Case{1000, 0, "fixed", 0, 0, 0, 1000}}) {
    Json lines = Json::array({line("a", 1, c.subtotal, c.subtotal)});
    Json totals = pure("calculateCartTotals", Json::array({lines, c.discount, c.type, c.vat}));
    EXPECT_EQ(totals["subtotal"], c.subtotal);
    EXPECT_EQ(totals["calculatedDiscount"], c.expectedDiscount);
    EXPECT_EQ(totals["tax"], c.expectedTax);
    EXPECT_EQ(totals["total"], c.expectedTotal);
  }
}

TEST(CheckoutPure, ReceiptOfAStoredSale) {
  // The null fields exercise the fallbacks: transaction_date gives way to created_at, and
  // cashier_name to user_name.
  Json sale = Json::parse(R"({"id":"5a3f1c20-0000-4000-8000-000000000000","transaction_date":null,
      "created_at":"2026-12-01T10:00:00.000Z","cashier_name":null,"user_name":"Ada","customer_name":"Bola",
      "customer_phone":"0801","subtotal":1000,"tax_amount":0,"discount_total":0,"discount_amount":50,
      "total_amount":1000,"payment_method":"credit","amount_paid":0,"change_given":0})");
  // Each line finds its name and amount differently: a null product_name gives way to name, a
  // service_name gets a suffix, and the last line has neither name nor amount, so its subtotal is
  // 3 × 1.5 = 4.5.
  Json lines = Json::parse(R"([{"id":"i1","product_name":null,"name":"Vitamin C","quantity":2,"unit_price":300,"total_price":600},
      {"id":"i2","service_name":"Consultation","quantity":1,"unit_price":400,"subtotal":400},
      {"id":"i3","quantity":3,"unit_price":1.5}])");
  Json receipt = pure("saleToReceiptTransaction", Json::array({sale, lines}));
  EXPECT_EQ(receipt["date"], "2026-12-01T10:00:00.000Z");
  EXPECT_EQ(receipt["cashier"], "Ada");
  EXPECT_EQ(receipt["customer"], Json({{"name", "Bola"}, {"phone", "0801"}}));
  EXPECT_EQ(receipt["items"][0]["name"], "Vitamin C");
  EXPECT_EQ(receipt["items"][1]["name"], "Consultation (Service)");
  EXPECT_EQ(receipt["items"][1]["subtotal"], 400);
  EXPECT_EQ(receipt["items"][2]["name"], "Unknown Item");
  EXPECT_EQ(receipt["items"][2]["subtotal"], 4.5);
  // Stored zeros print as zeros: a credit sale paid nothing, whatever its total.
  EXPECT_EQ(receipt["amountPaid"], 0);
  // The stored discount_total of 0 is used as it is and does not give way to the discount_amount
  // of 50.
  EXPECT_EQ(receipt["discount"], 0);
  EXPECT_EQ(receipt["tax"], 0);
  EXPECT_FALSE(receipt.contains("paymentSplits"));

  struct Case {
    const char* name;
    Json details;
    Json splits;
  };
  Json cashSplit = Json::parse(R"([{"method":"cash","amount":700}])");
  // The details may arrive as text or already parsed, and as an object or a bare list. Text that
  // cannot be parsed gives an empty list, and the receipt is still made.
  for (const Case& c : {Case{"an object's splits", Json{{"splits", cashSplit}}.dump(), cashSplit},
                        Case{"a list itself", cashSplit.dump(), cashSplit},
                        Case{"already an object", Json{{"splits", cashSplit}}, cashSplit},
                        Case{"unreadable", "{not json", Json::array()}}) {
    Json mixed = Json{{"id", "x"}, {"payment_method", "mixed"}, {"payment_details", c.details}, {"total_amount", 700}};
    Json printed = pure("saleToReceiptTransaction", Json::array({mixed, Json::array()}));
    EXPECT_EQ(printed["paymentSplits"], c.splits) << c.name;
    EXPECT_EQ(printed["amountPaid"], 700) << c.name;  // absent: the total
    EXPECT_EQ(printed["customer"], nullptr) << c.name;
  }
  Json bare = pure("saleToReceiptTransaction", Json::array({Json{{"id", "y"}}, Json::array()}));
  EXPECT_EQ(bare["paymentMethod"], "cash");
  EXPECT_EQ(bare["date"], "");
  EXPECT_EQ(bare["total"], 0);
}

TEST(CheckoutPure, EnabledPaymentMethods) {
  Json all = Json::array({"cash", "card", "transfer", "credit", "mixed"});
  struct Case {
    Json stored;
    Json expected;
  };
  // An empty list is a valid choice and stays empty. Null, an object, or text that is not a JSON
  // list falls back to the five methods.
  for (const Case& c : {Case{R"(["cash","transfer"])", Json::array({"cash", "transfer"})}, Case{"[]", Json::array()},
                        Case{"cash", all}, Case{"", all}, Case{nullptr, all}, Case{R"({"cash":true})", all},
                        Case{Json::array({"card"}), Json::array({"card"})}})
    EXPECT_EQ(pure("parseEnabledPaymentMethods", Json::array({c.stored})), c.expected) << c.stored.dump();
  // A number is refused as a wrong type; it does not fall back to the full set.
  EXPECT_EQ(core::Core::callPure("parseEnabledPaymentMethods", Json::array({5}))["code"], "INVALID_ARGUMENT");
}

}  // namespace
