/*
 * Takes back sold items and services, refunds them and undoes what the sale did to stock, credit,
 * points, commission and prescription. planReturn does the checking and arithmetic for both
 * previewReturn and processReturn, so a preview and the real return follow the same rules.
 * processReturn then writes the return row first, because its id ties together the later rows,
 * followed by lines and stock, services, the sale, the prescription and the customer. Limits are
 * worked out from what earlier returns stored, so the links from those rows to the return must be
 * kept.
 */
#include "returns.h"

#include "../../checkout/cart.h"
#include "../../customers/customers.h"
#include "../../db/writes.h"
#include "../../money/money.h"
#include "../../prescriptions/prescriptions.h"
#include "../../records/records.h"
#include "../../stock/access.h"
#include "../../stock/ledger.h"
#include "../../util/errors.h"
#include "../../util/js_json.h"
#include "../signed_in.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace core::returns {

using checkout::numberOr;
using money::roundMoney;

namespace {

// Reads a column as text: an absent value gives an empty string, and a non-string is written as
// JSON, so the number 5 becomes "5". Ids compared as map keys go through here on both sides.
std::string textOf(const Json& row, const char* key) {
  const Json* value = checkout::given(row, key);
  if (!value) return "";
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// Treats an empty text as not given, so that later fallbacks apply to it.
std::optional<std::string> presentText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// A whole number of at least `least`.
int64_t wholeAtLeast(const ArgumentValue& value, int64_t least) {
  // NaN fails the floor comparison and is refused too. The upper bound keeps the cast within
  // int64_t and leaves ample room for adding up repeated requests.
  double number = value.number();
  if (std::floor(number) != number || number < static_cast<double>(least) || number > 1e12)
    value.refuse(least == 0 ? "a whole number of at least 0" : "a whole number of at least 1");
  return static_cast<int64_t>(number);
}

// Marked noreturn so that callers can use the looked-up value right after the check.
[[noreturn]] void refuseReturn(const std::string& code, const std::string& sentence) { throw DomainError(code, sentence); }

// Builds one stock ledger row. The quantity keeps its sign while the total cost does not: writing
// off 2 units at 3.50 gives quantity -2 and total cost 7.
Json movement(const Disposition& d, const Json& batchId, const char* type, double quantity, double unitCost,
              const std::string& reason, const std::string& now) {
  return Json{{"product_id", d.productId},
              {"stock_batch_id", batchId},
              {"movement_type", type},
              {"quantity", quantity},
              {"unit_cost", unitCost},
              {"total_cost", roundMoney(unitCost * std::fabs(quantity))},
              {"reference_id", d.returnId},
              {"reference_type", RETURN_REFERENCE_TYPE},
              {"reason", reason},
              {"performed_by", d.performedBy ? Json(*d.performedBy) : Json()},
              {"movement_date", now}};
}

using ProcessedUnits = std::map<std::string, double>;  // by batch id

// Units of the sale that other returns already put back (or wrote off against a batch), per
// product and batch; batchless movements count against none. Read by the sale's returns, so
// the cost follows the sale, not the product's whole history.
std::map<std::string, ProcessedUnits> alreadyProcessedBySale(CallContext& context, const std::string& saleId,
                                                             const std::string& returnId) {
  // The given return is excluded by id, since its own row may already be stored when this runs.
  // Write-offs are recognised by the start of their reason text, so changing that wording changes
  // what is counted.
  Json rows = context.db().query(
      "SELECT m.product_id AS product, m.stock_batch_id AS batch, sum(abs(m.quantity)) AS units FROM stock_movements m "
      "WHERE m._deleted = 0 AND m.reference_type = ? AND m.stock_batch_id IS NOT NULL "
      "AND m.reference_id IN (SELECT r.id FROM returns r WHERE r.sale_id = ? AND r.id <> ?) "
      "AND (m.movement_type = 'return' OR (m.movement_type = 'adjustment' AND m.reason LIKE 'Damage%')) "
      "GROUP BY m.product_id, m.stock_batch_id",
      Json::array({RETURN_REFERENCE_TYPE, saleId, returnId}));
  std::map<std::string, ProcessedUnits> processed;
  for (const Json& row : rows) processed[textOf(row, "product")][textOf(row, "batch")] = numberOr(row, "units", 0);
  return processed;
}

// The batches the line was taken from, first taken first, with each batch's cost. A sale
// writes them all with one timestamp, so the order they were stored in is the only one that
// keeps first expiry first.
Json lineBatches(CallContext& context, const std::string& saleItemId) {
  // The left join keeps a line's batch even when the stock batch row is gone. Replacing the space
  // by T lets timestamps in the two notations sort together.
  return context.db().query(
      "SELECT sib.stock_batch_id, sib.quantity, b.cost_price AS batch_cost_price FROM sale_item_batches sib "
      "LEFT JOIN stock_batches b ON b.id = sib.stock_batch_id WHERE sib.sale_item_id = ? AND sib._deleted = 0 "
      "ORDER BY replace(sib.created_at, ' ', 'T'), sib.rowid",
      Json::array({saleItemId}));
}

// `processed` holds what earlier returns of the sale put back of this product, per batch.
void dispose(CallContext& context, const Disposition& d, ProcessedUnits processed) {
  const double q = d.returnQuantity;
  // Written as a negated comparison so that NaN stops here as well.
  if (!(q > 0)) return;
  // Discards are part of the returned units, not extra: returning 5 with 7 discarded means 5
  // discards and no sound unit.
  double discards = std::clamp(d.discardQuantity, 0.0, q);
  double sound = q - discards;
  std::string discardReason = RETURN_DISCARD_REASON;
  if (d.discardReason) discardReason += ": " + *d.discardReason;
  const std::string now = context.nowIso();

  for (const Json& row : lineBatches(context, d.saleItemId)) {
    if (!(sound > 0 || discards > 0)) break;
    std::string batchId = textOf(row, "stock_batch_id");
    // Only units this line took from the batch, less those already processed, can go back to it: 3
    // sold and 2 returned earlier leave room for 1.
    double capacity = numberOr(row, "quantity", 0) - processed[batchId];
    if (!(capacity > 0)) continue;
    double batchCost = numberOr(row, "batch_cost_price", 0);
    // A batch without a positive cost falls back to the line's cost.
    double unitCost = batchCost > 0 ? batchCost : d.costPrice;
    // Suppose 3 units came from batch A and 2 from batch B, and 4 return with 1 discarded. A takes
    // 3 sound units and is full; B takes no sound unit but prices the 1 discard.
    double back = std::min(capacity, sound);
    if (back > 0) {
      db::insert(context, "stock_movements",
                 movement(d, batchId, "return", back, unitCost, RETURN_MOVEMENT_REASON, now));
      sound -= back;
      capacity -= back;
    }
    double off = std::min(capacity, discards);
    if (off > 0) {
      // The batch lends its cost to the write-off but is not named in the row: the units never
      // re-entered it, so its stock must not fall.
      db::insert(context, "stock_movements", movement(d, nullptr, "adjustment", -off, unitCost, discardReason, now));
      discards -= off;
    }
  }
  // Sound units the recorded batches could not take, for instance when the line has no batch rows,
  // go to the batch named on the line or else to a target batch for the product.
  if (sound > 0) {
    Json batchId;
    if (d.legacyStockBatchId) batchId = *d.legacyStockBatchId;
    else batchId = stock::getOrCreateTargetBatchForProduct(context, d.productId, d.costPrice, RETURN_BATCH_PREFIX)["id"];
    db::insert(context, "stock_movements",
               movement(d, batchId, "return", sound, d.costPrice, RETURN_MOVEMENT_REASON, now));
  }
  if (discards > 0)
    db::insert(context, "stock_movements", movement(d, nullptr, "adjustment", -discards, d.costPrice, discardReason, now));
}

}  // namespace

Disposition Disposition::from(const ArgumentValue& record) {
  record.object();
  Disposition d;
  d.saleItemId = record.field("saleItemId").id();
  d.productId = record.field("productId").id();
  d.costPrice = record.field("costPrice").optionalNumber().value_or(0);
  // An empty batch id becomes unset, so dispose picks a target batch instead of writing an empty
  // reference.
  d.legacyStockBatchId = presentText(record.field("legacyStockBatchId").optionalId());
  d.returnQuantity = record.field("returnQuantity").number();
  d.discardQuantity = record.field("discardQuantity").optionalNumber().value_or(0);
  d.discardReason = presentText(record.field("discardReason").optionalText());
  d.returnId = record.field("returnId").id();
  d.saleId = record.field("saleId").id();
  d.performedBy = presentText(record.field("performedBy").optionalId());
  return d;
}

// A quantity of zero or less ends quietly, before the history is queried. Otherwise the earlier
// returns of the sale are looked up and only this product's share is handed to dispose.
void recordReturnDisposition(CallContext& context, const Disposition& d) {
  if (!(d.returnQuantity > 0)) return;
  dispose(context, d, alreadyProcessedBySale(context, d.saleId, d.returnId)[d.productId]);
}

// The disposition is taken by value, so clearing the discards does not touch the caller's copy;
// all returned units then count as sound.
void restoreReturnedStock(CallContext& context, Disposition disposition) {
  disposition.discardQuantity = 0;
  recordReturnDisposition(context, disposition);
}

ReturnRequest ReturnRequest::from(const ArgumentValue& value) {
  value.object();
  ReturnRequest request;
  for (const auto& entry : value.field("items").optionalItems()) {
    entry.object();
    ReturnedLine line;
    line.saleItemId = entry.field("saleItemId").id();
    line.returnQuantity = wholeAtLeast(entry.field("returnQuantity"), 1);
    // A missing discard quantity means none, but a given one must be a whole number. It may exceed
    // the returned quantity here, as planReturn caps it later.
    line.discardQuantity = entry.field("discardQuantity").isMissing() ? 0 : wholeAtLeast(entry.field("discardQuantity"), 0);
    line.discardReason = presentText(entry.field("discardReason").optionalText());
    request.items.push_back(std::move(line));
  }
  for (const auto& entry : value.field("services").optionalItems()) {
    entry.object();
    ReturnedService service;
    service.saleServiceId = entry.field("saleServiceId").id();
    service.quantity = wholeAtLeast(entry.field("quantity"), 1);
    service.reason = presentText(entry.field("reason").optionalText());
    request.services.push_back(std::move(service));
  }
  request.reason = value.field("reason").optionalText().value_or("");
  return request;
}

namespace {

// One sale line with what is asked of it. Once planned, quantity is at most remaining and discards
// lie between 0 and quantity.
struct PlannedLine {
  Json row;  // the live sale line with `product_name`
  double remaining = 0;  // before this return
  int64_t quantity = 0;
  int64_t discards = 0;
  std::optional<std::string> discardReason;
};

struct PlannedService {
  Json row;
  double remaining = 0;
  int64_t quantity = 0;
  std::optional<std::string> reason;
};

// The checked outcome of a request, computed before anything is written. The sale is the row as it
// stood before the return, and later steps rely on those old values.
struct Plan {
  sales::SignedInUser user;
  Json sale;
  std::vector<PlannedLine> lines;  // every live line of the sale, in line order
  std::vector<PlannedService> services;  // the asked-for services
  double refund = 0;
  double linesValue = 0;  // Σ unit price × returned units, services left out
  bool fullyReturned = false;
  // Left unset when the sale's reseller columns are to stay as they are.
  std::optional<Json> resellerChanges;
  double commissionOwedBack = 0;
};

// Falls back to the id so a refusal still names something when the name is empty.
std::string lineName(const Json& row, const char* nameKey, const char* idKey) {
  std::string name = textOf(row, nameKey);
  return name.empty() ? textOf(row, idKey) : name;
}

std::string unitsText(double units) { return jsNumber(units) + (units == 1 ? " unit" : " units"); }

// A sale of this till's store that is still live.
Json liveSale(CallContext& context, const std::string& saleId) {
  Json rows = context.db().query("SELECT * FROM sales WHERE id = ? AND _deleted = 0", Json::array({saleId}));
  // The store test is skipped when no store is active or the sale carries no store id.
  const auto& store = context.session().active_store_id;
  if (rows.empty() || (store && rows[0]["store_id"].is_string() && rows[0]["store_id"].get<std::string>() != *store))
    refuseReturn("NOT_FOUND", "Could not find that sale.");
  return rows[0];
}

// Markup and commission over the units that stay sold; none when a line has no list price.
void planResellerFigures(Plan& plan) {
  const Json& sale = plan.sale;
  if (numberOr(sale, "is_reseller_sale", 0) != 1) return;
  Json kept = Json::array();
  for (const PlannedLine& line : plan.lines) {
    // Leaves before anything is set, so one line without a list price keeps the stored reseller
    // figures of the whole sale.
    if (!checkout::given(line.row, "list_price")) return;
    kept.push_back(Json{{"unit_price", numberOr(line.row, "unit_price", 0)},
                        {"original_unit_price", numberOr(line.row, "list_price", 0)},
                        {"quantity", line.remaining - static_cast<double>(line.quantity)}});
  }
  std::optional<std::string> markupType;
  if (sale["markup_type"].is_string()) markupType = sale["markup_type"].get<std::string>();
  auto amounts = checkout::computeResellerAmounts(kept, true, markupType,
                                                  numberOr(sale, "reseller_commission_percentage", 0));
  bool redeemed = numberOr(sale, "reseller_commission_redeemed", 0) == 1;
  bool storeClaim = textOf(sale, "reseller_commission_claim_type") == "store_claim";
  Json changes{{"reseller_markup_amount", amounts.resellerMarkup}};
  // A commission already paid out keeps its redeemed amount and the excess is recorded as owed
  // back: 50 paid against a new commission of 30 gives 20. An unpaid commission is simply lowered,
  // and for a store claim only the markup changes.
  if (redeemed && !storeClaim) {
    plan.commissionOwedBack =
        roundMoney(std::max(0.0, numberOr(sale, "reseller_commission_redeemed_amount", 0) - amounts.resellerCommissionAmount));
    changes["reseller_commission_owed_back"] = plan.commissionOwedBack;
  } else if (!storeClaim) {
    changes["reseller_commission_amount"] = amounts.resellerCommissionAmount;
  }
  plan.resellerChanges = std::move(changes);
}

// Checks the user, permission, sale and selection before reading the details. It then merges the
// asked quantities into the sale's lines, tests them against what is left, and derives the refund
// and the reseller figures. The refusals are thrown from here, which is why processReturn calls it
// before its first write.
Plan planReturn(CallContext& context, const std::string& saleId, const ReturnRequest& request) {
  Plan plan;
  plan.user = sales::requireSignedInUser(context, "Cannot process a return without a signed-in user");
  sales::requirePermission(plan.user, "void_refund_sales", "You do not have permission to process returns.");
  plan.sale = liveSale(context, saleId);
  if (request.items.empty() && request.services.empty())
    refuseReturn("RETURN_NOTHING_SELECTED", "Please select at least one item or service to return");

  // Live lines in line order; the units returned so far are dealt over the lines of their
  // product exactly as the sales records show them.
  Json details = records::getTransactionDetails(context, saleId);
  const Json& lines = details["items"];
  std::map<std::string, std::size_t> lineAt;
  for (const Json& row : lines) {
    // Maps a line id to its position in plan.lines; an index stays valid while the vector grows,
    // where a pointer would not.
    lineAt[textOf(row, "id")] = plan.lines.size();
    PlannedLine line;
    line.row = row;
    // Never negative, even if more units are recorded as returned than the line holds.
    line.remaining = std::max(0.0, numberOr(row, "quantity", 0) - numberOr(row, "returned_quantity", 0));
    plan.lines.push_back(std::move(line));
  }
  // The same line asked for twice counts once with both quantities.
  for (const ReturnedLine& asked : request.items) {
    auto found = lineAt.find(asked.saleItemId);
    if (found == lineAt.end())
      refuseReturn("RETURN_LINE_NOT_IN_SALE", "One of the items to return is not part of this sale.");
    PlannedLine& line = plan.lines[found->second];
    line.quantity += asked.returnQuantity;
    line.discards += asked.discardQuantity;
    // With repeated entries, the first reason given is kept.
    if (!line.discardReason) line.discardReason = asked.discardReason;
  }
  // Tested after merging, so two requests of 2 against 3 remaining units are refused although each
  // alone would fit.
  for (const PlannedLine& line : plan.lines)
    if (static_cast<double>(line.quantity) > line.remaining)
      refuseReturn("RETURN_EXCEEDS_REMAINING", "Only " + unitsText(line.remaining) + " of " +
                                                   lineName(line.row, "product_name", "product_id") +
                                                   " can still be returned from this sale.");

  const Json& services = details["services"];
  std::map<std::string, std::size_t> serviceAt;
  std::vector<PlannedService> allServices;
  for (const Json& row : services) {
    serviceAt[textOf(row, "id")] = allServices.size();
    allServices.push_back(PlannedService{
        row, std::max(0.0, numberOr(row, "quantity", 0) - numberOr(row, "returned_quantity", 0)), 0, std::nullopt});
  }
  std::vector<std::size_t> askedServices;
  for (const ReturnedService& asked : request.services) {
    auto found = serviceAt.find(asked.saleServiceId);
    if (found == serviceAt.end())
      refuseReturn("RETURN_LINE_NOT_IN_SALE", "One of the services to return is not part of this sale.");
    PlannedService& service = allServices[found->second];
    // Quantities are at least 1, so zero here means the service has not been asked for yet. It is
    // listed once, in the order of first request.
    if (service.quantity == 0) askedServices.push_back(found->second);
    service.quantity += asked.quantity;
    if (!service.reason) service.reason = asked.reason;
  }
  for (const PlannedService& service : allServices)
    if (static_cast<double>(service.quantity) > service.remaining)
      refuseReturn("RETURN_EXCEEDS_REMAINING", "Only " + unitsText(service.remaining) + " of " +
                                                   lineName(service.row, "service_name", "id") +
                                                   " can still be returned from this sale.");

  // Starts as true and is cleared by any item or service with units left over. Lines that earlier
  // returns used up do not count against it, so the last of several partial returns also makes the
  // sale fully returned.
  plan.fullyReturned = true;
  for (PlannedLine& line : plan.lines) {
    // Done after merging, because the cap must hold for the summed quantities.
    line.discards = std::clamp<int64_t>(line.discards, 0, line.quantity);
    plan.linesValue += numberOr(line.row, "unit_price", 0) * static_cast<double>(line.quantity);
    if (line.remaining > 0 && static_cast<double>(line.quantity) != line.remaining) plan.fullyReturned = false;
  }
  double itemsSubtotal = plan.linesValue;
  for (const PlannedService& service : allServices) {
    itemsSubtotal += numberOr(service.row, "unit_price", 0) * static_cast<double>(service.quantity);
    if (service.remaining - static_cast<double>(service.quantity) > 0) plan.fullyReturned = false;
  }
  // Copied only now, once the merged quantities are final.
  for (std::size_t at : askedServices) plan.services.push_back(allServices[at]);

  const Json& sale = plan.sale;
  // The total discount is preferred when the sale has one; otherwise the discount amount is used.
  double discount = checkout::given(sale, "discount_total") ? numberOr(sale, "discount_total", 0)
                                                            : numberOr(sale, "discount_amount", 0);
  double refund = money::calculateProportionalRefund(
      {itemsSubtotal, numberOr(sale, "subtotal", 0), numberOr(sale, "tax_amount", 0), discount});
  // Rounded shares of several partial returns must never add up to more than was paid.
  const Json& refunded = details["returnsData"];
  double alreadyRefunded = refunded.empty() ? 0 : numberOr(refunded[0], "total_refunded", 0);
  // With 100 paid and 66.67 refunded, 33.33 is left, so a computed share of 33.34 is cut to 33.33.
  double left = std::max(0.0, roundMoney(numberOr(sale, "total_amount", 0) - alreadyRefunded));
  plan.refund = std::min(refund, left);

  // Runs last because it needs the final returned quantity of each line.
  planResellerFigures(plan);
  return plan;
}

bool isRefillSale(const Json& sale) {
  // Parsing without exceptions turns empty or broken text into a discarded value, which is not an
  // object and so counts as no refill.
  Json details = Json::parse(textOf(sale, "payment_details"), nullptr, false);
  if (!details.is_object() || !details.contains("is_refill")) return false;
  const Json& flag = details["is_refill"];
  // The flag may be stored as a boolean or as a number, where any value but 0 means true.
  return (flag.is_boolean() && flag.get<bool>()) || (flag.is_number() && flag.get<double>() != 0);
}

// The part of the sale carried on the customer's credit: 1 for a credit sale, the credit
// splits' share of a split tender, else 0.
double creditShare(const Json& sale) {
  std::string method = textOf(sale, "payment_method");
  if (method == "credit") return 1;
  if (method != "mixed") return 0;
  double total = numberOr(sale, "total_amount", 0);
  // Guards the division below.
  if (total == 0) return 0;
  Json details = Json::parse(textOf(sale, "payment_details"), nullptr, false);
  if (details.is_discarded()) return 0;
  // The splits may sit under a "splits" key or be the whole stored value.
  const Json& splits = details.is_object() && details.contains("splits") ? details["splits"] : details;
  if (!splits.is_array()) return 0;
  double credit = 0;
  for (const auto& split : money::splitsFromJson(splits))
    if (split.method == "credit") credit += split.amount;
  // A total of 200 with credit splits of 50 gives 0.25.
  return credit / total;
}

// Points already clawed back (`earned`) or given back (`redeemed`) by earlier returns of the sale.
double pointsMovedByEarlierReturns(CallContext& context, const std::string& saleId, const char* type) {
  // The absolute value is needed because claw-backs are stored as negative points. The match works
  // through transaction_id, which settleCustomer fills with the return's id.
  Json rows = context.db().query(
      "SELECT coalesce(sum(abs(points)), 0) AS points FROM loyalty_transactions WHERE _deleted = 0 AND type = ? "
      "AND transaction_id IN (SELECT id FROM returns WHERE sale_id = ? AND _deleted = 0)",
      Json::array({type, saleId}));
  return numberOr(rows[0], "points", 0);
}

// Lowers the customer's debt by the credit part of the refund, then corrects loyalty points in
// proportion to the returned items. The caller makes sure the sale has a customer. It must run
// before this return has loyalty rows, since the caps count those already stored for the sale.
void settleCustomer(CallContext& context, const Plan& plan, const std::string& returnId, const db::WriteOptions& options) {
  const Json& sale = plan.sale;
  std::string customerId = textOf(sale, "customer_id");
  const std::string saleId = textOf(sale, "id");
  double share = creditShare(sale);
  if (share > 0) {
    // With a refund of 40 on a sale carried one quarter on credit, 10 comes off the debt.
    double taken = plan.refund * share;
    Json balance = customers::getCustomerBalance(context, customerId);
    if (!balance.empty())
      db::update(context, "customers", customerId,
                 Json{{"outstanding_balance", roundMoney(std::max(0.0, numberOr(balance[0], "balance", 0) - taken))}},
                 options);
    Json current = context.db().query("SELECT total_amount, amount_paid FROM sales WHERE id = ?", Json::array({saleId}));
    double total = numberOr(current[0], "total_amount", 0);
    double paid = numberOr(current[0], "amount_paid", 0);
    // The cancelled debt is counted as paid on the sale, up to its unpaid part, so the sale no
    // longer shows it as open. A credit sale of 100 with nothing paid and 40 refunded ends with 40
    // paid.
    double unpaid = std::min(std::max(0.0, total - paid), taken);
    if (unpaid > 0) db::update(context, "sales", saleId, Json{{"amount_paid", roundMoney(paid + unpaid)}}, options);
  }

  double subtotal = numberOr(sale, "subtotal", 0);
  // Returned services are left out of the ratio, so refunding only services moves no points. A
  // zero subtotal gives 0 instead of a division by zero.
  double ratio = subtotal == 0 ? 0 : plan.linesValue / subtotal;
  double earned = numberOr(sale, "points_earned", 0);
  double redeemed = numberOr(sale, "points_redeemed", 0);
  // Never more than the sale moved, whatever rounding the shares of several returns leave.
  double clawback = std::min(std::floor(earned * ratio),
                             std::max(0.0, earned - pointsMovedByEarlierReturns(context, saleId, "earned")));
  double givenBack = std::min(std::floor(redeemed * ratio),
                              std::max(0.0, redeemed - pointsMovedByEarlierReturns(context, saleId, "redeemed")));
  if (!(clawback > 0) && !(givenBack > 0)) return;
  Json points = customers::getCustomerLoyaltyPoints(context, customerId);
  if (points.empty()) return;
  double balance = numberOr(points[0], "loyalty_points", 0);
  db::update(context, "customers", customerId,
             Json{{"loyalty_points", std::max(0.0, balance + givenBack - clawback)}}, options);
  std::string now = context.nowIso();
  // The type names the kind of points being reversed and the sign shows the direction: minus for
  // earned points taken back, plus for redeemed points restored.
  auto ledgerRow = [&](double amount, const char* type) {
    db::insert(context, "loyalty_transactions",
               Json{{"customer_id", customerId}, {"points", amount}, {"type", type}, {"transaction_id", returnId},
                    {"created_at", now}},
               options);
  };
  if (clawback > 0) ledgerRow(-clawback, "earned");
  if (givenBack > 0) ledgerRow(givenBack, "redeemed");
}

}  // namespace

// Plans exactly as processReturn does, refusals included, and stops before the writes.
ReturnPreview previewReturn(CallContext& context, const std::string& saleId, const ReturnRequest& request) {
  Plan plan = planReturn(context, saleId, request);
  return ReturnPreview{plan.refund, plan.fullyReturned, plan.commissionOwedBack};
}

// Carries out a plan in an order that matters: the return row supplies the id that items, stock
// movements, services and loyalty rows refer to. The sale reference stays on the row read during
// planning, so later steps see its state before the update.
ReturnOutcome processReturn(CallContext& context, const std::string& saleId, const ReturnRequest& request) {
  Plan plan = planReturn(context, saleId, request);
  const Json& sale = plan.sale;
  const std::string now = context.nowIso();

  db::WriteOptions audited;
  audited.action = "SALE_RETURN";
  Json returnRow{{"sale_id", saleId},
                 {"user_id", plan.user.id},
                 {"reason", request.reason},
                 {"total_refunded", plan.refund},
                 {"created_at", now}};
  std::string returnId = db::insert(context, "returns", returnRow, audited);
  db::WriteOptions options;
  // Only the return row carries the audit action; the writes made with these options are linked to
  // it by correlation id.
  options.correlation_id = returnId;

  // Read once, before this return writes any movement, and shared by the lines through their
  // product id.
  std::map<std::string, ProcessedUnits> processed = alreadyProcessedBySale(context, saleId, returnId);
  for (const PlannedLine& line : plan.lines) {
    // The plan holds all live lines of the sale, including those not being returned.
    if (line.quantity == 0) continue;
    double unitPrice = numberOr(line.row, "unit_price", 0);
    double quantity = static_cast<double>(line.quantity);
    std::string productId = textOf(line.row, "product_id");
    db::insert(context, "return_items",
               Json{{"return_id", returnId},
                    {"product_id", productId},
                    {"quantity", line.quantity},
                    {"unit_price", unitPrice},
                    {"subtotal", roundMoney(unitPrice * quantity)}},
               options);
    Disposition d;
    d.saleItemId = textOf(line.row, "id");
    d.productId = productId;
    d.costPrice = numberOr(line.row, "cost_price", 0);
    // The batch stored on the sale line serves only for units that the recorded line batches
    // cannot take.
    if (std::string batch = textOf(line.row, "stock_batch_id"); !batch.empty()) d.legacyStockBatchId = batch;
    d.returnQuantity = quantity;
    d.discardQuantity = static_cast<double>(line.discards);
    d.discardReason = line.discardReason;
    d.returnId = returnId;
    d.saleId = saleId;
    d.performedBy = plan.user.id;
    if (d.returnQuantity > 0) dispose(context, d, processed[productId]);
  }

  for (const PlannedService& service : plan.services) {
    std::optional<std::string> reason = service.reason;
    // A service without its own reason takes the reason of the whole return; if that is empty too,
    // null is stored.
    if (!reason && !request.reason.empty()) reason = request.reason;
    db::insert(context, "return_services",
               Json{{"return_id", returnId},
                    {"sale_service_id", textOf(service.row, "id")},
                    {"quantity", service.quantity},
                    {"refund_amount", roundMoney(numberOr(service.row, "unit_price", 0) * static_cast<double>(service.quantity))},
                    {"reason", reason ? Json(*reason) : Json()}},
               options);
  }

  std::string status = plan.fullyReturned ? "refunded" : "partially_refunded";
  Json saleChanges{{"payment_status", status}};
  // The reseller figures join the payment status in one update of the sale row.
  if (plan.resellerChanges) saleChanges.update(*plan.resellerChanges);
  db::update(context, "sales", saleId, saleChanges, options);

  // A partial return leaves the prescription dispensed; it is reverted only when nothing of the
  // sale remains.
  if (plan.fullyReturned) {
    if (std::string prescription = textOf(sale, "prescription_id"); !prescription.empty())
      prescriptions::revertPrescriptionDispense(context, prescription, isRefillSale(sale));
  }
  if (!textOf(sale, "customer_id").empty()) settleCustomer(context, plan, returnId, options);

  return ReturnOutcome{returnId, plan.refund, status, plan.fullyReturned};
}

}  // namespace core::returns
