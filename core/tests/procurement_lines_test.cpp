// The purchase-order line rules through the page's pure entry: clamps, rounding, labels.
#include "core.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::Json;

using coretest::pure;

// One call by name with its positional arguments and the exact result expected. Only calls that
// succeed belong here; refusals are tested separately at the end.
struct Case {
  const char* op;
  Json args;
  Json expected;
};

void runCases(const std::vector<Case>& cases) {
  // Json compares numbers by value, so a whole number in a table equals the same figure returned
  // as a floating-point one. The arguments are printed because many rows share an operation name.
  for (const Case& c : cases) EXPECT_EQ(pure(c.op, c.args), c.expected) << c.op << " " << c.args.dump();
}

TEST(ProcurementLines, BaseUnitCostAndLineFigures) {
  // An empty or null override means none was given, so 1000 / 12 gives 83.33. An override that is
  // present wins even when it is unusable: "abc" and -4 both give 0. A pack size of 0 or "x"
  // counts as 1. The override is rounded before it is multiplied: 1.254 becomes 1.25, and 2 * 10 *
  // 1.25 = 25. Immediate lines are rounded one by one, so two at 0.335 make 0.34 + 0.34 = 0.68,
  // while a standard order gives 0.67. Receiving 12 of 10 leaves 0 outstanding, never a negative
  // number.
  runCases({
      // override, unit cost, units per bulk
      {"resolveBaseUnitCost", Json::array({nullptr, 1000, 12}), 83.33},
      {"resolveBaseUnitCost", Json::array({"", 1000, 12}), 83.33},
      {"resolveBaseUnitCost", Json::array({"7.555", 1000, 12}), 7.56},
      {"resolveBaseUnitCost", Json::array({0, 1000, 12}), 0},
      {"resolveBaseUnitCost", Json::array({-4, 1000, 12}), 0},
      {"resolveBaseUnitCost", Json::array({nullptr, 500, 0}), 500},
      {"resolveBaseUnitCost", Json::array({nullptr, 500, "x"}), 500},
      {"resolveBaseUnitCost", Json::array({"abc", 500, 10}), 0},
      {"resolveBaseUnitCost", Json::array({nullptr, 1.005, 1}), 1},  // Math.round-based rounding
      {"getImmediateUnitCost", Json::array({{{"unit_cost", 240}, {"units_per_bulk", 24}}}), 10},
      {"getImmediateUnitCost", Json::array({{{"unit_cost", 240}, {"units_per_bulk", 24}, {"cost_price_override", "12.5"}}}), 12.5},
      // without an override: packs × pack cost; with one: packs × upb × override
      {"immediateLineAmount", Json::array({{{"bulk_quantity", 3}, {"unit_cost", 0.125}}}), 0.375},
      {"immediateLineAmount", Json::array({{{"bulk_quantity", 2}, {"unit_cost", 99}, {"units_per_bulk", 10},
                                            {"cost_price_override", 1.254}}}), 25},
      {"getLineTotal", Json::array({{{"bulk_quantity", 3}, {"unit_cost", 0.125}}, "standard"}), 0.375},
      {"getLineTotal", Json::array({{{"bulk_quantity", 3}, {"unit_cost", 0.125}}, "immediate"}), 0.38},
      {"getLineTotal", Json::array({{{"bulk_quantity", "2"}, {"unit_cost", "1.5"}}, "standard"}), 3},
      // each line rounded first, then the sum: 3 × 0.335 rounds to 1.01 per line (immediate)
      {"getOrderTotal", Json::array({Json::array({{{"bulk_quantity", 1}, {"unit_cost", 0.335}},
                                                  {{"bulk_quantity", 1}, {"unit_cost", 0.335}}}), "immediate"}), 0.68},
      {"getOrderTotal", Json::array({Json::array({{{"bulk_quantity", 1}, {"unit_cost", 0.335}},
                                                  {{"bulk_quantity", 1}, {"unit_cost", 0.335}}}), "standard"}), 0.67},
      {"getOrderTotal", Json::array({Json::array(), "standard"}), 0},
      {"getTotalBaseUnits", Json::array({Json::array({{{"bulk_quantity", 2}, {"units_per_bulk", 12}},
                                                      {{"bulk_quantity", 3}, {"units_per_bulk", 0}}})}), 27},
      {"outstandingBulkQuantity", Json::array({{{"bulk_quantity", 10}, {"quantity_received", 3}}}), 7},
      {"outstandingBulkQuantity", Json::array({{{"bulk_quantity", 10}}}), 10},
      {"outstandingBulkQuantity", Json::array({{{"bulk_quantity", 10}, {"quantity_received", nullptr}}}), 10},
      {"outstandingBulkQuantity", Json::array({{{"bulk_quantity", 10}, {"quantity_received", -4}}}), 10},
      {"outstandingBulkQuantity", Json::array({{{"bulk_quantity", 10}, {"quantity_received", 12}}}), 0},
      // the product's pack size now, else the line's, else 1
      {"receivingUnitsPerBulk", Json::array({{{"product_units_per_bulk", 24}, {"units_per_bulk", 12}}}), 24},
      {"receivingUnitsPerBulk", Json::array({{{"product_units_per_bulk", 0}, {"units_per_bulk", 12}}}), 12},
      {"receivingUnitsPerBulk", Json::array({{{"product_units_per_bulk", nullptr}, {"units_per_bulk", "6"}}}), 6},
      {"receivingUnitsPerBulk", Json::array({{{"units_per_bulk", 0}}}), 1},
      {"receivingUnitsPerBulk", Json::array({Json::object()}), 1},
  });
}

