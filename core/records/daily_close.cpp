/*
 * Computes a day's closing figures: takings by payment method and account, tax, cost of goods,
 * payouts, expected cash, top products and, on request, profit. getDailyCloseSummary loads the
 * rows and passes them to functions that mostly work on plain JSON without the database. Sales are
 * added to the payment buckets first and returns then taken off, and the difference in the cash
 * bucket gives the cash refunds. The breakdown builders turn the resulting figures into signed
 * lines whose sum is the total. Amounts that cannot be read count as 0, and nothing is rounded
 * here.
 */
#include "daily_close.h"

#include "../db/store_filter.h"
#include "../expenses/expenses.h"
#include "records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace core::records {

namespace {

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can give for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `row[key]`, or null when absent, read in place: a day's rows are thousands, and `value()`
// copies. Like `value()`, refuses a row that is not an object.
const Json& fieldOf(const Json& row, const char* key) {
  // Static, so the reference returned for an absent key stays valid. A found field is a reference
  // into `row` and lasts only as long as the row does.
  static const Json absent;
  // value() throws on anything but an object; the call is made for that throw alone and its result
  // is dropped.
  if (!row.is_object()) static_cast<void>(row.value(key, Json()));
  auto found = row.find(key);
  return found == row.end() ? absent : *found;
}

// A number, or text that is wholly a number; anything else is nothing.
std::optional<double> readNumber(const Json& value) {
  if (value.is_number()) {
    double number = value.get<double>();
    // Infinity and NaN are refused because one of them would spoil every sum it entered.
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be the end of the text:
    // "12.5" reads as 12.5, "12.5kg" as nothing.
    if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
  }
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  return std::nullopt;
}

// Unlike fieldOf, a row that is not an object gives 0 here and does not throw. A missing, null or
// unreadable field is 0 too.
double amountOf(const Json& row, const char* key) {
  if (!row.is_object()) return 0;
  auto found = row.find(key);
  return found == row.end() ? 0 : readNumber(*found).value_or(0);
}

// Any non-empty text is true, "0" included; null, arrays and objects are false.
bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return false;
}

// Gives ids one text form, so an id stored as 7 matches one stored as "7". Null and other kinds
// become empty text, which callers read as no value.
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number()) return value.dump();
  return "";
}

// A sale's details: stored as JSON text (or already an object); unreadable text is logged and
// counts as no details.
Json parseDetails(const Json& raw, const LogSink& log, const char* failure) {
  if (raw.is_object()) return raw;
  if (!raw.is_string() || raw.get_ref<const std::string&>().empty()) return Json();
  try {
    Json parsed = Json::parse(raw.get<std::string>());
    // Valid JSON that is not an object counts as no details and is not logged; only text that
    // fails to parse is.
    return parsed.is_object() ? parsed : Json();
  } catch (const std::exception&) {
    // The sink may be empty, and calling an empty std::function would throw.
    if (log) log(failure);
    return Json();
  }
}

// One part of a mixed payment. `method` is already lower case, and `accountId` is empty when the
// part names no account.
struct Split {
  std::string method;
  double amount;
  std::string accountId;
};

// The splits of a `mixed` sale; empty when the details hold none.
std::vector<Split> splitsOf(const Json& details) {
  std::vector<Split> splits;
  if (!details.is_object() || !details.contains("splits") || !details["splits"].is_array()) return splits;
  for (const Json& entry : details["splits"]) {
    if (!entry.is_object()) continue;
    // A part without a readable amount is kept with amount 0, so the list can be non-empty and
    // still add nothing.
    splits.push_back(Split{lower(textOf(entry.value("method", Json()))), amountOf(entry, "amount"),
                           textOf(entry.value("accountId", Json()))});
  }
  return splits;
}

// Running sums per payment method, with card and transfer also split by account. add() leaves
// `total` and `refunds` alone: the caller keeps those from the sale and refund amounts. Refunds
// arrive as negative amounts, so a bucket or an account can end below zero.
class Buckets {
 public:
  Buckets(const Json& accounts) {
    // Ids pass through textOf here and in the payment details, so number and text ids meet under
    // the same key.
    for (const Json& account : accounts) names_[textOf(account.value("id", Json()))] = account.value("name", Json());
  }

