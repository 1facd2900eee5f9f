/*
 * Works out batch quantities from the movement ledger and keeps track of units sold before they
 * arrived. A movement change is turned into a new batch quantity by one shared rule, used both for
 * single writes through the installed resolver and for many batches at once. Owed units and their
 * settlements are movements that refer to a sale; what is still open is derived by netting them. A
 * receipt settles the oldest owed sales first and then re-costs their lines, and a pull from the
 * server triggers the same re-costing for the sales it touched. Readers answer an empty result on
 * ordinary errors, but storage errors are passed on.
 */
#include "ledger.h"

#include "../db/write_chunks.h"
#include "../money/money.h"
#include "../util/errors.h"
#include "../util/js_json.h"
#include "stable_id.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

namespace core::stock {

namespace {

using money::roundMoney;
using money::roundUnits;

// Sums of fractional units can miss zero by a tiny amount, so a remainder up to this size counts
// as nothing owed.
constexpr double kUnitTolerance = 0.000001;

// Null or text in a numeric column reads as the fallback, so one odd row does not throw in the
// middle of a sum.
double numberOr(const Json& value, double fallback = 0) { return value.is_number() ? value.get<double>() : fallback; }
std::string textOr(const Json& value, const std::string& fallback = {}) {
  return value.is_string() ? value.get<std::string>() : fallback;
}

// Null without an active store, which the queries take as no store filter.
Json storeValue(CallContext& context) {
  const auto& store = context.session().active_store_id;
  return store ? Json(*store) : Json(nullptr);
}

// Units are positive here, although the ledger stores settlements as negative quantities.
struct Settlement {
  double units;
  double unitCost;
};

// One sale's owed units of a product and the settlements made against them, in ledger order.
struct OwedEntry {
  // owedCost is the sum of quantity times unit cost, not a unit price; averageCost divides it
  // back. Settlements stay separate because each may have its own cost, which recostSaleProduct
  // needs.
  std::string saleId;
  double owedUnits = 0;
  double owedCost = 0;
  std::vector<Settlement> settlements;