TEST(ProcurementLines, TypedInputClamps) {
  // A payment is capped at the total and then rounded, so 150 against 99.999 gives 100. Money
  // input returns text, because the field is still being typed in: "", "1e" and "12.50" come back
  // untouched and only negatives become "0". A received quantity is the whole number its text
  // starts with, so "3.9" gives 3 and " 4 packs" gives 4, kept between 0 and the limit; a limit of
  // -1 gives 0.
  runCases({
      {"getValidatedAmountPaid", Json::array({"abc", 100}), 0},
      {"getValidatedAmountPaid", Json::array({-5, 100}), 0},
      {"getValidatedAmountPaid", Json::array({0, 100}), 0},
      {"getValidatedAmountPaid", Json::array({150, 99.999}), 100},
      {"getValidatedAmountPaid", Json::array({"40.456", 100}), 40.46},
      {"clampMoneyInput", Json::array({""}), ""},
      {"clampMoneyInput", Json::array({"-3"}), "0"},
      {"clampMoneyInput", Json::array({"-0.01"}), "0"},
      {"clampMoneyInput", Json::array({"12.50"}), "12.50"},
      {"clampMoneyInput", Json::array({"1e"}), "1e"},
      {"clampReceivedQuantity", Json::array({"3.9", 10}), 3},
      {"clampReceivedQuantity", Json::array({"", 10}), 0},
      {"clampReceivedQuantity", Json::array({"abc", 10}), 0},
      {"clampReceivedQuantity", Json::array({"-2", 10}), 0},
      {"clampReceivedQuantity", Json::array({"25", 10}), 10},
      {"clampReceivedQuantity", Json::array({"7", -1}), 0},
      {"clampReceivedQuantity", Json::array({" 4 packs", 10}), 4},
  });
}