  // `method` is one of the four named buckets, else the amount goes to `other`.
  void add(const std::string& method, double amount, const std::string& accountId) {
    if (method == "cash") cash += amount;
    else if (method == "card") {
      card += amount;
      addToAccount(cardAccounts, "Uncategorized Card", accountId, amount);
    } else if (method == "transfer") {
      transfer += amount;
      addToAccount(transferAccounts, "Uncategorized Transfer", accountId, amount);
    } else if (method == "credit") credit += amount;
    else other += amount;
  }

  Json json() const {
    return Json{{"cash", cash},         {"card", card},       {"transfer", transfer},
                {"credit", credit},     {"other", other},     {"total", total},
                {"refunds", refunds},   {"cardAccounts", cardAccounts}, {"transferAccounts", transferAccounts}};
  }

  double cash = 0, card = 0, transfer = 0, credit = 0, other = 0, total = 0, refunds = 0;
  Json cardAccounts = Json::object();
  Json transferAccounts = Json::object();

 private:
  void addToAccount(Json& lines, const char* uncategorized, const std::string& accountId, double amount) {
    // Amounts without an account share one entry per method, under the key "uncategorized".
    std::string key = accountId.empty() ? "uncategorized" : accountId;
    if (!lines.contains(key)) {
      // The name is settled when the account first appears. An id that is not among the loaded
      // accounts, or whose name is not text, shows as "Unknown Account" and its money still
      // counts.
      Json name = accountId.empty() ? Json(uncategorized) : Json("Unknown Account");
      auto known = names_.find(key);
      if (!accountId.empty() && known != names_.end() && known->second.is_string()) name = known->second;
      lines[key] = Json{{"name", name}, {"total", 0.0}};
    }
    lines[key]["total"] = lines[key]["total"].get<double>() + amount;
  }

  std::map<std::string, Json> names_;
};

// A sale (or a refund, with a negative amount) paid by one method as a whole.
void addWhole(Buckets& buckets, const std::string& method, double amount, const Json& details) {
  std::string account = details.is_object() ? textOf(details.value("accountId", Json())) : "";
  // A whole payment by `mobile` is counted as a transfer, under its account if it has one.
  if (method == "mobile") buckets.add("transfer", amount, account);
  else buckets.add(method, amount, account);
}

double sumOf(const Json& rows, const std::function<double(const Json&)>& term) {
  double sum = 0;
  // Anything but an array sums to 0, so a missing list means no rows.
  if (rows.is_array())
    for (const Json& row : rows) sum += term(row);
  return sum;
}

// Each line must already hold a numeric `amount`, as get<double>() throws on anything else.
// Amounts are signed, so the total is a plain sum.
Json breakdown(Json lines) {
  double total = 0;
  for (const Json& line : lines) total += line["amount"].get<double>();
  return Json{{"lines", std::move(lines)}, {"total", total}};
}

// `href` is left out altogether when there is no link.
Json line(const char* label, double amount, const std::string& href = "") {
  Json entry{{"label", label}, {"amount", amount}};
  if (!href.empty()) entry["href"] = href;
  return entry;
}

std::string expensesLink(const Json& input) {
  std::string day = textOf(input.value("reportDate", Json()));
  // Both ends of the range are the same day, so the link opens on just that day's expenses.
  return "/expenses?from=" + day + "&to=" + day;
}

}  // namespace