  double settledUnits() const {
    double sum = 0;
    for (const auto& settlement : settlements) sum += settlement.units;
    return sum;
  }
  // Goes below zero when more was settled than owed, so callers test for more than zero. The
  // rounding removes the residue of adding fractions.
  double openUnits() const { return roundUnits(owedUnits - settledUnits()); }
  // Weighted by units: 2 owed at 3 and 1 at 6 give 12 / 3 = 4. It answers 0 when nothing was owed,
  // which avoids a division by zero.
  double averageCost() const { return owedUnits > 0 ? owedCost / owedUnits : 0; }
};

// Groups the product's live owed and settlement movements by sale, in order of first
// appearance; with a sale id, only that sale's.
std::vector<OwedEntry> readOwedEntries(CallContext& context, const std::string& productId,
                                       const std::optional<std::string>& saleId) {
  // A null ?4 switches the sale filter off, so one statement serves both uses. The order by date,
  // then creation, then id makes "first owed" the same on each read, even for movements with equal
  // times.
  Json rows = context.db().query(
      "SELECT reference_id, reference_type, quantity, unit_cost FROM stock_movements "
      "WHERE product_id = ?1 AND _deleted = 0 AND reference_type IN (?2, ?3) AND (?4 IS NULL OR reference_id = ?4) "
      "ORDER BY movement_date, created_at, id",
      Json::array({productId, BACKORDER_REFERENCE_TYPE, BACKORDER_SETTLEMENT_REFERENCE_TYPE,
                   saleId ? Json(*saleId) : Json(nullptr)}));
  std::vector<OwedEntry> entries;
  std::map<std::string, std::size_t> index;
  for (const Json& row : rows) {
    // Movements without a sale reference all share the empty key and form one entry.
    std::string sale = textOr(row["reference_id"]);
    auto found = index.find(sale);
    if (found == index.end()) {
      found = index.emplace(sale, entries.size()).first;
      entries.push_back(OwedEntry{sale, 0, 0, {}});
    }
    OwedEntry& entry = entries[found->second];
    double quantity = numberOr(row["quantity"]);
    double unitCost = numberOr(row["unit_cost"]);
    if (row["reference_type"] == BACKORDER_REFERENCE_TYPE) {
      entry.owedUnits += quantity;
      entry.owedCost += quantity * unitCost;
    } else {
      // Settlements leave the ledger as negative movements, so the sign is dropped to count units.
      entry.settlements.push_back(Settlement{std::fabs(quantity), unitCost});
    }
  }
  return entries;
}

// The sales that still wait for units of the product, first owed first; none on error.
std::vector<OwedEntry> owedSalesOfProduct(CallContext& context, const std::string& productId) {
  // Built in full before anything is settled, so writes made while the caller walks the list do
  // not change it. Sales settled in full or beyond are left out.
  std::vector<OwedEntry> open;
  try {
    for (auto& entry : readOwedEntries(context, productId, std::nullopt))
      if (entry.openUnits() > 0) open.push_back(std::move(entry));
  } catch (const StorageError&) {
    throw;  // the transaction may be gone: never go on after the disk failed
  } catch (const std::exception&) {
    return {};
  }
  return open;
}

// Fits resolveBatchQuantity to the shape the generic writes expect. No value means the batch does
// not exist; `forward` is false when a movement's effect is being taken back.
std::optional<db::BatchResolution> resolveForWrites(CallContext& context, const std::string& batchId, double quantity,
                                                    bool forward) {
  auto resolved = resolveBatchQuantity(context, batchId, movementChange(quantity, forward));
  if (!resolved) return std::nullopt;
  return db::BatchResolution{resolved->quantity, resolved->stored};
}

// `total` and `inbound` sum the batch's live movements: all of them, and the positive ones.
BatchQuantity resolveFromLog(double stored, double total, double inbound, const MovementChange& change) {
  // The log already includes the change, so subtracting change.inbound gives the units received
  // before it. Holding more than that means some stock came from outside the log, and only the
  // delta is applied: stored 50 with a single -3 logged gives 47. Otherwise the log decides:
  // stored 7 with +10, -3 and a new -2 gives 5. Both ways stop at zero.
  bool carveOut = stored > inbound - change.inbound;
  double quantity = carveOut ? std::max(stored + change.delta, 0.0) : std::max(total, 0.0);
  return BatchQuantity{stored, carveOut, quantity};
}

// `pairs` holds id, quantity, id, quantity, ... of batches whose quantity changes: written a
// few dozen batches to a statement, in order.
void writeBatchQuantities(CallContext& context, Json pairs) {
  auto& values = pairs.get_ref<Json::array_t&>();
  // Returns before the table is marked as touched, so a run that changes no quantity signals no
  // change.
  if (values.empty()) return;
  db::forEachChunk(values.size() / 2, [&](std::size_t first, std::size_t count) {
    // Each batch takes two values, so chunk bounds are doubled: batches 3 to 5 are values 6 to 11.
    // The values are moved out, which works because the chunks do not overlap and `pairs` is not
    // read afterwards.
    Json chunk(Json::array_t(std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(2 * first)),
                             std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(2 * (first + count)))));
    // column1 and column2 are the names SQLite gives to the columns of a VALUES list, here id and
    // quantity in the order they were pushed.
    context.db().execute(db::repeatedRows("UPDATE stock_batches SET quantity = v.column2 FROM (VALUES ", "(?, ?)", count) +
                             ") AS v WHERE stock_batches.id = v.column1",
                         chunk);
  });
  context.touch("stock_batches");
}

}  // namespace