TEST(ProcurementLines, LabelsNamesAndStatuses) {
  // The button's flags are zero cost first, then zero selling price. A name list shows three names
  // and counts the rest, so five give "and 2 more". "pending" is shown as "Draft", and a status
  // without a label, such as "cancelled", is shown as it is. The stable id is pinned to an exact
  // value because ids made from the same parts must come out the same each time; a change in how
  // they are derived would fail here.
  runCases({
      {"resolveReceiveButtonLabel", Json::array({true, true}), "Receive with \u20A60 Cost & Sell Price"},
      {"resolveReceiveButtonLabel", Json::array({true, false}), "Receive with \u20A60 Cost"},
      {"resolveReceiveButtonLabel", Json::array({false, true}), "Receive with \u20A60 Sell Price"},
      {"resolveReceiveButtonLabel", Json::array({false, false}), "Receive Purchase"},
      {"formatProductNamesList", Json::array({Json::array()}), ""},
      {"formatProductNamesList", Json::array({Json::array({"a", "b", "c"})}), "a, b, c"},
      {"formatProductNamesList", Json::array({Json::array({"a", "b", "c", "d", "e"})}), "a, b, c and 2 more"},
      {"isReceivablePurchaseOrderStatus", Json::array({"pending"}), true},
      {"isReceivablePurchaseOrderStatus", Json::array({"sent"}), true},
      {"isReceivablePurchaseOrderStatus", Json::array({"partially_received"}), true},
      {"isReceivablePurchaseOrderStatus", Json::array({"received"}), false},
      {"isReceivablePurchaseOrderStatus", Json::array({"draft"}), false},
      {"getPurchaseOrderStatusLabel", Json::array({"draft"}), "Draft"},
      {"getPurchaseOrderStatusLabel", Json::array({"pending"}), "Draft"},
      {"getPurchaseOrderStatusLabel", Json::array({"partially_received"}), "Partially Received"},
      {"getPurchaseOrderStatusLabel", Json::array({"cancelled"}), "cancelled"},
      {"getPurchaseOrderDisplayNumber", Json::array({"3f2a9c1e-0000-4000-8000-000000000000"}), "PO-3F2A9C1E"},
      {"deriveStableId", Json::array({Json::array({"po_receipt_batch", "abc", 0})}), "76cc8a9c-c7b3-5295-9883-01b2ba67528b"},
  });
  Json constants = pure("getPurchaseOrderConstants", Json::array());
  // The comparison includes the order. "draft" has a label of its own but is not among these
  // statuses.
  EXPECT_EQ(constants["PURCHASE_ORDER_STATUSES"], Json::array({"pending", "sent", "partially_received", "received"}));
  EXPECT_EQ(constants["selfPurchaseVendorName"], "Self / Walk-in Purchase");
}

TEST(ProcurementLines, EditorLines) {
  // The line carries the four fields that only immediate purchases use: selling price, cost
  // override, lot and expiry. Clearing must remove the keys themselves, since one left behind as
  // null would fail the whole-object comparison.
  Json lines = Json::array({{{"product_id", "p1"}, {"bulk_quantity", 1}, {"selling_price", 5}, {"cost_price_override", 2},
                             {"lot_number", "L"}, {"expiry_date", "2027-01-01"}, {"unit_cost", 3}}});
  EXPECT_EQ(pure("clearImmediateOnlyFields", Json::array({lines})),
            Json::array({{{"product_id", "p1"}, {"bulk_quantity", 1}, {"unit_cost", 3}}}));

  // The product's cost is per base unit and the line's is per pack, so 2.5 * 12 gives a unit cost
  // of 30. No bulk unit is named, so "Carton" is filled in.
  Json product{{"id", "p2"}, {"name", "syrup"}, {"units_per_bulk", 12}, {"cost_price", 2.5}};
  Json added = pure("addOrMergeLineItem", Json::array({lines, product}));
  EXPECT_FALSE(added["merged"]);
  // Stops the test here if the line was not added, because the next check reads the second entry.
  ASSERT_EQ(added["items"].size(), 2u);
  EXPECT_EQ(added["items"][1], (Json{{"product_id", "p2"}, {"product_name", "syrup"}, {"bulk_unit", "Carton"},
                                     {"bulk_quantity", 1}, {"units_per_bulk", 12}, {"unit_cost", 30}, {"subtotal", 30}}));
  // Feeding the result back with the same product must find its line by product id and raise the
  // quantity from 1 to 2 instead of adding a third line.
  Json twice = pure("addOrMergeLineItem", Json::array({added["items"], product}));
  EXPECT_TRUE(twice["merged"]);
  EXPECT_EQ(twice["items"].size(), 2u);
  EXPECT_EQ(twice["items"][1]["bulk_quantity"], 2);
  // A product with no cost and no pack size starts at a cost of 0 and a pack of 1, while the bulk
  // unit it does name is kept.
  Json neverBought = pure("addOrMergeLineItem", Json::array({Json::array(), {{"id", "p3"}, {"name", "x"}, {"bulk_unit", "Box"}}}));
  EXPECT_EQ(neverBought["items"][0]["unit_cost"], 0);
  EXPECT_EQ(neverBought["items"][0]["units_per_bulk"], 1);
  EXPECT_EQ(neverBought["items"][0]["bulk_unit"], "Box");
}