// Works in two passes, sales and then returns, because the gross figures have to be taken between
// them. `total` ends as sales less refunds, while `grossSales` and `cashSales` are before refunds.
Json aggregatePaymentTotals(const Json& sales, const Json& returns, const Json& paymentAccounts, const LogSink& log) {
  Buckets buckets(paymentAccounts.is_array() ? paymentAccounts : Json::array());
  if (sales.is_array()) {
    for (const Json& sale : sales) {
      double amount = amountOf(sale, "total_amount");
      // The total comes from the sale itself and not from its splits, so it holds even when the
      // splits are missing or add up differently.
      buckets.total += amount;
      std::string method = lower(textOf(fieldOf(sale, "payment_method")));
      Json details = parseDetails(fieldOf(sale, "payment_details"), log, "Error parsing payment details");
      auto splits = splitsOf(details);
      // A mixed sale without splits goes through addWhole, where "mixed" matches no named bucket
      // and the amount lands in `other`.
      if (method == "mixed" && !splits.empty()) {
        for (const Split& split : splits) buckets.add(split.method, split.amount, split.accountId);
      } else {
        addWhole(buckets, method, amount, details);
      }
    }
  }
  // Must be read before the returns loop, which lowers both buckets. getDailyCloseSummary relies
  // on this `cashSales` to work out the cash refunds.
  double grossSales = buckets.total;
  double cashSales = buckets.cash;
  if (returns.is_array()) {
    for (const Json& refund : returns) {
      double amount = amountOf(refund, "total_refunded");
      buckets.total -= amount;
      buckets.refunds += amount;
      std::string method = lower(textOf(fieldOf(refund, "payment_method")));
      Json details = parseDetails(fieldOf(refund, "payment_details"), log, "Error parsing payment details on return");
      if (method != "mixed") {
        // The refund uses the same routing as a sale with the sign turned, so it comes off the
        // bucket and account its own method names.
        addWhole(buckets, method, -amount, details);
        continue;
      }
      std::vector<Split> paid;
      double paidTotal = 0;
      for (const Split& split : splitsOf(details))
        if (split.amount > 0) {
          paid.push_back(split);
          paidTotal += split.amount;
        }
      if (paid.empty()) {
        // With no usable split the refund comes off `other`, the bucket a mixed sale without
        // splits was added to.
        buckets.other -= amount;
        continue;
      }
      // The refund is spread in proportion to the splits: 30 refunded against cash 60 and card 40
      // takes 18 off cash and 12 off card. The shares add up to the refund even when the splits do
      // not.
      for (const Split& split : paid) buckets.add(split.method, -amount * split.amount / paidTotal, split.accountId);
    }
  }
  Json totals = buckets.json();
  totals["grossSales"] = grossSales;
  totals["cashSales"] = cashSales;
  return totals;
}

// Takes back the refunded share of each sale's tax. A sale of 110 with 10 tax, refunded by 55,
// gives back 55 * 10 / 110 = 5.
double dayTax(const Json& sales, const Json& returns) {
  // Holds pointers into `sales` to avoid copying the rows; they are valid because `sales` is not
  // changed while the map is in use.
  std::map<std::string, const Json*> byId;
  if (sales.is_array())
    for (const Json& sale : sales) byId[textOf(fieldOf(sale, "id"))] = &sale;
  double tax = sumOf(sales, [](const Json& sale) { return amountOf(sale, "tax_amount"); });
  return tax - sumOf(returns, [&](const Json& refund) {
           auto found = byId.find(textOf(fieldOf(refund, "sale_id")));
           if (found == byId.end()) return 0.0;  // a sale of an earlier day: its tax was counted that day
           double total = amountOf(*found->second, "total_amount");
           // A sale with a total of 0 has no share to work out, and dividing by it would give
           // infinity or NaN.
           if (total == 0) return 0.0;
           return amountOf(refund, "total_refunded") * amountOf(*found->second, "tax_amount") / total;
         });
}

// Goods sold at cost, less goods returned at cost: 3 sold at 4 and 1 returned at 4 gives 8.
// Returned rows carry their cost under another key, `med_cost_price`.
double dayCostOfGoods(const Json& items, const Json& returnItems) {
  return sumOf(items, [](const Json& item) { return amountOf(item, "cost_price") * amountOf(item, "quantity"); }) -
         sumOf(returnItems, [](const Json& item) { return amountOf(item, "med_cost_price") * amountOf(item, "quantity"); });
}

double dayResellerPayouts(const Json& sales) {
  return sumOf(sales, [](const Json& sale) {
    // Both marks are needed: a commission that is not redeemed has not been paid out and counts as
    // 0.
    if (!truthy(fieldOf(sale, "is_reseller_sale")) || !truthy(fieldOf(sale, "reseller_commission_redeemed")))
      return 0.0;
    // 50 redeemed with 20 owed back counts as 30. The floor of 0 stops one sale's debt from
    // lowering the payouts of the others.
    return std::max(0.0, amountOf(sale, "reseller_commission_redeemed_amount") - amountOf(sale, "reseller_commission_owed_back"));
  });
}