// Describes a movement by its effect and by its share of received units, since resolveFromLog
// needs both. +5 gives 5 and 5, and -3 gives -3 and 0. Taking back a +5 gives -5 and -5, so
// subtracting the inbound share restores the total from before it was removed.
MovementChange movementChange(double quantity, bool forward) {
  MovementChange change{quantity, std::max(quantity, 0.0)};
  if (!forward) {
    change.delta = -change.delta;
    change.inbound = -change.inbound;
  }
  return change;
}

// Call it after the movement has been written or removed, since the sums must already reflect the
// change. It only computes and leaves the writing to the caller. A missing batch answers no value,
// and a null stored quantity counts as 0.
std::optional<BatchQuantity> resolveBatchQuantity(CallContext& context, const std::string& batchId,
                                                  const MovementChange& change) {
  auto& database = context.db();
  Json batch = database.query("SELECT quantity FROM stock_batches WHERE id = ?", Json::array({batchId}));
  if (batch.empty()) return std::nullopt;
  double stored = numberOr(batch[0]["quantity"]);
  Json sums = database.query(
      "SELECT coalesce(sum(quantity), 0) AS total, coalesce(sum(CASE WHEN quantity > 0 THEN quantity ELSE 0 END), 0) "
      "AS inbound FROM stock_movements WHERE stock_batch_id = ? AND _deleted = 0",
      Json::array({batchId}));
  return resolveFromLog(stored, numberOr(sums[0]["total"]), numberOr(sums[0]["inbound"]), change);
}

// Applies the rule of resolveBatchQuantity to many batches with one read and chunked writes. The
// movements behind `changes` must already be in the log. Unknown batches are skipped without an
// error.
void recomputeBatchQuantities(CallContext& context,
                              const std::vector<std::pair<std::string, MovementChange>>& changes) {
  if (changes.empty()) return;
  // A batch named more than once resolves once with its changes together: its log already holds
  // every one of those movements, so resolving them one after another would count the later
  // ones twice once the first made the batch look carved out.
  std::vector<std::pair<const std::string*, MovementChange>> batches;
  // The keys are views, and `batches` holds pointers, into the strings of `changes`. Neither
  // copies the id, so `changes` must stay unmodified until this call ends.
  std::unordered_map<std::string_view, std::size_t> position;
  std::string ids = "[";
  for (const auto& [batchId, change] : changes) {
    // try_emplace leaves an existing entry alone and answers its position, so a repeated batch
    // adds to its first entry. Stored 20 with no receipts and movements -2 and -3 resolves once
    // with -5, to 15.
    auto [found, added] = position.try_emplace(batchId, batches.size());
    if (!added) {
      batches[found->second].second.delta += change.delta;
      batches[found->second].second.inbound += change.inbound;
      continue;
    }
    batches.emplace_back(&batchId, change);
    // Longer than one character means an id already follows the opening bracket, so a comma is
    // due.
    if (ids.size() > 1) ids += ',';
    appendJsString(ids, batchId);
  }
  ids += ']';

  // One grouped read of every batch and its live movements instead of two statements per batch.
  struct Log {
    double stored;
    double total;
    double inbound;
  };
  std::unordered_map<std::string, Log> logs;
  // CROSS JOIN makes SQLite start from the given ids and look up each batch, instead of scanning
  // the batches. The left join keeps batches without live movements, whose sums are then 0.
  for (const Json& row : context.db().query(
           "SELECT b.id, b.quantity, coalesce(sum(m.quantity), 0) AS total, "
           "coalesce(sum(CASE WHEN m.quantity > 0 THEN m.quantity ELSE 0 END), 0) AS inbound "
           "FROM json_each(?) AS page CROSS JOIN stock_batches AS b ON b.id = page.value "
           "LEFT JOIN stock_movements AS m ON m.stock_batch_id = b.id AND m._deleted = 0 GROUP BY b.id",
           Json::array({std::move(ids)})))
    if (row["id"].is_string())
      logs.emplace(row["id"].get<std::string>(), Log{numberOr(row["quantity"]), numberOr(row["total"]), numberOr(row["inbound"])});

  // The changed batches are written a chunk at a time, each value bound as it was resolved.
  Json pairs = Json::array();
  // Walks the batches in the order they were first named, not in the arbitrary order of the hash
  // map, so the writes come out in the same order for the same input.
  for (const auto& [batchId, change] : batches) {
    auto found = logs.find(*batchId);
    if (found == logs.end()) continue;
    const Log& log = found->second;
    BatchQuantity resolved = resolveFromLog(log.stored, log.total, log.inbound, change);
    // An unchanged quantity is not written, and if that holds for all of them, no statement runs
    // at all.
    if (resolved.quantity == resolved.stored) continue;
    pairs.push_back(*batchId);
    pairs.push_back(resolved.quantity);
  }
  writeBatchQuantities(context, std::move(pairs));
}

