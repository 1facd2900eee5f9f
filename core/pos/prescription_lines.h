#pragma once
// A prescription turned into till lines: each medication found in the point-of-sale product
// list by its name and strength becomes a product line, as the cart itself would build it.
#include "../util/json.h"

namespace core::pos {

// `items` are prescription_items rows, `products` the point-of-sale list. An item matches a
// product with the same name (`product_name`) and strength, a strength left off or empty
// matching only another one left off or empty. One item gives at most one line, from the
// first matching product in list order, with the item's quantity (missing or not above 0
// reads as 1) at the product's price. Items that land on the same product add up on one
// line, since the cart holds a product once. Lines follow the items' order.
Json matchPrescriptionItems(const Json& items, const Json& products);

}  // namespace core::pos
