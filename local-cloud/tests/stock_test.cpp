// Batch quantities in the cloud: derived from the batch's movements by the tills' ledger rule,
// whatever quantity the tills push, so the cloud ends where the tills end.
#include "cloud_fixture.h"

#include <algorithm>
#include <random>

namespace localcloud::testing {
namespace {

class StockTest : public CloudTest {};

// A till as far as stock goes: its batches' stored quantities and versions, its movement log,
// its queue and its pull windows. Its ledger is the tills' rule: the stored quantity follows the
// live movements, except where it holds more than the inbound movements explain.
struct Till {
  Till(std::string till_name, std::string till_token, std::string till_store)
      : name(std::move(till_name)), token(std::move(till_token)), store(std::move(till_store)) {}
  std::string name;
  std::string token;
  std::string store;
  struct Movement {
    std::string batch;
    double quantity = 0;
    bool deleted = false;
  };
  std::map<std::string, double> stored;
  std::map<std::string, int64_t> versions;
  std::map<std::string, Movement> log;
  json queue = json::array();
  int64_t next_queue_id = 1;
  int created = 0;
  json windows = json::object();

  struct Change {
    double delta = 0;
    double inbound = 0;
  };
  static Change movementChange(double quantity, bool forward = true) {
    Change change{quantity, std::max(quantity, 0.0)};
    if (!forward) change = {-change.delta, -change.inbound};
    return change;
  }
  // The batch's quantity once its log already holds the change.
  double resolve(const std::string& batch, Change change) const {
    double total = 0, inbound = 0;
    for (const auto& [id, movement] : log) {
      if (movement.batch != batch || movement.deleted) continue;
      total += movement.quantity;
      inbound += std::max(movement.quantity, 0.0);
    }
    double now = stored.count(batch) ? stored.at(batch) : 0;
    bool carve_out = now > inbound - change.inbound;
    return carve_out ? std::max(now + change.delta, 0.0) : std::max(total, 0.0);
  }

  std::string stamp() {
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-01T10:%02d:%02d.%03dZ", created / 60000 % 60, created / 1000 % 60, created % 1000);
    ++created;
    return text;
  }
  void enqueue(const std::string& table, const std::string& record, const std::string& operation, json payload) {
    queue.push_back(CloudTest::change(next_queue_id++, table, record, operation, std::move(payload), stamp()));
  }
  // The generic writes: the movement goes in, then the batch follows it through an update.
  void writeMovement(const std::string& id, const std::string& batch, double quantity, const char* type) {
    log[id] = {batch, quantity, false};
    enqueue("stock_movements", id, "INSERT",
            {{"product_id", "p1"}, {"stock_batch_id", batch}, {"movement_type", type}, {"quantity", quantity}, {"store_id", store}});
    followBatch(batch, movementChange(quantity));
  }
  void deleteMovement(const std::string& id) {
    Movement& movement = log.at(id);
    movement.deleted = true;
    enqueue("stock_movements", id, "DELETE", {{"store_id", store}});
    followBatch(movement.batch, movementChange(movement.quantity, false));
  }
  void followBatch(const std::string& batch, Change change) {
    double quantity = resolve(batch, change);
    if (quantity == stored[batch]) return;
    stored[batch] = quantity;
    enqueue("stock_batches", batch, "UPDATE", {{"quantity", quantity}, {"_version", versions[batch]}});
  }
  void addBatch(const std::string& batch, double quantity) {
    stored[batch] = quantity;
    versions[batch] = 1;
    enqueue("stock_batches", batch, "INSERT", {{"product_id", "p1"}, {"quantity", quantity}, {"store_id", store}});
  }