// Limits the final sum, not each step: 5, -8, 4 gives 1, while 5, -8 gives 0.
double onHandFromLog(const std::vector<double>& quantities) {
  double sum = 0;
  for (double quantity : quantities) sum += quantity;
  return std::max(sum, 0.0);
}

// Lists batches whose movements sum below zero, worst first. The second HAVING term leaves out
// batches that hold more than the log ever received: with 47 stored and only -3 logged, the
// negative sum means unlogged stock, not a deficit. Stored 0 with +5 and -8 is reported as a
// deficit of 3.
Json getBatchDeficits(CallContext& context) {
  Json rows = context.db().query(
      "SELECT b.id AS batchId, b.product_id AS productId, p.name AS productName, -sum(m.quantity) AS deficit, "
      "max(m.movement_date) AS lastMovementDate "
      "FROM stock_batches b JOIN products p ON p.id = b.product_id "
      "JOIN stock_movements m ON m.stock_batch_id = b.id AND m._deleted = 0 "
      "WHERE b._deleted = 0 AND b.is_active = 1 AND p._deleted = 0 AND (?1 IS NULL OR p.store_id = ?1) "
      "GROUP BY b.id "
      "HAVING sum(m.quantity) < 0 AND coalesce(b.quantity, 0) <= sum(CASE WHEN m.quantity > 0 THEN m.quantity ELSE 0 END) "
      "ORDER BY sum(m.quantity) ASC, b.id",
      Json::array({storeValue(context)}));
  return rows;
}

// No list means every product, while an empty list means none and answers at once without a query.
Json getOutstandingBackorders(CallContext& context, const std::optional<std::vector<std::string>>& productIds) {
  try {
    Json ids = nullptr;
    if (productIds) {
      if (productIds->empty()) return Json::array();
      ids = Json(*productIds).dump();
    }
    // Nets each sale on its own before products are added up, so a sale settled beyond its debt
    // cannot hide another's. Sale A with +5 and -2 counts 3, sale B with +1 and -2 is dropped, and
    // the product shows 3, not 2.
    Json pairs = context.db().query(
        "SELECT m.product_id AS productId, p.name AS productName, sum(m.quantity) AS net "
        "FROM stock_movements m JOIN products p ON p.id = m.product_id "
        "WHERE m._deleted = 0 AND p._deleted = 0 AND m.reference_type IN (?1, ?2) "
        "AND (?3 IS NULL OR p.store_id = ?3) "
        "AND (?4 IS NULL OR m.product_id IN (SELECT value FROM json_each(?4))) "
        "GROUP BY m.product_id, m.reference_id HAVING sum(m.quantity) > ?5",
        Json::array({BACKORDER_REFERENCE_TYPE, BACKORDER_SETTLEMENT_REFERENCE_TYPE, storeValue(context), ids,
                     kUnitTolerance}));
    struct Outstanding {
      std::string name;
      double units = 0;
    };
    std::map<std::string, Outstanding> byProduct;
    // The map is sorted by product id, so this list keeps the order products first appeared in.
    // The stable sort below then preserves it among products with equal names.
    std::vector<std::string> order;
    for (const Json& pair : pairs) {
      std::string product = textOr(pair["productId"]);
      auto [it, added] = byProduct.emplace(product, Outstanding{textOr(pair["productName"]), 0});
      if (added) order.push_back(product);
      it->second.units += numberOr(pair["net"]);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string& a, const std::string& b) { return byProduct[a].name < byProduct[b].name; });
    Json answer = Json::array();
    for (const auto& product : order)
      answer.push_back(Json{{"productId", product},
                            {"productName", byProduct[product].name},
                            {"outstanding", roundUnits(byProduct[product].units)}});
    return answer;
  } catch (const StorageError&) {
    throw;  // the transaction may be gone: never go on after the disk failed
  } catch (const std::exception&) {
    return Json::array();
  }
}

