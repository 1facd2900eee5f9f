#include "customer_totals.h"

#include "instants.h"

#include <map>
#include <vector>

namespace core::db {

namespace {

constexpr const char* kTriggerPrefix = "_customer_totals_";

struct Definition {
  std::string name;
  std::string sql;
};

constexpr const char* kLive = " AND s._deleted = 0";

// The refunds of a customer's live sales in a store (`cid`, `sid` name them).
std::string refundedBy(const std::string& cid, const std::string& sid) {
  return "(SELECT sum(r.total_refunded) FROM sales s JOIN returns r ON r.sale_id = s.id WHERE s.customer_id = " + cid +
         " AND s.store_id = " + sid + kLive + " AND s.total_amount IS NOT NULL AND (r._deleted = 0 OR r._deleted IS NULL))";
}

// The sales total of a recount. New sales and returns add to the kept figure instead, so it
// may differ from a recount in the last bits of a double.
std::string soldBy(const std::string& cid, const std::string& sid) {
  return "(SELECT sum(s.total_amount) FROM sales s WHERE s.customer_id = " + cid + " AND s.store_id = " + sid + kLive +
         ")";
}

// Recounts the customers and stores that `keys` (a SELECT of `cid`, `sid`) names, from their
// sales and returns. The same statement fills the table from scratch.
std::string countFor(const std::string& keys) {
  return "INSERT INTO _customer_totals (customer_id, store_id, sold, refunded, visit_count, last_visit) "
         "SELECT k.cid, k.sid, " +
         soldBy("k.cid", "k.sid") + ", " + refundedBy("k.cid", "k.sid") +
         ", count(*), "
         "(SELECT s.transaction_date FROM sales s WHERE s.customer_id = k.cid AND s.store_id = k.sid" +
         kLive + " ORDER BY " + instantOrderKey("s.transaction_date") +
         " DESC, s.transaction_date DESC LIMIT 1) "
         "FROM (" +
         keys + ") k JOIN sales s ON s.customer_id = k.cid AND s.store_id = k.sid" + kLive + " GROUP BY k.cid, k.sid";
}

// A customer left without live sales in a store keeps no row there.
std::string recount(const std::string& keys) {
  return "DELETE FROM _customer_totals WHERE (customer_id, store_id) IN (SELECT cid, sid FROM (" + keys + ")); " +
         countFor(keys) + ";";
}

// `kept` plus `added` by sum()'s rules: a NULL adds nothing, and the figure stays NULL only
// while everything counted was NULL.
std::string plus(const std::string& kept, const std::string& added) {
  return "CASE WHEN " + added + " IS NULL THEN " + kept + " WHEN " + kept + " IS NULL THEN " + added + " ELSE " + kept +
         " + " + added + " END";
}

// A new live sale, the till's every sale, and a first download's every row: its total added,
// one more visit, the later of two dates, without reading the customer's other sales. The
// refunds change only when returns already name the sale (a return pulled before its sale).
std::string countNewSale() {
  const std::string date = "NEW.transaction_date";
  const std::string later = "CASE WHEN " + date + " IS NULL THEN last_visit WHEN last_visit IS NULL THEN " + date +
                            " WHEN " + instantOrderKey(date) + " > " + instantOrderKey("last_visit") + " OR (" +
                            instantOrderKey(date) + " = " + instantOrderKey("last_visit") + " AND " + date +
                            " > last_visit) THEN " + date + " ELSE last_visit END";
  const std::string refundsNamed = "EXISTS (SELECT 1 FROM returns WHERE sale_id = NEW.id)";
  // Without a row the customer had no live sale in the store, so only this sale's returns count.
  const std::string ownRefunds =
      "(SELECT sum(total_refunded) FROM returns WHERE sale_id = NEW.id AND NEW.total_amount IS NOT NULL "
      "AND (_deleted = 0 OR _deleted IS NULL))";
  return "INSERT INTO _customer_totals (customer_id, store_id, sold, refunded, visit_count, last_visit) VALUES "
         "(NEW.customer_id, NEW.store_id, NEW.total_amount, " +
         ownRefunds + ", 1, " + date + ") ON CONFLICT (customer_id, store_id) DO UPDATE SET sold = " +
         plus("sold", "NEW.total_amount") + ", refunded = CASE WHEN " + refundsNamed + " THEN " +
         refundedBy("NEW.customer_id", "NEW.store_id") + " ELSE refunded END, visit_count = visit_count + 1, "
         "last_visit = " + later + ";";
}

// A new return counts only when it is not deleted and its sale is live, keyed and has a total;
// it then adds its refund to that customer's row, which the live sale guarantees.
std::string countNewReturn() {
  return "UPDATE _customer_totals SET refunded = " + plus("refunded", "NEW.total_refunded") +
         " WHERE (customer_id, store_id) IN (SELECT s.customer_id, s.store_id FROM sales s WHERE s.id = NEW.sale_id" +
         kLive +
         " AND s.total_amount IS NOT NULL);";
}

std::string saleKey(const char* row) {
  return std::string("SELECT ") + row + ".customer_id AS cid, " + row + ".store_id AS sid";
}
std::string keyOfSale(const char* row) {
  return std::string("SELECT customer_id AS cid, store_id AS sid FROM sales WHERE id = ") + row + ".sale_id";
}

std::string trigger(const std::string& name, const std::string& event, const std::string& when,
                    const std::string& body) {
  return "CREATE TRIGGER " + std::string(kTriggerPrefix) + name + " AFTER " + event + " FOR EACH ROW WHEN " + when +
         " BEGIN " + body + " END";
}

// A changed column that decides what a sale adds to its customer's figures.
std::string anyChanged(const std::vector<const char*>& columns) {
  std::string sql = "(";
  for (const char* column : columns) {
    if (sql.size() > 1) sql += " OR ";
    sql += std::string("OLD.") + column + " IS NOT NEW." + column;
  }
  return sql + ")";
}

const std::vector<Definition>& definitions() {
  static const std::vector<Definition> all = [] {
    const std::string keyed = "NEW.customer_id IS NOT NULL AND NEW.store_id IS NOT NULL";
    const std::string oldKeyed = "OLD.customer_id IS NOT NULL AND OLD.store_id IS NOT NULL";
    const std::string saleColumns = "customer_id, store_id, total_amount, transaction_date, _deleted, id";
    const std::string saleChanged =
        anyChanged({"customer_id", "store_id", "total_amount", "transaction_date", "_deleted", "id"});
    const std::string movedSale = "(OLD.customer_id IS NOT NEW.customer_id OR OLD.store_id IS NOT NEW.store_id)";
    const std::string returnChanged = anyChanged({"sale_id", "total_refunded", "_deleted"});
    std::vector<Definition> list;
    list.push_back({"_customer_totals",
                    "CREATE TABLE _customer_totals (customer_id TEXT NOT NULL, store_id TEXT NOT NULL, sold, refunded, "
                    "visit_count INTEGER NOT NULL, last_visit, PRIMARY KEY (customer_id, store_id)) WITHOUT ROWID"});
    auto add = [&](const std::string& name, const std::string& event, const std::string& when, const std::string& keys) {
      list.push_back({kTriggerPrefix + name, trigger(name, event, when, recount(keys))});
    };
    // A sale written deleted adds nothing, so only a live one is counted on insert.
    list.push_back({std::string(kTriggerPrefix) + "sale_insert",
                    trigger("sale_insert", "INSERT ON sales", keyed + " AND NEW._deleted = 0", countNewSale())});
    // A sale that is not live adds nothing, its refunds included: a change that leaves it so,
    // or a deletion of it, changes no figure.
    add("sale_update", "UPDATE OF " + saleColumns + " ON sales",
        keyed + " AND " + saleChanged + " AND (OLD._deleted = 0 OR NEW._deleted = 0)", saleKey("NEW"));
    add("sale_update_moved", "UPDATE OF " + saleColumns + " ON sales",
        oldKeyed + " AND " + movedSale + " AND OLD._deleted = 0", saleKey("OLD"));
    add("sale_delete", "DELETE ON sales", oldKeyed + " AND OLD._deleted = 0", saleKey("OLD"));
    list.push_back({std::string(kTriggerPrefix) + "return_insert",
                    trigger("return_insert", "INSERT ON returns",
                            "NEW.sale_id IS NOT NULL AND (NEW._deleted = 0 OR NEW._deleted IS NULL)",
                            countNewReturn())});
    add("return_update", "UPDATE OF sale_id, total_refunded, _deleted ON returns", returnChanged, keyOfSale("NEW"));
    add("return_update_moved", "UPDATE OF sale_id ON returns", "OLD.sale_id IS NOT NEW.sale_id", keyOfSale("OLD"));
    add("return_delete", "DELETE ON returns", "OLD.sale_id IS NOT NULL", keyOfSale("OLD"));
    return list;
  }();
  return all;
}

std::map<std::string, std::string> storedDefinitions(Database& database) {
  std::map<std::string, std::string> stored;
  for (const Json& row : database.query(
           "SELECT name, sql FROM sqlite_master WHERE (type = 'table' AND name = '_customer_totals') "
           "OR (type = 'trigger' AND name LIKE '\\_customer\\_totals\\_%' ESCAPE '\\')"))
    stored[row["name"].get<std::string>()] = row["sql"].is_string() ? row["sql"].get<std::string>() : std::string();
  return stored;
}

bool current(Database& database) {
  auto stored = storedDefinitions(database);
  if (stored.size() != definitions().size()) return false;
  for (const Definition& definition : definitions()) {
    auto found = stored.find(definition.name);
    if (found == stored.end() || found->second != definition.sql) return false;
  }
  return true;
}

void dropAll(Database& database) {
  for (const auto& [name, sql] : storedDefinitions(database))
    database.execute((name == kCustomerTotalsTable ? "DROP TABLE IF EXISTS \"" : "DROP TRIGGER IF EXISTS \"") + name + "\"");
}

template <class Body>
void atomically(Database& database, Body&& body) {
  if (database.isInTransaction())
    body();
  else
    database.inTransaction(body);
}

}  // namespace

void keepCustomerTotals(Database& database) {
  if (current(database)) return;
  atomically(database, [&] {
    dropAll(database);
    for (const Definition& definition : definitions()) database.execute(definition.sql);
    // Every customer and store that has a live sale, through the triggers' own statements.
    database.execute(countFor(
        "SELECT DISTINCT customer_id AS cid, store_id AS sid FROM sales "
        "WHERE customer_id IS NOT NULL AND store_id IS NOT NULL AND _deleted = 0"));
  });
}

void dropCustomerTotals(Database& database) {
  atomically(database, [&] { dropAll(database); });
}

bool customerTotalsExist(Database& database) {
  return !database
              .query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({kCustomerTotalsTable}))
              .empty();
}

}  // namespace core::db