TEST(ProcurementLines, PriceAndCostChecks) {
  // p2 sells at 0, so a line for it has no usable price unless the line brings one. No product has
  // the id "gone".
  Json products = Json::array({{{"id", "p1"}, {"selling_price", 100}}, {{"id", "p2"}, {"selling_price", 0}}});
  Json lines = Json::array({
      {{"id", "l1"}, {"product_id", "p1"}, {"bulk_quantity", 1}, {"selling_price", "100"}},  // same price
      {{"id", "l2"}, {"product_id", "p1"}, {"bulk_quantity", 1}, {"selling_price", 120}},    // differs
      {{"id", "l3"}, {"product_id", "gone"}, {"bulk_quantity", 1}, {"selling_price", 1}},    // product missing
      {{"id", "l4"}, {"product_id", "p2"}, {"bulk_quantity", 2}, {"selling_price", ""}},     // not given
  });
  // Lines l2 and l3 count: 120 differs from 100, and a price for a missing product has nothing to
  // agree with. The text "100" equals the stored 100, and a blank price is no override.
  EXPECT_EQ(pure("countSellingPriceOverrides", Json::array({lines, products})), 2);
  // A blank price falls back to the product's own, which is 0 for l4. Line l3 is not listed,
  // because its own price of 1 is enough even without a product.
  Json zeroPrice = pure("getZeroSellingPriceLineItems", Json::array({lines, products}));
  ASSERT_EQ(zeroPrice.size(), 1u);
  EXPECT_EQ(zeroPrice[0]["id"], "l4");

  // The map gives a known price per line id, and only a line whose price departs from it is
  // marked. Here that is l3, which has a price but no entry; the blank price of l4 agrees with its
  // null.
  Json marked = pure("markRepricedLines", Json::array({lines, {{"l1", 100}, {"l2", 120}, {"l4", nullptr}}}));
  std::vector<bool> reprice;
  for (const Json& line : marked) reprice.push_back(line["reprice"].get<bool>());
  EXPECT_EQ(reprice, (std::vector<bool>{false, false, true, false}));

  // The first and third lines are found. An override of 0 beats the pack cost of 10, and a line
  // with quantity 0 is skipped although its cost is 0 too.
  Json costLines = Json::array({{{"bulk_quantity", 1}, {"unit_cost", 0}},
                                {{"bulk_quantity", 0}, {"unit_cost", 0}},
                                {{"bulk_quantity", 1}, {"unit_cost", 10}, {"cost_price_override", 0}},
                                {{"bulk_quantity", 1}, {"unit_cost", 10}}});
  EXPECT_EQ(pure("getZeroCostLineItems", Json::array({costLines})).size(), 2u);

  // Only p1 is reported: a line without a quantity still counts, but a quantity of 0, a blank cost
  // or a missing product id each rules a line out.
  Json receipt = Json::array({{{"product_id", "p1"}, {"cost_price", 4}},
                              {{"product_id", "p2"}, {"quantity", 0}, {"cost_price", 4}},
                              {{"product_id", "p3"}, {"quantity", 2}, {"cost_price", ""}},
                              {{"quantity", 2}, {"cost_price", 5}}});
  EXPECT_EQ(pure("costOverriddenLines", Json::array({receipt})), Json::array({{{"productId", "p1"}, {"cost", 4}}}));
}