// For 5 owed, 0 settled is "open", 2 is "partial", and 5 or more is "settled"; nothing owed is
// "none". Comparisons use the tolerance, so a rounding residue does not turn "settled" into
// "partial".
std::string deriveSaleStockOwedStatus(double owed, double settled) {
  if (!(owed > kUnitTolerance)) return "none";
  double open = std::max(owed - settled, 0.0);
  if (!(open > kUnitTolerance)) return "settled";
  if (std::fabs(open - owed) <= kUnitTolerance) return "open";
  return "partial";
}

// Adds up one sale's owed and settled units, in total and per product, and lists each settlement
// in ledger order. A sale without such movements gets zeros and the status "none".
Json getSaleStockReconciliation(CallContext& context, const std::string& saleId) {
  try {
    // The left join keeps movements whose product row is gone, with a null name, so the totals
    // still include them.
    Json rows = context.db().query(
        "SELECT m.product_id, p.name AS product_name, m.reference_type, m.quantity, m.unit_cost, m.reason, "
        "m.movement_date FROM stock_movements m LEFT JOIN products p ON p.id = m.product_id "
        "WHERE m.reference_id = ?1 AND m.reference_type IN (?2, ?3) AND (m._deleted = 0 OR m._deleted IS NULL) "
        "ORDER BY m.movement_date, m.created_at, m.id",
        Json::array({saleId, BACKORDER_REFERENCE_TYPE, BACKORDER_SETTLEMENT_REFERENCE_TYPE}));
    double owed = 0, settled = 0;
    Json byProduct = Json::object();
    Json settlements = Json::array();
    for (const Json& row : rows) {
      std::string product = textOr(row["product_id"]);
      if (!byProduct.contains(product))
        byProduct[product] = Json{{"productId", product}, {"productName", row["product_name"]},
                                  {"originallyOwed", 0.0}, {"settled", 0.0}, {"outstanding", 0.0}};
      Json& entry = byProduct[product];
      double quantity = numberOr(row["quantity"]);
      if (row["reference_type"] == BACKORDER_REFERENCE_TYPE) {
        owed += quantity;
        entry["originallyOwed"] = entry["originallyOwed"].get<double>() + quantity;
      } else {
        double units = std::fabs(quantity);
        settled += units;
        entry["settled"] = entry["settled"].get<double>() + units;
        std::string reason = textOr(row["reason"]);
        // The purchase order id is stored only inside the reason text, after the first separator,
        // where settleBackordersOnReceipt puts it. Changing that format there means changing it
        // here; a reason without the separator gives null.
        auto separator = reason.find(ADJUSTMENT_REASON_NOTE_SEPARATOR);
        Json purchaseOrder = separator == std::string::npos
                                 ? Json(nullptr)
                                 : Json(reason.substr(separator + std::string(ADJUSTMENT_REASON_NOTE_SEPARATOR).size()));
        settlements.push_back(Json{{"productId", product},
                                   {"productName", row["product_name"]},
                                   {"quantity", units},
                                   {"unitCost", row["unit_cost"]},
                                   {"purchaseOrderId", purchaseOrder},
                                   {"movementDate", row["movement_date"]}});
      }
    }
    // Rounds after the whole sum instead of at each row, so rounding errors do not build up.
    // Outstanding units stop at zero when more was settled than owed.
    for (auto& [product, entry] : byProduct.items()) {
      double productOwed = roundUnits(entry["originallyOwed"].get<double>());
      double productSettled = roundUnits(entry["settled"].get<double>());
      entry["originallyOwed"] = productOwed;
      entry["settled"] = productSettled;
      entry["outstanding"] = roundUnits(std::max(productOwed - productSettled, 0.0));
    }
    owed = roundUnits(owed);
    settled = roundUnits(settled);
    return Json{{"originallyOwed", owed},
                {"settled", settled},
                {"outstanding", roundUnits(std::max(owed - settled, 0.0))},
                {"status", deriveSaleStockOwedStatus(owed, settled)},
                {"settlements", settlements},
                {"byProduct", byProduct}};
  } catch (const StorageError&) {
    throw;  // the transaction may be gone: never go on after the disk failed
  } catch (const std::exception&) {
    return Json{{"originallyOwed", 0}, {"settled", 0}, {"outstanding", 0}, {"status", "none"}, {"settlements", Json::array()}};
  }
}