  void push() {
    if (queue.empty()) return;
    json answer = CloudTest::push(token, store, queue);
    EXPECT_TRUE(answer["failed"].empty()) << name << " had changes refused: " << answer["failed"].dump();
    const json assigned = answer["versions"].value("stock_batches", json::object());
    for (auto& [record, version] : assigned.items()) versions[record] = version.get<int64_t>();
    queue = json::array();
  }
  // A sync run: push, then every page of the pull; a pulled batch's quantity is left out and the
  // batch follows its log, as on a till.
  void sync() {
    push();
    json cursors = json::object();
    std::string window_time;
    for (bool more = true; more;) {
      json answer = CloudTest::pull(token, store, {{"last_synced", windows}, {"page_cursor", cursors}});
      if (window_time.empty()) window_time = answer["server_timestamp"];
      std::map<std::string, Change> touched;
      for (const json& row : answer["changes"].value("stock_batches", json::array())) {
        std::string id = row["id"];
        if (!stored.count(id)) stored[id] = 0;
        versions[id] = row["_version"];
        touched[id];
      }
      for (const json& row : answer["changes"].value("stock_movements", json::array())) {
        std::string id = row["id"], batch = row["stock_batch_id"];
        bool deleted = row["_deleted"] == 1;
        bool known = log.count(id) > 0;
        log[id] = {batch, row["quantity"].get<double>(), deleted};
        Change& change = touched[batch];
        if (!known && !deleted) {
          Change moved = movementChange(row["quantity"].get<double>());
          change.delta += moved.delta;
          change.inbound += moved.inbound;
        }
      }
      for (const auto& [batch, change] : touched)
        if (stored.count(batch)) stored[batch] = resolve(batch, change);
      more = false;
      for (auto& [table, rows] : answer["changes"].items()) {
        if (!rows.empty()) cursors[table] = {{"updated_at", rows.back()["updated_at"]}, {"id", rows.back()["id"]}};
        if (answer["has_more"][table].get<bool>()) more = true;
        else windows[table] = window_time;
      }
    }
  }
};

std::map<std::string, double> cloudQuantities(const Account& account) {
  std::map<std::string, double> quantities;
  for (const json& row : CloudTest::admin("GET", "/rows?account_id=" + account.account_id + "&table=stock_batches"))
    quantities[row["id"]] = row["quantity"].get<double>();
  return quantities;
}

// Two tills sell, receive and void on the same batches, pushing and syncing in a random order;
// each pushes its own view of the batch's quantity. Once both have synced twice, the tills and
// the cloud hold the same quantity, the one the merged movement log gives.
TEST_F(StockTest, TwoTillsSellingTheSameBatchesConvergeWithTheCloud) {
  const unsigned seed = seedFromEnvironment("TAVIMOR_CLOUD_STOCK_SEED", 20241);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  for (int round = 0; round < 3; ++round) {
    Account account = registerAccount("two-tills", "TVR-TILLA0001");
    HttpAnswer second = cloud().api("POST", "/login",
                                    {{"email", cloud().api("GET", "/user", nullptr, auth(account.token)).json()["email"]},
                                     {"password", "correct horse"}, {"device_id", "TVR-TILLB0001"}});
    ASSERT_EQ(second.status, 200);
    Till tills[2] = {{"till A", account.token, account.store_id}, {"till B", second.json()["token"], account.store_id}};
    const std::vector<std::string> batches = {"batch-1", "batch-2"};
    // Till A receives both batches: an empty batch, then the purchase that fills it.
    for (const std::string& batch : batches) {
      tills[0].addBatch(batch, 0);
      tills[0].writeMovement("A-in-" + batch, batch, 60, "purchase");
    }
    tills[0].sync();
    tills[1].sync();

    int counter = 0;
    for (int step = 0; step < 150; ++step) {
      Till& till = tills[random() % 2];
      const std::string& batch = batches[random() % batches.size()];
      int kind = static_cast<int>(random() % 10);
      std::string id = till.name.substr(5) + "-m" + std::to_string(++counter);
      if (kind < 5) {
        int units = 1 + static_cast<int>(random() % 4);
        if (till.stored[batch] >= units) till.writeMovement(id, batch, -units, "sale");
      } else if (kind == 5) {
        till.writeMovement(id, batch, 5 + static_cast<int>(random() % 10), "purchase");
      } else if (kind == 6) {
        std::vector<std::string> sales;
        for (const auto& [movement, entry] : till.log)
          if (!entry.deleted && entry.quantity < 0) sales.push_back(movement);
        if (!sales.empty()) till.deleteMovement(sales[random() % sales.size()]);
      } else if (kind < 9) {
        till.push();
      } else {
        till.sync();
      }
    }
    for (int cycle = 0; cycle < 2; ++cycle)
      for (Till& till : tills) till.sync();

    std::map<std::string, double> from_log;
    for (const auto& [id, movement] : tills[0].log)
      if (!movement.deleted) from_log[movement.batch] += movement.quantity;
    for (auto& [batch, total] : from_log) total = std::max(total, 0.0);
    EXPECT_EQ(tills[0].log.size(), tills[1].log.size()) << "round " << round;
    EXPECT_EQ(tills[0].stored, from_log) << "round " << round;
    EXPECT_EQ(tills[1].stored, from_log) << "round " << round;
    EXPECT_EQ(cloudQuantities(account), from_log) << "round " << round;

    // A new till restoring from the cloud reads the same figures.
    auto fresh = pullAll(account.token, account.store_id);
    std::map<std::string, double> restored;
    for (const auto& [id, row] : fresh["stock_batches"]) restored[id] = row["quantity"].get<double>();
    EXPECT_EQ(restored, from_log) << "round " << round;
  }
}

// The rule case by case: a batch follows its live movements, and a stored quantity that its
// inbound movements do not explain (stock entered before the ledger) takes each change instead.
TEST_F(StockTest, TheCloudAppliesTheLedgerRuleToEachPushedChange) {
  struct Case {
    const char* name;
    double inserted;                           // the quantity the batch was inserted with
    std::vector<std::pair<std::string, double>> movements;  // id, quantity; a "-id" deletes id
    double expected;
  };
  const Case cases[] = {
      {"empty batch filled and sold from", 0, {{"in", 20}, {"s1", -3}, {"s2", -4}}, 13},
      {"a voided sale gives its units back", 0, {{"in", 20}, {"s1", -3}, {"-s1", 0}}, 20},
      {"never below zero", 0, {{"in", 2}, {"s1", -5}}, 0},
      {"opening stock without a movement takes each change", 40, {{"s1", -3}, {"s2", -2}}, 35},
      {"opening stock, then a delivery on top", 40, {{"s1", -5}, {"in", 10}}, 45},
  };
  for (const Case& c : cases) {
    Account account = registerAccount("ledger-rule");
    std::string store = account.store_id;
    json changes = json::array();
    int64_t queue_id = 1;
    changes.push_back(change(queue_id++, "stock_batches", "b1", "INSERT", {{"product_id", "p1"}, {"quantity", c.inserted}, {"store_id", store}}));
    for (const auto& [id, quantity] : c.movements) {
      if (id[0] == '-') {
        changes.push_back(change(queue_id++, "stock_movements", id.substr(1), "DELETE", {{"store_id", store}}));
      } else {
        changes.push_back(change(queue_id++, "stock_movements", id, "INSERT",
                                 {{"product_id", "p1"}, {"stock_batch_id", "b1"}, {"movement_type", quantity > 0 ? "purchase" : "sale"},
                                  {"quantity", quantity}, {"store_id", store}}));
      }
      // The till's own figure, which the cloud does not take: it may be stale.
      changes.push_back(change(queue_id++, "stock_batches", "b1", "UPDATE", {{"quantity", 999}, {"_version", 1}}));
    }
    json answer = push(account.token, store, changes);
    EXPECT_TRUE(answer["failed"].empty()) << c.name << ": " << answer["failed"].dump();
    EXPECT_EQ(cloudQuantities(account)["b1"], c.expected) << c.name;
    EXPECT_EQ(answer["versions"]["stock_batches"]["b1"], 1) << c.name << ": a quantity the cloud derives is no edit";
  }
}

// A movement that reaches the cloud before its batch counts once the batch arrives.
TEST_F(StockTest, MovementsPushedBeforeTheirBatchCountWhenItArrives) {
  Account account = registerAccount("late-batch");
  std::string store = account.store_id;
  push(account.token, store,
       {change(1, "stock_movements", "in", "INSERT", {{"product_id", "p1"}, {"stock_batch_id", "b1"}, {"movement_type", "purchase"}, {"quantity", 12}, {"store_id", store}}),
        change(2, "stock_movements", "s1", "INSERT", {{"product_id", "p1"}, {"stock_batch_id", "b1"}, {"movement_type", "sale"}, {"quantity", -5}, {"store_id", store}})});
  push(account.token, store, change(3, "stock_batches", "b1", "INSERT", {{"product_id", "p1"}, {"quantity", 0}, {"store_id", store}}));
  EXPECT_EQ(cloudQuantities(account)["b1"], 7);
}

}  // namespace
}  // namespace localcloud::testing