TEST(ProcurementLines, ReceiveChecksMatchOrderLines) {
  // The pack size of 0 on i1's product falls back to the line's 12, which makes its base cost 120
  // / 12 = 10. Line i2 has neither a cost nor a current selling price, so it should turn up in
  // both checks.
  Json orderLines = Json::array({
      {{"id", "i1"}, {"product_id", "p1"}, {"unit_cost", 120}, {"units_per_bulk", 12}, {"product_units_per_bulk", 0},
       {"current_selling_price", 15}, {"product_name", "one"}},
      {{"id", "i2"}, {"product_id", "p2"}, {"unit_cost", 0}, {"units_per_bulk", 1}, {"current_selling_price", nullptr},
       {"product_name", "two"}},
  });
  // An order line is looked for by po_item_id, then by product id, and the receipt's product id
  // may also be an order line's id, as in the fifth row.
  Json receipt = Json::array({
      {{"po_item_id", "i1"}, {"product_id", "p1"}, {"quantity", 1}},                       // costed by its line
      {{"po_item_id", "zz"}, {"product_id", "p2"}, {"quantity", 1}},                       // matched by product
      {{"po_item_id", "i1"}, {"product_id", "p1"}, {"quantity", 1}, {"cost_price", 0}},    // typed 0
      {{"po_item_id", "i2"}, {"product_id", "p2"}, {"quantity", 0}},                       // nothing received
      {{"po_item_id", "no"}, {"product_id", "i1"}, {"quantity", 1}, {"selling_price", -1}},  // by line id
      {{"po_item_id", "no"}, {"product_id", "none"}, {"quantity", 1}},                     // no order line
  });
  Json zeroCost = pure("getReceiveZeroCostItems", Json::array({receipt, orderLines}));
  ASSERT_EQ(zeroCost.size(), 3u);
  // Results keep the receipt's order. The second row reaches i2 through its product, the third has
  // a typed 0 that overrides a good line cost, and the last has no order line, so it is reported
  // with a null item.
  EXPECT_EQ(zeroCost[0]["item"]["id"], "i2");
  EXPECT_EQ(zeroCost[1]["line"]["cost_price"], 0);
  EXPECT_TRUE(zeroCost[2]["item"].is_null());
  Json zeroPrice = pure("getReceiveZeroSellingPriceItems", Json::array({receipt, orderLines}));
  ASSERT_EQ(zeroPrice.size(), 3u);
  EXPECT_EQ(zeroPrice[0]["item"]["id"], "i2");
  // This is the fifth row, whose typed price of -1 counts as no price even though i1 currently
  // sells at 15. It passed the cost check because i1 supplies a cost of 10.
  EXPECT_EQ(zeroPrice[1]["item"]["id"], "i1");
  EXPECT_TRUE(zeroPrice[2]["item"].is_null());
}

TEST(ProcurementLines, WrongTypesAreRefusedWithASentence) {
  // The wrong type sits inside a line inside the list, so the check has to reach nested fields and
  // not only the arguments themselves.
  Json answer = core::Core::callPure("getOrderTotal", Json::array({Json::array({{{"bulk_quantity", Json::object()}}})}));
  EXPECT_EQ(answer["code"], "INVALID_ARGUMENT");
  // Only the operation's name is looked for, which leaves the rest of the sentence free to change.
  EXPECT_NE(answer["error"].get<std::string>().find("getOrderTotal"), std::string::npos);
  // A number in a list of names is refused, not turned into text.
  EXPECT_EQ(core::Core::callPure("formatProductNamesList", Json::array({Json::array({1})}))["code"], "INVALID_ARGUMENT");
}

}  // namespace