// Hands received units to waiting sales, first owed first, and answers how many were used. With 10
// received and sales waiting for 4, 3 and 6, they get 4, 3 and 3, and the third still waits for 3.
// If only 4 are owed in all, the answer is 4.
double settleBackordersOnReceipt(CallContext& context, const BackorderReceipt& receipt) {
  double remaining = receipt.receivedUnits;
  for (const auto& sale : owedSalesOfProduct(context, receipt.productId)) {
    if (!(remaining > 0)) break;
    double units = std::min(sale.openUnits(), remaining);
    remaining = roundUnits(remaining - units);
    // The id is derived from the order line, the units received before this delivery, and the
    // sale. alreadyReceived is what tells two deliveries on the same order line apart, so each
    // gets its own settlement row for a sale.
    Json movement{{"id", deriveStableId(Json::array({"po_receipt_backorder_settlement", receipt.poItemId,
                                                      receipt.alreadyReceived, sale.saleId}))},
                  {"product_id", receipt.productId},
                  {"stock_batch_id", receipt.batchId},
                  {"movement_type", "adjustment"},
                  {"quantity", -units},
                  {"unit_cost", receipt.unitCost},
                  {"total_cost", roundMoney(receipt.unitCost * units)},
                  {"reference_id", sale.saleId},
                  {"reference_type", BACKORDER_SETTLEMENT_REFERENCE_TYPE},
                  {"reason", std::string(BACKORDER_SETTLEMENT_REASON) + ADJUSTMENT_REASON_NOTE_SEPARATOR +
                                 receipt.purchaseOrderId},
                  {"performed_by", receipt.performedBy ? Json(*receipt.performedBy) : Json(nullptr)},
                  {"movement_date", receipt.movementDate}};
    // Must come before the re-costing, which reads the settlements back from stock_movements and
    // would otherwise miss this one.
    db::insert(context, "stock_movements", movement);
    recostSaleProduct(context, receipt.productId, sale.saleId);
  }
  return roundUnits(receipt.receivedUnits - remaining);
}

