// The database side of a push on a backlog: preparing the batches of a 10,000-row queue,
// shaping one batch of it, and settling a 50-change batch with an all-accepted answer.
#include "core.h"
#include "db/sqlite_backend.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using core::Json;

// Starts from no database image (null, length 0), so each benchmark gets a core of its own and no
// rows carry over from another. The store set here, store-1, is the one the preparePush calls
// name.
std::unique_ptr<core::Core> memoryCore() {
  auto core = std::make_unique<core::Core>(core::db::SqliteBackend::fromImage(nullptr, 0), core::nativeEnvironment());
  core->call("initDatabase", Json::array());
  core->call("setActiveStoreId", Json::array({"store-1"}));
  return core;
}

// Unwraps the result of a call. An answer with an error key becomes an exception carrying the
// operation and the whole answer, so a failed call cannot be timed as a fast one.
Json must(core::Core& core, const std::string& op, const Json& args) {
  Json answer = core.call(op, args);
  if (answer.contains("error")) throw std::runtime_error(op + ": " + answer.dump());
  return answer["result"];
}

// A till's backlog: new customers, sales movements, and price edits of a few products.
void queueBacklog(core::Core& core, int rows, int offset = 0) {
  // Ids come from the running number, so a caller that queues again must move offset on by rows to
  // get new customers, movements and sales.
  for (int i = offset; i < offset + rows; ++i) {
    std::string id = std::to_string(i);
    switch (i % 4) {
      case 0:
        must(core, "addToSyncQueue", Json::array({"customers", "c" + id, "INSERT",
                                                  {{"id", "c" + id}, {"first_name", "Customer " + id}, {"store_id", "store-1"},
                                                   {"created_at", "2026-12-16T07:25:40.123Z"}}}));
        break;
      case 1:
        must(core, "addToSyncQueue", Json::array({"stock_movements", "m" + id, "INSERT",
                                                  {{"id", "m" + id}, {"product_id", "p1"}, {"quantity", -1},
                                                   {"reference_type", "sale"}, {"reference_id", "s" + id}}}));
        break;
      case 2:
        must(core, "addToSyncQueue", Json::array({"sales", "s" + id, "INSERT", {{"id", "s" + id}, {"total_amount", 12.5}}}));
        break;
      default:
        // Only numbers with remainder 3 get here, so i % 40 yields just ten ids: p3, p7, up to
        // p39. Rows 3 and 43 both edit p3, with different prices.
        must(core, "addToSyncQueue", Json::array({"products", "p" + std::to_string(i % 40), "UPDATE",
                                                  {{"selling_price", i}, {"_version", 1}}}));
    }
  }
}

void PreparePushOf10000Rows(benchmark::State& state) {
  auto core = memoryCore();
  queueBacklog(*core, 10'000);
  // The queue is filled once, outside the timed loop; each iteration prepares the same backlog
  // again.
  for (auto _ : state) benchmark::DoNotOptimize(must(*core, "preparePush", Json::array({true, {{"storeId", "store-1"}}, nullptr})));
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(PreparePushOf10000Rows)->Unit(benchmark::kMillisecond);

void ShapeOneBatchOf10000RowQueue(benchmark::State& state) {
  auto core = memoryCore();
  queueBacklog(*core, 10'000);
  Json batch = must(*core, "preparePush", Json::array({true, {{"storeId", "store-1"}}, nullptr}))["batches"][0];
  for (auto _ : state) benchmark::DoNotOptimize(must(*core, "shapePushBatch", Json::array({batch})));
  // The rate is per change in the batch, so it stays comparable if the batch size changes.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch["changes"].size()));
}
BENCHMARK(ShapeOneBatchOf10000RowQueue)->Unit(benchmark::kMicrosecond);

void SettleA50ChangeBatch(benchmark::State& state) {
  auto core = memoryCore();
  int offset = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Queueing, preparing and shaping run with the clock paused, because settling needs a freshly
    // shaped batch each time.
    queueBacklog(*core, 50, offset);
    offset += 50;
    Json prepared = must(*core, "preparePush", Json::array({true, {{"storeId", "store-1"}}, nullptr}));
    Json shaped = must(*core, "shapePushBatch", Json::array({prepared["batches"][0]}));
    Json versions = Json::object();
    // Gives each shaped record version 2, keyed by table and then record id; a record that occurs
    // twice keeps one entry. With the empty failed list this makes the all-accepted answer.
    for (const Json& change : shaped["changes"]) versions[change["table_name"].get<std::string>()][change["record_id"].get<std::string>()] = 2;
    Json answer{{"success", true}, {"failed", Json::array()}, {"versions", versions}};
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(*core, "applyPushAnswer", Json::array({shaped, answer})));
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(SettleA50ChangeBatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
