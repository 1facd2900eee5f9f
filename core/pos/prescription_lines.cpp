/*
 * Turns prescription items into cart lines. Each item is paired with the first product of the same
 * name and strength; items without a match are left out, and items that reach the same product
 * share one line.
 */
#include "prescription_lines.h"

#include "../checkout/cart.h"
#include "../money/money.h"

#include <map>
#include <optional>
#include <string>

namespace core::pos {

namespace {

std::optional<std::string> textOf(const Json& object, const char* key) {
  const Json* value = checkout::given(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The comparison is exact, including case. An item without a name matches nothing, while a missing
// strength equals an empty one.
bool sameProduct(const Json& item, const Json& product) {
  auto itemName = textOf(item, "product_name");
  return itemName && itemName == textOf(product, "name") &&
         textOf(item, "strength").value_or("") == textOf(product, "strength").value_or("");
}

const Json* firstMatch(const Json& item, const Json& products) {
  for (const Json& product : products)
    if (product.is_object() && sameProduct(item, product)) return &product;
  return nullptr;
}

}  // namespace

Json matchPrescriptionItems(const Json& items, const Json& products) {
  Json lines = Json::array();
  // Keyed by the product's address, which holds because `products` is not changed here.
  std::map<const Json*, std::size_t> lineOfProduct;
  for (const Json& item : items) {
    const Json* product = firstMatch(item, products);
    if (!product) continue;
    double given = checkout::numberOr(item, "quantity", 0);
    double quantity = given > 0 ? given : 1;
    if (auto found = lineOfProduct.find(product); found != lineOfProduct.end()) {
      Json& line = lines[found->second];
      // Quantities of 2 and none at a unit price of 5 make one line of 3 with subtotal 15.
      double total = checkout::numberOr(line, "quantity", 0) + quantity;
      line["quantity"] = total;
      line["subtotal"] = money::roundMoney(checkout::numberOr(line, "unit_price", 0) * total);
      continue;
    }
    checkout::SpotConfig plain;  // not spot-sourced: only the quantity is given
    plain.quantity = quantity;
    // Taken before the push, the size is the new line's index.
    lineOfProduct[product] = lines.size();
    lines.push_back(checkout::buildNewCartItem(*product, plain));
  }
  return lines;
}

}  // namespace core::pos