// Replaces the provisional cost of owed units with what they really cost once they arrived, spread
// over all units of the product in the sale. With 10 sold, 4 of them owed at 2 and later settled
// at 3, the difference is 4 and the cost becomes 2 + 4 / 10 = 2.40. It is recomputed from the
// ledger each time and does not build on the lines' present cost, so repeating it gives the same
// figure.
void recostSaleProduct(CallContext& context, const std::string& productId, const std::string& saleId,
                       const db::WriteOptions& options) {
  auto entries = readOwedEntries(context, productId, saleId);
  if (entries.empty()) return;
  // The read was limited to one sale, so there is at most this one entry.
  const OwedEntry& entry = entries.front();
  Json lines = context.db().query(
      "SELECT id, quantity, cost_price FROM sale_items WHERE sale_id = ? AND product_id = ? AND _deleted = 0",
      Json::array({saleId, productId}));
  double soldUnits = 0;
  for (const Json& line : lines) soldUnits += numberOr(line["quantity"]);
  // Without sold units there is nothing to spread the cost over, and the division below would be
  // by zero.
  if (!(soldUnits > 0)) return;

  double average = entry.averageCost();
  double unmatched = entry.owedUnits;
  double difference = 0;
  for (const auto& settlement : entry.settlements) {
    // Settlements count only up to the units owed: with 4 owed, settlements of 3 and 2 match 3 and
    // 1. One without a cost still uses up its units but leaves them at the average.
    double matched = std::min(settlement.units, unmatched);
    unmatched -= matched;
    if (settlement.unitCost > 0) difference += matched * (settlement.unitCost - average);
  }
  double cost = roundMoney(average + difference / soldUnits);
  // Lines that already hold this cost are left alone, so a repeated run writes nothing for them.
  for (const Json& line : lines)
    if (!line["cost_price"].is_number() || line["cost_price"].get<double>() != cost)
      db::update(context, "sale_items", line["id"].get<std::string>(), Json{{"cost_price", cost}}, options);
}

// Reduces a pulled page to the few fields recostSalesTouchedByPull reads, so the full rows need
// not be held until then. It appends to `keep`, so several pages can be gathered in turn, and both
// arrays exist afterwards even if the page was unusable.
void keepPulledRecostRows(const Json& pulled, Json& keep) {
  if (!keep.is_object()) keep = Json::object();
  if (!keep.contains("stock_movements") || !keep["stock_movements"].is_array()) keep["stock_movements"] = Json::array();
  if (!keep.contains("sale_items") || !keep["sale_items"].is_array()) keep["sale_items"] = Json::array();
  if (!pulled.is_object()) return;
  if (pulled.contains("stock_movements") && pulled["stock_movements"].is_array())
    for (const Json& movement : pulled["stock_movements"])
      if (movement.is_object() && movement.value("reference_type", Json()) == BACKORDER_SETTLEMENT_REFERENCE_TYPE)
        keep["stock_movements"].push_back(Json{{"reference_type", movement["reference_type"]},
                                               {"reference_id", movement.value("reference_id", Json())},
                                               {"product_id", movement.value("product_id", Json())}});
  // Sale lines are kept without checking for a settlement, since that lookup needs the database
  // and is done once for all of them later.
  if (pulled.contains("sale_items") && pulled["sale_items"].is_array())
    for (const Json& line : pulled["sale_items"])
      if (line.is_object())
        keep["sale_items"].push_back(
            Json{{"sale_id", line.value("sale_id", Json())}, {"product_id", line.value("product_id", Json())}});
}

