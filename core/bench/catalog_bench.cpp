// Prints how long the catalogue's two product lists take through the call surface on a
// desktop database file of 20,000 products with 100,000 batches (5 each, some expired, some
// empty, some adjustments) and a stock audit per tenth product: getProductsWithDetails (the
// Catalog tab) and getProductsWithStock (the till). Goal: at most 250 ms each.
#include "bench_support.h"
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"
#include "util/js_json.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kStore = "store-bench";
constexpr int kProducts = 20000;
constexpr int kBatchesPerProduct = 5;

std::unique_ptr<core::Core> openCore(const std::filesystem::path& folder) { return benchsupport::openCore(folder, kStore); }

void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *category, *product, *batch, *audit;
  sqlite3_prepare_v2(db, "INSERT INTO categories (id, name, store_id) VALUES (?, ?, ?)", -1, &category, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO products (id, name, generic_name, category_id, selling_price, reorder_level, store_id, "
                     "created_at) VALUES (?, ?, ?, ?, 100, ?, ?, ?)",
                     -1, &product, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                     "created_at, updated_at, store_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &batch, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO stock_audits (id, product_id, expected_quantity, actual_quantity, difference, user_id, "
                     "status, reconciled_at) VALUES (?, ?, 1, 1, 0, 'bench', 'reconciled', '2026-06-01T00:00:00.000Z')",
                     -1, &audit, nullptr);
  auto text = [](sqlite3_stmt* stmt, int at, const std::string& value) {
    sqlite3_bind_text(stmt, at, value.c_str(), -1, SQLITE_TRANSIENT);
  };
  auto step = [](sqlite3_stmt* stmt) {
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  };
  for (int c = 0; c < 40; ++c) {
    text(category, 1, "c" + std::to_string(c));
    text(category, 2, "category " + std::to_string(c));
    text(category, 3, kStore);
    step(category);
  }
  std::mt19937 random(7);
  for (int p = 0; p < kProducts; ++p) {
    std::string pid = "p" + std::to_string(p);
    char created[32];
    std::snprintf(created, sizeof created, "2026-%02d-%02dT00:00:%02d.000Z", 1 + p % 12, 1 + p % 28, p % 60);
    text(product, 1, pid);
    text(product, 2, "product " + std::to_string(p));
    text(product, 3, "generic " + std::to_string(p % 500));
    text(product, 4, "c" + std::to_string(p % 40));
    sqlite3_bind_int(product, 5, p % 3 == 0 ? 0 : 10);
    text(product, 6, kStore);
    text(product, 7, created);
    step(product);
    for (int b = 0; b < kBatchesPerProduct; ++b) {
      std::string bid = pid + "-b" + std::to_string(b);
      char expiry[16];
      std::snprintf(expiry, sizeof expiry, "%04d-%02d-%02d", 2025 + b, 1 + (p + b) % 12, 1 + (p + b) % 28);
      bool undated = b == 4 && p % 2 == 0;
      text(batch, 1, bid);
      text(batch, 2, pid);
      text(batch, 3, (b == 3 ? "ADJ-" : "PO-") + std::to_string(b));
      if (undated) sqlite3_bind_null(batch, 4);
      else text(batch, 4, expiry);
      sqlite3_bind_int(batch, 5, static_cast<int>(random() % 4 == 0 ? 0 : random() % 50));
      sqlite3_bind_double(batch, 6, b == 2 ? 0 : 40 + b);
      char made[32];
      std::snprintf(made, sizeof made, "2026-0%d-01T00:00:00.000Z", 1 + b);
      text(batch, 7, made);
      text(batch, 8, made);
      text(batch, 9, kStore);
      step(batch);
    }
    if (p % 10 == 0) {
      text(audit, 1, "a" + std::to_string(p));
      text(audit, 2, pid);
      step(audit);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  for (auto* stmt : {category, product, batch, audit}) sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Processor time of this thread: on a shared, loaded machine it moves far less than the
// wall clock, so both are printed.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Timings taken on a busy machine say little without how busy it was.
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(file >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

int rounds() {
  const char* setting = std::getenv("TAVIMOR_CATALOG_BENCH_ROUNDS");
  int count = setting ? std::atoi(setting) : 7;
  return count > 0 ? count : 7;
}

// The call every home makes: the request as text in, the answer as text out. With `values`, the
// same call answered as values and then printed, as every home did before lists were written
// as text (printed once, beside, for comparison).
std::size_t callOnce(core::Core& core, const char* op, bool values) {
  const std::string request = Json{{"op", op}, {"args", Json::array()}}.dump();
  std::string answer = values ? core::toJsJson(core.callRequest(Json::parse(request)))
                              : core.answerRequestText(request).text();
  return answer.size();
}

// FNV-1a of an answer's bytes: a change that must keep every answer byte for byte shows here.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

void report(core::Core& core, const char* op, bool values = false) {
  std::vector<double> times, cpu;
  const std::string answer = core.answerRequestText(Json{{"op", op}, {"args", Json::array()}}.dump()).text();
  std::size_t rows = Json::parse(answer)["result"].size();
  for (int round = 0; round < rounds(); ++round) {
    auto start = Clock::now();
    double cpuStart = threadCpuMs();
    callOnce(core, op, values);
    cpu.push_back(threadCpuMs() - cpuStart);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%-24s %6zu rows  median %7.1f ms  worst %7.1f ms  cpu median %7.1f ms  (goal <= 250 ms)%s\n", op, rows,
              times[times.size() / 2], times.back(), cpu[cpu.size() / 2], values ? "  as values, then printed" : "");
  if (!values)
    std::printf("%-24s %zu bytes, FNV-1a %016llx\n", "", answer.size(), static_cast<unsigned long long>(fnv1a(answer)));
}

}  // namespace

int main() {
  auto folder = std::filesystem::temp_directory_path() / ("tavimor-catalog-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  {
    auto core = openCore(folder);
    core.reset();
    seed(folder / "tavimor.db");
    core = openCore(folder);
    std::printf("%d products, %d batches, load average %s\n", kProducts, kProducts * kBatchesPerProduct,
                loadAverage().c_str());
    // TAVIMOR_CATALOG_BENCH_ONLY names one list, so a profiler sees only its calls. getProductList
    // is a plain read of as many rows: what answering 20,000 rows costs on this machine.
    const char* only = std::getenv("TAVIMOR_CATALOG_BENCH_ONLY");
    for (const char* op : {"getProductsWithDetails", "getProductsWithStock", "getProductList"})
      if (!only || std::string(only) == op) report(*core, op);
    for (const char* op : {"getProductsWithDetails", "getProductsWithStock", "getProductList"})
      if (!only || std::string(only) == op) report(*core, op, true);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
