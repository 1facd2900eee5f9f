/*
 * Decides which stock batch each sold, adjusted or counted unit leaves or enters, and answers the
 * batch and stock lookups around that choice. A sale line gathers candidate batches, spreads its
 * quantity over them through an Allocation, and then writes the line, its batch split and the
 * ledger movements. Adjustments and audits both end in applyStockDelta, which adds to one target
 * batch or removes across batches, soonest expiry first. New batches start at quantity zero, and
 * units are recorded as signed movements instead of being written into the batch here. The steps
 * share the call's clock, session and database, and they read candidate batches before writing
 * movements that would alter them.
 */
#include "access.h"

#include "../db/writes.h"
#include "../money/money.h"
#include "../util/errors.h"
#include "../util/ids.h"
#include "../util/js_json.h"
#include "ledger.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

namespace core::stock {

namespace {

using money::roundMoney;

// The batch terms, each one SQL condition, the same everywhere. ?1 is the product id and ?2
// today's UTC date from the call's clock.
constexpr const char* kActive = "_deleted = 0 AND is_active = 1";
// A batch is out from the day it expires: with today 2025-03-10, an expiry of 2025-03-10 fails and
// 2025-03-11 passes. Null and empty dates count as no expiry, while text SQLite cannot read as a
// date compares as null and drops the batch. Any condition using this term needs today's date
// bound as ?2.
constexpr const char* kUnexpired = "(expiry_date IS NULL OR expiry_date = '' OR date(expiry_date) > date(?2))";
// `expiry_date IS NULL` sorts as 0 before 1, so undated batches come after the dated ones. An
// empty date is not null and sorts ahead of every real date.
constexpr const char* kFefo = " ORDER BY expiry_date IS NULL, expiry_date ASC, created_at ASC";
// Carries its own LIMIT 1, so a lookup using it answers an array of no rows or one row.
constexpr const char* kLatest = " ORDER BY updated_at DESC, created_at DESC LIMIT 1";

constexpr const char* kSaleReason = "Customer sale";
// Stands on the sale movement of a batch that was drawn beyond what it had, so the ledger row
// itself shows the oversell.
constexpr const char* kOversoldSaleReason = "Customer sale (oversold \u2014 insufficient batch stock)";

// The first ten characters of the ISO timestamp are the date, YYYY-MM-DD. Taking it from the
// call's clock keeps expiry tests and batch numbers on the same time source as the movement dates.
std::string today(CallContext& context) { return context.nowIso().substr(0, 10); }

// Null or text in a numeric column reads as the fallback instead of throwing.
double numberOr(const Json& value, double fallback = 0) { return value.is_number() ? value.get<double>() : fallback; }

// An absent value becomes SQL null, while an empty string that is present stays an empty string.
Json optionalText(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// `condition` is built from the constant terms above only.
Json batchesWhere(CallContext& context, const std::string& productId, const std::string& condition,
                  const std::string& order, bool datedToday = true) {
  // The bound values must match the placeholders in `condition`: pass datedToday as false when
  // kUnexpired is not part of it, since there is then no ?2.
  Json values = Json::array({productId});
  if (datedToday) values.push_back(today(context));
  return context.db().query("SELECT * FROM stock_batches WHERE product_id = ?1 AND " + condition + order, values);
}

// Null when the session has no active store. The queries test `?1 IS NULL OR p.store_id = ?1`, so
// null lifts the store filter instead of matching nothing.
Json storeValue(CallContext& context) {
  const auto& store = context.session().active_store_id;
  return store ? Json(*store) : Json(nullptr);
}

// A new empty batch for the product, owned by the product's store when it has one.
Json createBatch(CallContext& context, const std::string& productId, const std::string& prefix, double unitCost) {
  // The quantity starts at zero because the units arrive through the movement the caller writes
  // next; a starting quantity here would count them twice. The number joins prefix and day, such
  // as ADJ-2025-03-10, so two batches made on one day can share it and only the id tells them
  // apart.
  Json batch{{"id", generateId(context.random())},
             {"product_id", productId},
             {"batch_number", prefix + "-" + today(context)},
             {"quantity", 0},
             {"cost_price", unitCost}};
  Json product = context.db().query("SELECT store_id FROM products WHERE id = ?", Json::array({productId}));
  // The stored row gains the store and a null expiry, but the caller gets `batch` without them.
  // Code that uses the result should rely on the five fields above.
  Json row = batch;
  if (!product.empty() && product[0]["store_id"].is_string()) row["store_id"] = product[0]["store_id"];
  row["expiry_date"] = nullptr;
  db::insert(context, "stock_batches", row);
  return batch;
}

// `quantity` is signed, negative for units leaving, while total_cost uses its absolute value.
// Three units sold at 2.50 give quantity -3 and total_cost 7.50.
Json movementRow(const std::string& productId, const Json& batchId, const char* type, double quantity, double unitCost,
                 const Json& referenceId, const Json& referenceType, const Json& reason, const Json& performedBy,
                 const std::string& date) {
  return Json{{"product_id", productId},
              {"stock_batch_id", batchId},
              {"movement_type", type},
              {"quantity", quantity},
              {"unit_cost", unitCost},
              {"total_cost", roundMoney(unitCost * std::fabs(quantity))},
              {"reference_id", referenceId},
              {"reference_type", referenceType},
              {"reason", reason},
              {"performed_by", performedBy},
              {"movement_date", date}};
}

// One batch as a sale line draws from it.
struct Draw {
  // `available` is what the batch still has for this line, not its stored quantity. `drawn` is the
  // full amount taken from it, and `oversold` is the part of `drawn` that exceeded its stock.
  std::string batchId;
  double available = 0;
  double drawn = 0;
  double oversold = 0;
  bool marked = false;
};

// Spreads one line's quantity over batches in the order they are offered. With 10 units and
// batches A of 4 and B of 3, the draws are 4 and 3 and 3 units remain. Offering B again finds it
// empty, so it takes those 3 as oversold and ends with drawn 6 and oversold 3. It works in memory,
// and the caller writes the rows.
class Allocation {
 public:
  explicit Allocation(double quantity) : remaining_(quantity) {}

  void drawFrom(const Json& batch) {
    // Stops before a Draw is created, so batches offered after the line is covered leave no entry
    // and get no movement.
    if (!(remaining_ > 0)) return;
    std::string id = batch["id"].get<std::string>();
    auto found = index_.find(id);
    // A batch offered a second time keeps its running `available`. Reading the row's quantity
    // again would hand out the same units twice.
    if (found == index_.end()) {
      found = index_.emplace(id, draws_.size()).first;
      draws_.push_back(Draw{id, numberOr(batch["quantity"]), 0, 0, false});
    }
    Draw& draw = draws_[found->second];
    // A batch with stock gives at most what it has, but one at zero or below takes the whole rest.
    // Offering an empty batch therefore ends the allocation.
    double take = draw.available > 0 ? std::min(draw.available, remaining_) : remaining_;
    if (take > draw.available) {
      draw.marked = true;
      // A negative quantity is treated as zero here, so the batch's earlier deficit is not added
      // to this line's oversell: at -2, a draw of 3 oversells 3, not 5.
      draw.oversold += take - std::max(0.0, draw.available);
    }
    draw.available = std::max(0.0, draw.available - take);
    draw.drawn += take;
    remaining_ -= take;
  }

  double remaining() const { return remaining_; }
  // Batches in the order each was first drawn; one drawn nothing only if the line was empty.
  const std::vector<Draw>& draws() const { return draws_; }
  bool anyOversold() const {
    return std::any_of(draws_.begin(), draws_.end(), [](const Draw& draw) { return draw.oversold > 0; });
  }

 private:
  double remaining_;
  std::vector<Draw> draws_;
  // Maps a batch id to its position in draws_. Positions stay valid as the vector grows, which
  // pointers or references to its elements would not.
  std::map<std::string, std::size_t> index_;
};

// The sellable batches a line of `quantity` units draws from, first expiry first: the id and
// quantity of each, from the first up to the one that covers the line, or all when they fall
// short. The order is kFefo's with batches alike in it taken in the order they were stored, as
// its bounded sort gave them. The dated batches (an empty date first) are read apart from the
// undated ones that follow them, so that each part comes straight off the index of batches
// with stock in that order: a few at a time, cut where the line is covered, so a product with
// thousands of batches costs neither a sort nor a date read of each.
Json sellableBatchesCovering(CallContext& context, const std::string& productId, double quantity) {
  // Repeats getBatchesForProduct's conditions with the expiry test split over the two parts below,
  // so a change to what counts as sellable has to be made in both places.
  const std::string sellable =
      std::string("SELECT id, quantity FROM stock_batches WHERE product_id = ?1 AND ") + kActive + " AND quantity > 0 AND ";
  const std::string day = today(context);
  // The undated part has no ?2, so it binds the product id alone.
  const std::pair<std::string, Json> parts[] = {
      {sellable + "expiry_date IS NOT NULL AND (expiry_date = '' OR date(expiry_date) > date(?2)) "
                  "ORDER BY expiry_date, created_at, rowid LIMIT ",
       Json::array({productId, day})},
      {sellable + "expiry_date IS NULL ORDER BY created_at, rowid LIMIT ", Json::array({productId})},
  };
  // The margin only ever keeps a batch more, which the allocation then leaves untouched.
  const double enough = quantity * (1 + 1e-9) + 1e-9;
  Json found = Json::array();
  double covered = 0;
  for (const auto& [sql, values] : parts) {
    // The limit grows 8, 64, 512, and each wider read starts again from the first batch and
    // replaces the shorter one. For 20 units from batches of 1, the first 8 rows cover 8, so they
    // are dropped and up to 64 are read. For batches of 3, the first 8 cover 24 and are kept.
    for (int64_t limit = 8;; limit *= 8) {
      // The limit is written into the statement, not bound: SQLite plans a bound LIMIT for its
      // value and prepares the statement again whenever that value's binding is renewed.
      Json rows = context.db().query(sql + std::to_string(limit), values);
      double more = 0;
      for (const Json& row : rows) more += numberOr(row["quantity"]);
      // Fewer rows than the limit means this part has no more batches. Otherwise the units from
      // the earlier part count towards the cover as well. Rows are added to `found` only here, so
      // a read that was too short leaves no duplicates behind.
      if (static_cast<int64_t>(rows.size()) < limit || covered + more > enough) {
        for (Json& row : rows) found.push_back(std::move(row));
        covered += more;
        break;
      }
    }
    // Undated batches are read only when the dated ones fall short, which keeps first expiry
    // first.
    if (covered > enough) break;
  }
  return found;
}

// The latest active batch, unexpired if there is one, else including expired ones.
Json latestActiveBatch(CallContext& context, const std::string& productId) {
  // Answers an array of no rows or one row. Expired batches are a last resort, so an oversell
  // lands on an unexpired batch whenever an active one exists, even an empty one.
  Json found = getAnyActiveBatchForProduct(context, productId, false);
  if (found.empty()) found = getAnyActiveBatchForProduct(context, productId, true);
  return found;
}

}  // namespace

Json getBatchesForProduct(CallContext& context, const std::string& productId) {
  return batchesWhere(context, productId, std::string(kActive) + " AND " + kUnexpired + " AND quantity > 0", kFefo);
}

// Unlike getBatchesForProduct, this keeps batches at zero or below, since an empty batch can still
// take in units.
Json getAllActiveBatchesForProduct(CallContext& context, const std::string& productId) {
  return batchesWhere(context, productId, std::string(kActive) + " AND " + kUnexpired, kFefo);
}

// With expired batches allowed, the condition has no date term, so today's date is not bound.
Json getAnyActiveBatchForProduct(CallContext& context, const std::string& productId, bool includeExpired) {
  if (includeExpired) return batchesWhere(context, productId, kActive, kLatest, false);
  return batchesWhere(context, productId, std::string(kActive) + " AND " + kUnexpired, kLatest);
}

// Picks the unexpired active batch that expires first, even when it is empty, and creates one only
// when there is none. unitCost and the prefix matter only for a new batch; an existing one keeps
// its own cost. A found batch carries every column, a created one only the fields createBatch
// returns.
Json getOrCreateTargetBatchForProduct(CallContext& context, const std::string& productId, double unitCost,
                                      const std::string& batchNumberPrefix) {
  Json target = batchesWhere(context, productId, std::string(kActive) + " AND " + kUnexpired, kFefo + std::string(" LIMIT 1"));
  if (!target.empty()) return target[0];
  return createBatch(context, productId, batchNumberPrefix.empty() ? "ADJ" : batchNumberPrefix, unitCost);
}

// Counts expired batches too, so the figure can exceed getSellableStock's. The sum without GROUP
// BY gives one row even for a product with no batches, which is why rows[0] can be read directly.
double getProductStockQuantity(CallContext& context, const std::string& productId) {
  Json rows = context.db().query(
      std::string("SELECT coalesce(sum(quantity), 0) AS total FROM stock_batches WHERE product_id = ? AND ") + kActive,
      Json::array({productId}));
  return numberOr(rows[0]["total"]);
}

// Lists inactive, expired and empty batches too, as only deleted ones are left out. If the
// supplier join fails for a reason other than storage, the batches are read again without supplier
// names instead of failing the call.
Json getStockBatchesForProductDetails(CallContext& context, const std::string& productId) {
  try {
    return context.db().query(
        "SELECT b.*, s.name AS supplier_name FROM stock_batches b "
        "LEFT JOIN suppliers s ON s.id = b.supplier_id AND s._deleted = 0 "
        "WHERE b.product_id = ? AND b._deleted = 0 ORDER BY b.expiry_date ASC",
        Json::array({productId}));
  } catch (const StorageError&) {
    throw;  // the transaction may be gone: never go on after the disk failed
  } catch (const std::exception&) {
    return context.db().query("SELECT * FROM stock_batches WHERE product_id = ? AND _deleted = 0 ORDER BY expiry_date ASC",
                              Json::array({productId}));
  }
}

// Within a product, undated batches follow the dated ones, as in kFefo. Without an active store
// the list spans all stores.
Json getAvailableStockBatches(CallContext& context) {
  return context.db().query(
      "SELECT b.*, p.name AS product_name, p.strength AS m_strength, p.selling_price FROM stock_batches b "
      "JOIN products p ON p.id = b.product_id "
      "WHERE b._deleted = 0 AND b.quantity > 0 AND (?1 IS NULL OR p.store_id = ?1) "
      "ORDER BY p.name, b.expiry_date IS NULL, b.expiry_date, b.created_at",
      Json::array({storeValue(context)}));
}

// The left join keeps products without batches, at quantity 0. The cost is weighted by units: 10
// at 2 and 30 at 4 give 140 / 40 = 3.5. nullif turns a zero total into a null cost instead of a
// division by zero. The lowest stock comes first, so the limit of 50 cuts off the best stocked
// products.
Json getStockOverviewData(CallContext& context) {
  return context.db().query(
      "SELECT p.id, p.name AS product_name, p.reorder_level, p.selling_price, p.barcode, p.base_unit, "
      "sum(b.cost_price * b.quantity) / nullif(sum(b.quantity), 0) AS cost_price, "
      "coalesce(sum(b.quantity), 0) AS quantity, min(b.expiry_date) AS expiry_date, "
      "group_concat(b.batch_number, ', ') AS batch_number "
      "FROM products p LEFT JOIN stock_batches b ON b.product_id = p.id AND b._deleted = 0 AND b.is_active = 1 "
      "WHERE p._deleted = 0 AND (?1 IS NULL OR p.store_id = ?1) "
      "GROUP BY p.id ORDER BY quantity ASC, p.name LIMIT 50",
      Json::array({storeValue(context)}));
}

std::map<std::string, double> getSellableStock(CallContext& context, const std::vector<std::string>& productIds) {
  std::map<std::string, double> stock;
  if (productIds.empty()) return stock;
  // The ids travel as one JSON text that json_each unpacks, so the statement keeps two parameters
  // however many products are asked for.
  Json ids = Json::array();
  for (const auto& id : productIds) ids.push_back(id);
  Json rows = context.db().query(std::string("SELECT product_id, sum(quantity) AS units FROM stock_batches "
                                             "WHERE product_id IN (SELECT value FROM json_each(?1)) AND ") +
                                     kActive + " AND " + kUnexpired + " AND quantity > 0 GROUP BY product_id",
                                 Json::array({ids.dump(), today(context)}));
  for (const Json& row : rows)
    if (row["product_id"].is_string()) stock[row["product_id"].get<std::string>()] = numberOr(row["units"]);
  return stock;
}

// The singular is used for exactly 1; 0 and 2.5 both read "units".
std::string formatInsufficientStock(double available, bool canSeeQuantities) {
  if (!canSeeQuantities) return "Not enough stock for that quantity";
  return "Insufficient stock \u2014 only " + jsNumber(available) + (available == 1 ? " unit" : " units") + " available";
}

// Collects candidate batches, writes the sale line, allocates the quantity in memory, and then
// writes one batch link and one sale movement per draw. A shortage does not refuse the sale: the
// missing units are drawn from a batch anyway and marked as oversold. A line of zero units writes
// the sale item without links or movements.
std::string recordSaleItemStock(CallContext& context, const SaleLine& line) {
  db::WriteOptions options;
  options.correlation_id = line.correlationId;
  Json item{{"sale_id", line.saleId},
            {"product_id", line.productId},
            {"stock_batch_id", nullptr},
            {"quantity", line.quantity},
            {"unit_price", line.unitPrice},
            {"list_price", line.listPrice ? Json(*line.listPrice) : Json(nullptr)},
            {"cost_price", line.costPrice},
            {"total_price", line.subtotal}};
  // A spot-sourced line takes nothing from the shelf, so it is stored with a null batch and no
  // movements.
  if (line.isSpotSourced) return db::insert(context, "sale_items", item, options);

  // Falls back from sellable batches to the latest active one, then to a new empty one. Candidates
  // therefore hold at least one batch from here on, which the reads of candidates[0] depend on.
  Json candidates = sellableBatchesCovering(context, line.productId, line.quantity);
  if (candidates.empty()) candidates = latestActiveBatch(context, line.productId);
  if (candidates.empty()) candidates = Json::array({createBatch(context, line.productId, "SALE", line.costPrice)});

  // The line names only its first batch; the full split is in sale_item_batches. The line is
  // inserted before those rows because they need its id.
  item["stock_batch_id"] = candidates[0]["id"];
  std::string itemId = db::insert(context, "sale_items", item, options);

  Allocation allocation(line.quantity);
  for (const Json& batch : candidates) allocation.drawFrom(batch);
  // The sellable batches did not cover the line, so the latest active batch takes the rest. With
  // 10 sold from batches of 4 and 3, a latest batch at 0 takes 3, all oversold. No movement has
  // been written yet, so its row still shows the quantity from before this sale.
  if (allocation.remaining() > 0) {
    Json last = latestActiveBatch(context, line.productId);
    allocation.drawFrom(last.empty() ? candidates[0] : last[0]);
  }

  // Units recorded as owed get a backorder row instead, so the two are exclusive. The sync state
  // is looked up only when something was oversold.
  bool compensateOversell =
      !line.recordShortfallAsOwed && allocation.anyOversold() && movementLogIsComplete(context);
  const std::string now = context.nowIso();
  const Json cashier = optionalText(line.cashierId);
  for (const Draw& draw : allocation.draws()) {
    // The link stores units as a positive number and the movement as a negative one. Over all
    // draws they add up to the line's quantity.
    db::insert(context, "sale_item_batches",
               Json{{"sale_item_id", itemId}, {"stock_batch_id", draw.batchId}, {"quantity", draw.drawn}}, options);
    db::insert(context, "stock_movements",
               movementRow(line.productId, draw.batchId, "sale", -draw.drawn, line.costPrice, line.saleId, "sale",
                           draw.marked ? kOversoldSaleReason : kSaleReason, cashier, now),
               options);
    // The extra row gives back the oversold part, so the batch's movements do not sum below what
    // it had. A batch of 3 drawn for 6 gets -6 and +3, a net of -3. The reference type decides its
    // later meaning: only the backorder type is read as owed units when goods arrive.
    if (draw.oversold > 0 && (line.recordShortfallAsOwed || compensateOversell)) {
      bool owed = line.recordShortfallAsOwed;
      db::insert(context, "stock_movements",
                 movementRow(line.productId, draw.batchId, "adjustment", draw.oversold, line.costPrice, line.saleId,
                             owed ? BACKORDER_REFERENCE_TYPE : OVERSELL_REFERENCE_TYPE,
                             owed ? BACKORDER_REASON : OVERSELL_COMPENSATION_REASON, cashier, now),
                 options);
    }
  }
  return itemId;
}

// A positive delta goes whole to one target batch. A negative one is split: removing 10 from
// batches of 4 and 3 writes -4 and -3, then -3 for the shortfall on the latest active batch. All
// movements of one change share a timestamp, reference and performer, so they can be read as one
// action.
void applyStockDelta(CallContext& context, const StockDelta& change) {
  if (change.delta == 0) return;
  const std::string now = context.nowIso();
  const Json reference = optionalText(change.referenceId);
  const Json referenceType = optionalText(change.referenceType);
  const Json reason = optionalText(change.reason);
  const Json performer = optionalText(change.performedBy);
  if (change.delta > 0) {
    Json target = getOrCreateTargetBatchForProduct(context, change.productId, change.unitCost, change.batchNumberPrefix);
    db::insert(context, "stock_movements",
               movementRow(change.productId, target["id"], "adjustment", change.delta, change.unitCost, reference,
                           referenceType, reason, performer, now));
    return;
  }
  double toRemove = -change.delta;
  // Chosen before any movement is written: each write stamps its batch as just updated, which
  // would make the batch just emptied the "latest" and pile the shortfall onto it.
  Json last = getAnyActiveBatchForProduct(context, change.productId, true);
  for (const Json& batch : getBatchesForProduct(context, change.productId)) {
    if (!(toRemove > 0)) break;
    double take = std::min(numberOr(batch["quantity"]), toRemove);
    if (!(take > 0)) continue;
    db::insert(context, "stock_movements",
               movementRow(change.productId, batch["id"], "adjustment", -take, change.unitCost, reference, referenceType,
                           reason, performer, now));
    toRemove -= take;
  }
  if (!(toRemove > 0)) return;
  // Without its own wording, the shortfall row carries the same reason as the other movements.
  const Json shortfall = change.shortfallReason ? Json(*change.shortfallReason) : reason;
  // With no active batch the units still leave the ledger, on no batch, like a discarded
  // return: reporting the removal as done while writing nothing would lose it.
  Json batchId = last.empty() ? Json(nullptr) : last[0]["id"];
  db::insert(context, "stock_movements",
             movementRow(change.productId, batchId, "adjustment", -toRemove, change.unitCost, reference, referenceType,
                         shortfall, performer, now));
}

// Refuses a missing performer before anything is written. All items share one reference id, which
// is answered even when each delta was zero and no movement exists. A missing unit cost counts as
// 0, which also becomes the cost of a batch the adjustment has to create.
std::string submitStockAdjustment(CallContext& context, const std::vector<AdjustmentItem>& items,
                                  const std::optional<std::string>& reason, const std::optional<std::string>& performedBy) {
  if (!performedBy || performedBy->empty())
    throw DomainError("PERFORMER_REQUIRED", "Cannot record a stock adjustment without a performing user");
  std::string referenceId = generateId(context.random());
  for (const auto& item : items) {
    if (item.delta == 0) continue;
    StockDelta change;
    change.productId = item.productId;
    change.delta = item.delta;
    change.unitCost = item.unitCost.value_or(0);
    change.reason = reason;
    change.referenceId = referenceId;
    change.referenceType = ADJUSTMENT_REFERENCE_TYPE;
    change.batchNumberPrefix = "ADJ";
    change.performedBy = performedBy;
    applyStockDelta(context, change);
  }
  return referenceId;
}

// Compares each item's count and prices with what was expected, records the differences, and then
// applies them to batches, product and ledger. Items without any difference write nothing and
// yield no id, so the answer can be shorter than `items` and must not be matched to it by
// position.
std::vector<std::string> submitStockAudit(CallContext& context, const std::vector<AuditItem>& items,
                                          const std::optional<std::string>& performedBy,
                                          const std::string& referenceType) {
  if (!performedBy || performedBy->empty())
    throw DomainError("PERFORMER_REQUIRED", "Cannot record a stock audit without a performing user");
  std::vector<std::string> ids;
  for (const auto& item : items) {
    double system = getProductStockQuantity(context, item.productId);
    double counted = item.countedQty.value_or(system);
    // The baseline is the stock the counter started from, so sales made during the count are not
    // undone. With baseline 20, count 18 and 15 now on hand, the difference is -2 and the stock
    // ends at 13, not 18. Without a count, both sides equal the system figure and the difference
    // is 0.
    double baseline = item.countedQty && item.baselineQty ? *item.baselineQty : system;
    double quantityDifference = counted - baseline;
    // A price counts as changed only when both the counted and the system value are given;
    // otherwise the difference stays 0 and no price is written.
    double costDifference =
        item.countedCostPrice && item.systemCostPrice ? *item.countedCostPrice - *item.systemCostPrice : 0;
    double sellingDifference =
        item.countedSellingPrice && item.systemSellingPrice ? *item.countedSellingPrice - *item.systemSellingPrice : 0;
    if (quantityDifference == 0 && costDifference == 0 && sellingDifference == 0) continue;

    auto optionalNumber = [](const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); };
    // Made before the insert because the stock movements below refer back to the audit row by this
    // id.
    std::string auditId = generateId(context.random());
    db::insert(context, "stock_audits",
               Json{{"id", auditId},
                    {"product_id", item.productId},
                    {"expected_quantity", baseline},
                    {"actual_quantity", counted},
                    {"difference", quantityDifference},
                    {"expected_cost_price", optionalNumber(item.systemCostPrice)},
                    {"actual_cost_price", optionalNumber(item.countedCostPrice)},
                    {"cost_price_difference", costDifference != 0 ? Json(costDifference) : Json(nullptr)},
                    {"expected_selling_price", optionalNumber(item.systemSellingPrice)},
                    {"actual_selling_price", optionalNumber(item.countedSellingPrice)},
                    {"selling_price_difference", sellingDifference != 0 ? Json(sellingDifference) : Json(nullptr)},
                    {"notes", optionalText(item.reason)},
                    {"user_id", *performedBy},
                    {"status", "reconciled"},
                    {"reconciled_at", context.nowIso()}});
    // Reaches only the batches getBatchesForProduct answers, so expired and empty ones keep their
    // cost. It runs before the quantity change, while the batches that change may empty are still
    // in that list.
    if (costDifference != 0 && item.countedCostPrice)
      for (const Json& batch : getBatchesForProduct(context, item.productId))
        db::update(context, "stock_batches", batch["id"].get<std::string>(), Json{{"cost_price", *item.countedCostPrice}});
    if (sellingDifference != 0 && item.countedSellingPrice)
      db::update(context, "products", item.productId, Json{{"selling_price", *item.countedSellingPrice}});
    if (quantityDifference != 0) {
      StockDelta change;
      change.productId = item.productId;
      change.delta = quantityDifference;
      // The counted cost wins over the system cost, with 0 when neither is known. It values the
      // movements and any batch created for surplus units.
      change.unitCost = item.countedCostPrice ? *item.countedCostPrice : item.systemCostPrice.value_or(0);
      change.reason = item.reason.value_or("Cycle count adjustment");
      // A reason given with the item replaces both default texts, so the shortfall is told apart
      // by wording only when none was given.
      change.shortfallReason = item.reason.value_or("Cycle count adjustment (shortfall exceeded tracked batch quantity)");
      change.referenceId = auditId;
      change.referenceType = referenceType;
      change.batchNumberPrefix = "AUDIT";
      change.performedBy = performedBy;
      applyStockDelta(context, change);
    }
    ids.push_back(auditId);
  }
  return ids;
}

}  // namespace core::stock