// Run it after the pulled rows are stored, because it re-costs from the database and uses `pulled`
// only to learn which sales to look at. A read-only inspection session returns at once, as
// re-costing writes.
void recostSalesTouchedByPull(CallContext& context, const Json& pulled, const std::optional<std::string>& storeId) {
  if (context.session().read_only_inspection) return;
  try {
    std::vector<std::pair<std::string, std::string>> pairs;  // (sale, product), first seen first
    std::set<std::pair<std::string, std::string>> seen;
    // Drops pairs with a missing id and repeated pairs, so a sale with several pulled settlements
    // is re-costed once per product.
    auto add = [&](const Json& sale, const Json& product) {
      if (!sale.is_string() || !product.is_string()) return;
      auto pair = std::make_pair(sale.get<std::string>(), product.get<std::string>());
      if (seen.insert(pair).second) pairs.push_back(pair);
    };
    if (pulled.is_object() && pulled.contains("stock_movements") && pulled["stock_movements"].is_array())
      for (const Json& movement : pulled["stock_movements"])
        if (movement.is_object() && movement.value("reference_type", Json()) == BACKORDER_SETTLEMENT_REFERENCE_TYPE)
          add(movement.value("reference_id", Json()), movement.value("product_id", Json()));

    // Pulled sale lines matter when this till already holds a settlement for their sale.
    std::vector<std::pair<std::string, std::string>> lines;
    // Sales are looked up once each, however many of their lines were pulled, while `lines` keeps
    // the product of each line for the match below.
    std::vector<std::string> saleIds;
    std::set<std::string> saleSeen;
    if (pulled.is_object() && pulled.contains("sale_items") && pulled["sale_items"].is_array())
      for (const Json& line : pulled["sale_items"]) {
        if (!line.is_object() || !line.value("sale_id", Json()).is_string() || !line.value("product_id", Json()).is_string())
          continue;
        lines.emplace_back(line["sale_id"].get<std::string>(), line["product_id"].get<std::string>());
        if (saleSeen.insert(lines.back().first).second) saleIds.push_back(lines.back().first);
      }
    std::set<std::pair<std::string, std::string>> settled;
    // Bounds the id list handed to one statement: 1200 sales take three reads, of 500, 500 and
    // 200.
    constexpr std::size_t kChunk = 500;
    for (std::size_t start = 0; start < saleIds.size(); start += kChunk) {
      Json chunk = Json::array();
      for (std::size_t i = start; i < saleIds.size() && i < start + kChunk; ++i) chunk.push_back(saleIds[i]);
      Json rows = context.db().query(
          "SELECT DISTINCT reference_id, product_id FROM stock_movements WHERE _deleted = 0 AND reference_type = ? "
          "AND reference_id IN (SELECT value FROM json_each(?))",
          Json::array({BACKORDER_SETTLEMENT_REFERENCE_TYPE, chunk.dump()}));
      for (const Json& row : rows) settled.emplace(textOr(row["reference_id"]), textOr(row["product_id"]));
    }
    // Matches on sale and product together, so a settlement for one product does not re-cost the
    // other products of that sale.
    for (const auto& line : lines)
      if (settled.count(line)) add(Json(line.first), Json(line.second));

    db::WriteOptions options;
    // The writes carry the store given by the caller, which need not be the session's active one.
    options.store_id = storeId;
    for (const auto& [sale, product] : pairs) recostSaleProduct(context, product, sale, options);
  } catch (const StorageError&) {
    throw;  // the transaction may be gone: never go on after the disk failed
  } catch (const std::exception& error) {
    // The failure is reported but not passed on, so the caller carries on with its pull even
    // though the re-costing stopped.
    context.reportCrash(Json{{"message", std::string("Re-costing sales after a pull failed: ") + error.what()},
                             {"context", Json{{"area", "sync-pull-recost"}}}});
  }
}

// True once the active store's movements have a sync time and no cursor is left over. No state
// row, no sync time or a remaining cursor all answer false. recordSaleItemStock writes its
// oversell compensation only when this holds.
bool movementLogIsComplete(CallContext& context) {
  const auto& store = context.session().active_store_id;
  Json rows = context.db().query(
      "SELECT last_synced_at, server_cursor FROM _sync_state WHERE store_id = ? AND table_name = 'stock_movements'",
      Json::array({store ? *store : std::string()}));
  if (rows.empty()) return false;
  const Json& last = rows[0]["last_synced_at"];
  const Json& cursor = rows[0]["server_cursor"];
  return last.is_string() && !last.get<std::string>().empty() && (cursor.is_null() || cursor == "");
}

// Connects the generic writes to the quantity rule above. It has to run before movements are
// written, since the stock code writes movements and leaves the batch quantity to this resolver.
void installBatchResolver() { db::setBatchResolver(resolveForWrites); }

}  // namespace core::stock