double daySpotSourcingPayouts(const Json& sales) {
  return sumOf(sales, [](const Json& sale) {
    const Json& raw = fieldOf(sale, "payment_details");
    // Text that neither names the key nor escapes a character cannot hold it: no need to parse.
    if (raw.is_string()) {
      const std::string& text = raw.get_ref<const std::string&>();
      if (text.find("spot_sourcing") == std::string::npos && text.find('\\') == std::string::npos) return 0.0;
    }
    // No sink is passed: in the summary, aggregatePaymentTotals has already logged unreadable
    // details of the same sales.
    Json details = parseDetails(raw, nullptr, "");
    if (!details.is_object() || !details.contains("spot_sourcing") || !details["spot_sourcing"].is_array()) return 0.0;
    double paid = 0;
    for (const Json& entry : details["spot_sourcing"]) {
      if (!entry.is_object()) continue;
      std::string source = textOf(entry.value("payment_source", Json()));
      // Only purchases paid from the drawer lower its cash, so those from another source are
      // skipped.
      if (source != "cash_drawer" && source != "till_drawer") continue;
      double cost = readNumber(entry.value("unit_cost", Json())).value_or(0);
      // A missing quantity means one unit, while a missing cost adds nothing: cost 8 without a
      // quantity counts as 8.
      double quantity = readNumber(entry.value("quantity", Json())).value_or(1);
      paid += cost * quantity;
    }
    return paid;
  });
}

// Groups the items by product, ranks the products by quantity sold and keeps at most five. Returns
// are not taken off.
Json dayTopProducts(const Json& items) {
  struct Product {
    Json name;
    double quantity = 0.0;
    double revenue = 0.0;
  };
  std::vector<Product> products;
  std::map<std::string, std::size_t> at;
  if (items.is_array()) {
    for (const Json& item : items) {
      // try_emplace stores the next free index only for a product not seen before; otherwise it
      // gives back the index stored earlier.
      auto [found, added] = at.try_emplace(textOf(fieldOf(item, "product_id")), products.size());
      if (added) {
        Json name = fieldOf(item, "product_name");
        // The name comes from the product's first item; later items add only their figures.
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) name = "Unknown";
        products.push_back(Product{std::move(name)});
      }
      // Taken after the push_back, which may move the vector's elements and would leave an earlier
      // reference dangling.
      Product& product = products[found->second];
      product.quantity += amountOf(item, "quantity");
      product.revenue += amountOf(item, "total_price");
    }
  }
  // The sort is stable, so products with equal quantities keep the order in which they first
  // appeared.
  std::stable_sort(products.begin(), products.end(),
                   [](const Product& a, const Product& b) { return a.quantity > b.quantity; });
  Json top = Json::array();
  for (std::size_t i = 0; i < products.size() && i < 5; ++i)
    top.push_back(Json{{"name", products[i].name}, {"quantity", products[i].quantity}, {"revenue", products[i].revenue}});
  return top;
}

// Costs go in as negative lines so that breakdown() can simply add them: sales 1000, refunds 100,
// tax 50 and goods 600 give 250.
Json buildProfitBreakdown(const Json& input) {
  Json lines = Json::array({line("Sales", amountOf(input, "grossSales")), line("Refunds", -amountOf(input, "refunds")),
                            line("VAT / tax collected (not yours to keep)", -amountOf(input, "tax")),
                            line("Cost of goods sold, minus returned stock", -amountOf(input, "costOfGoods"))});
  double payouts = amountOf(input, "resellerPayouts");
  // The payout line is added only when there is something to show; leaving out a 0 does not change
  // the total.
  if (payouts != 0) lines.push_back(line("Reseller commission paid out", -payouts));
  return breakdown(std::move(lines));
}

// Cash the drawer should have gained from the day: 500 taken, 50 refunded and 30 of expenses give
// 420. No opening float is included.
Json buildNetCashBreakdown(const Json& input) {
  Json lines = Json::array({line("Cash taken in sales", amountOf(input, "cashSales")),
                            line("Cash refunded on returns", -amountOf(input, "cashRefunds")),
                            line("Cash expenses paid out", -amountOf(input, "cashExpenses"), expensesLink(input))});
  double spot = amountOf(input, "spotSourcingPayouts");
  if (spot > 0) lines.push_back(line("Spot-sourced stock purchased", -spot));
  return breakdown(std::move(lines));
}

