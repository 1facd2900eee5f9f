// The till screen's pure rules as the page calls them: through the pure path, with no database.
#include "core.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::Json;

using coretest::pure;

// The margin is judged on the outside goods alone, as a percentage of sellingPrice: selling at 120
// and paying 90 gives 30 / 120 = 25. The split row proves it, since its blended figure would be
// 170 profit on 560 of sales, about 30, yet 25 is expected.
struct EstimateCase {
  const char* what;
  double shelfPrice, startingCost, sellingPrice, cost, requested, shelfQuantity;
  bool split;
  double profit, margin;
};

TEST(PosSpotSourcing, EstimatesProfitAndMargin) {
  // With a split, the shelf units earn shelfPrice less startingCost and only the rest earn
  // sellingPrice less cost. For 5 requested with 2 on the shelf that is 2 * 40 + 3 * 30 = 170;
  // without the split all 5 earn 30, giving 150. A selling price of 0 would divide by zero, so its
  // margin is expected as 0.
  const EstimateCase cases[] = {
      {"all sourced outside", 100, 60, 120, 90, 3, 0, false, 90, 25},
      {"split: shelf units at the shelf price and their starting cost", 100, 60, 120, 90, 5, 2, true, 2 * 40 + 3 * 30, 25},
      {"the shelf count is ignored without a split", 100, 60, 120, 90, 5, 2, false, 150, 25},
      {"a loss stays negative", 100, 60, 80, 100, 2, 0, false, -40, -25},
      {"free goods have no margin", 100, 60, 0, 40, 2, 0, false, -80, 0},
      {"free spot goods with a split", 100, 60, 0, 40, 3, 1, true, 40 - 80, 0},
      {"nothing paid outside", 10, 0, 10, 0, 1, 0, false, 10, 100},
  };
  for (const auto& c : cases) {
    // The rule takes its arguments by position, so this order has to stay the rule's own, with the
    // split flag last.
    Json estimate = pure("estimateSpotSourcingProfit", Json::array({c.shelfPrice, c.startingCost, c.sellingPrice, c.cost,
                                                                    c.requested, c.shelfQuantity, c.split}));
    EXPECT_DOUBLE_EQ(estimate["profit"].get<double>(), c.profit) << c.what;
    EXPECT_DOUBLE_EQ(estimate["margin"].get<double>(), c.margin) << c.what;
  }
}

TEST(PosSpotSourcing, RefusesFiguresThatAreNotNumbers) {
  // The price arrives as the text "120" and is refused rather than parsed. The refusal comes back
  // as a JSON object, and its sentence counts arguments from 1, so the third value is "Argument
  // 3".
  Json refused = core::Core::callPure("estimateSpotSourcingProfit", Json::parse(R"([100, 60, "120", 90, 3, 0, false])"));
  EXPECT_EQ(refused["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(refused["error"], "Argument 3 of estimateSpotSourcingProfit must be a number.");
}

// Strength is a Json value so that a product can be given none by passing nullptr.
Json product(const std::string& id, const std::string& name, const Json& strength, double price) {
  return Json{{"id", id}, {"name", name}, {"generic_name", "g"}, {"strength", strength}, {"unit_price", price},
              {"stock", 4}, {"cost_price", 2}};
}

Json item(const std::string& name, const Json& strength, const Json& quantity) {
  Json row{{"id", "i-" + name}, {"prescription_id", "rx1"}, {"product_name", name}, {"strength", strength}};
  // A null quantity leaves the field out altogether, which is how the cases below get an item with
  // a missing quantity.
  if (!quantity.is_null()) row["quantity"] = quantity;
  return row;
}

Json summary(const Json& lines) {
  Json out = Json::array();
  // Each line is read through a const reference, where looking up an absent key is not allowed, so
  // a matched line must carry all four of these fields.
  for (const Json& line : lines) out.push_back(Json::array({line["id"], line["quantity"], line["unit_price"], line["subtotal"]}));
  return out;
}

TEST(PosPrescription, MatchesItemsToProductsByNameAndStrength) {
  // Products b and d share a name and a strength but not a price, so the order of this list
  // decides the match: b comes first and its price of 5 is expected, never d's 4.
  Json products = Json::array({product("a", "Amoxil", "250mg", 3.335), product("b", "Amoxil", "500mg", 5),
                               product("c", "Brufen", nullptr, 1.5), product("d", "Amoxil", "500mg", 4)});
  struct Case {
    const char* what;
    Json items;
    Json expected;  // [id, quantity, unit price, subtotal] per line
  } cases[] = {
      {"one item gives one line, from the first of the products that share its name and strength",
       Json::array({item("Amoxil", "500mg", 2)}), Json::parse(R"([["b", 2, 5, 10]])")},
      {"a missing quantity is 1; the subtotal is rounded money",
       Json::array({item("Amoxil", "250mg", nullptr)}), Json::parse(R"([["a", 1, 3.335, 3.34]])")},
      {"an empty strength matches a product without one", Json::array({item("Brufen", "", 3)}),
       Json::parse(R"([["c", 3, 1.5, 4.5]])")},
      {"names and strengths match exactly", Json::array({item("amoxil", "500mg", 1), item("Amoxil", "500 mg", 1)}),
       Json::array()},
      {"unmatched items are left out, the others keep their order",
       Json::array({item("Brufen", nullptr, 1), item("Nothing", "1mg", 1), item("Amoxil", "250mg", 2)}),
       Json::parse(R"([["c", 1, 1.5, 1.5], ["a", 2, 3.335, 6.67]])")},
      {"two items of one product share its line", Json::array({item("Amoxil", "500mg", 2), item("Amoxil", "500mg", 1)}),
       Json::parse(R"([["b", 3, 5, 15]])")},
  };
  // The rows are compared as whole arrays, so an extra line, a lost line or a changed order fails
  // the case as surely as a wrong subtotal.
  for (const auto& c : cases) EXPECT_EQ(summary(pure("matchPrescriptionItems", Json::array({c.items, products}))), c.expected) << c.what;
}

TEST(PosPrescription, LinesAreTheCartsOwnProductLines) {
  Json products = Json::array({product("b", "Amoxil", "500mg", 5)});
  Json lines = pure("matchPrescriptionItems", Json::array({Json::array({item("Amoxil", "500mg", 2)}), products}));
  // The expected line is built by the cart's own rule from the same product and quantity, so a
  // field added to cart lines later must show up in matched lines too.
  Json built = pure("buildNewCartItem", Json::array({products[0], {{"quantity", 2}}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], built);
  EXPECT_EQ(lines[0]["original_unit_price"], 5);
  EXPECT_FALSE(lines[0].contains("is_spot_sourced"));
}

TEST(PosPrescription, RefusesRowsOfTheWrongShape) {
  Json refused = core::Core::callPure("matchPrescriptionItems",
                                      Json::parse(R"([[{"product_name": "A", "quantity": "2"}], []])"));
  EXPECT_EQ(refused["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(refused["error"], "Argument 1, entry 1, field \"quantity\" of matchPrescriptionItems must be a number.");
  // An object in place of the product list is refused even though there are no items to match
  // against it.
  EXPECT_EQ(core::Core::callPure("matchPrescriptionItems", Json::parse(R"([[], {}])"))["code"], "INVALID_ARGUMENT");
}

}  // namespace