// Repeats the profit lines, adds the day's expenses and sums again, so the total follows from the
// lines shown and not from the earlier total.
Json buildProfitAfterExpensesBreakdown(const Json& input) {
  Json lines = Json::array();
  const Json profit = input.is_object() ? input.value("profitBreakdown", Json()) : Json();
  if (profit.is_object() && profit.contains("lines") && profit["lines"].is_array())
    for (const Json& entry : profit["lines"])
      if (entry.is_object()) {
        Json copy = entry;
        // Forced to a number because breakdown() throws on a line whose amount is missing or not
        // numeric.
        copy["amount"] = amountOf(entry, "amount");
        lines.push_back(copy);
      }
  lines.push_back(line("Expenses for this day", -amountOf(input, "dayExpenses"), expensesLink(input)));
  return breakdown(std::move(lines));
}

// The steps build on each other: the payment totals supply the sales, cash and refund figures used
// by the cash breakdown and, when asked for, by the profit breakdown.
Json getDailyCloseSummary(CallContext& context, const std::string& day, bool showProfit) {
  Json data = getDailyCloseFigures(context, day);
  Json accountValues = Json::array();
  std::string accountSql = "SELECT a.id, a.name FROM payment_accounts a WHERE a._deleted = 0";
  // Given the alias `a` used in the query, with the SQL and its bound values passed together so
  // that placeholders and values stay in step.
  db::limitToActiveStore(context, "a", accountSql, accountValues);
  Json accounts = context.db().query(accountSql, accountValues);

  // Captures the context by reference, so the sink must not outlive this call.
  LogSink log = [&context](const std::string& line) { context.log("error", line); };
  Json totals = aggregatePaymentTotals(data["salesToday"], data["returnsToday"], accounts, log);
  double grossSales = totals["grossSales"].get<double>();
  double cashSales = totals["cashSales"].get<double>();
  // Moved out of the totals because the summary carries them at its own top level.
  totals.erase("grossSales");
  totals.erase("cashSales");
  // Cash before returns less cash after them: 500 - 450 = 50. This includes the cash shares of
  // refunds on mixed sales.
  double cashRefunds = cashSales - totals["cash"].get<double>();
  double tax = dayTax(data["salesToday"], data["returnsToday"]);
  double costOfGoods = dayCostOfGoods(data["itemsToday"], data["returnItemsToday"]);
  double resellerPayouts = dayResellerPayouts(data["salesToday"]);
  double spotSourcingPayouts = daySpotSourcingPayouts(data["salesToday"]);
  double cashExpenses = expenses::getCashExpensesForDate(context, day);
  Json netCash = buildNetCashBreakdown(Json{{"cashSales", cashSales},
                                            {"cashRefunds", cashRefunds},
                                            {"cashExpenses", cashExpenses},
                                            {"spotSourcingPayouts", spotSourcingPayouts},
                                            {"reportDate", day}});
  double refunds = totals["refunds"].get<double>();
  Json summary{{"aggregatedTotals", totals},
               {"grossSales", grossSales},
               {"cashSales", cashSales},
               {"cashRefunds", cashRefunds},
               {"tax", tax},
               {"costOfGoods", costOfGoods},
               {"resellerPayouts", resellerPayouts},
               {"spotSourcingPayouts", spotSourcingPayouts},
               {"cashExpenses", cashExpenses},
               {"netCashExpected", netCash["total"]},
               {"netCashBreakdown", netCash},
               {"topProducts", dayTopProducts(data["itemsToday"])}};
  // Without showProfit the summary ends here, with no profit keys and without reading the day's
  // attributable expenses.
  if (!showProfit) return summary;
  // A separate figure from `cashExpenses`: that one lowers the expected cash, this one lowers the
  // profit.
  double dayExpenses = expenses::getExpensesAttributableToDate(context, day);
  Json profit = buildProfitBreakdown(Json{{"grossSales", grossSales},
                                          {"refunds", refunds},
                                          {"tax", tax},
                                          {"costOfGoods", costOfGoods},
                                          {"resellerPayouts", resellerPayouts}});
  Json afterExpenses =
      buildProfitAfterExpensesBreakdown(Json{{"profitBreakdown", profit}, {"dayExpenses", dayExpenses}, {"reportDate", day}});
  summary["dayExpenses"] = dayExpenses;
  summary["totalProfit"] = profit["total"];
  summary["profitAfterExpenses"] = afterExpenses["total"];
  summary["profitBreakdown"] = profit;
  summary["profitAfterExpensesBreakdown"] = afterExpenses;
  return summary;
}

}  // namespace core::records
