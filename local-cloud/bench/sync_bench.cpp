// Prints the local cloud's push and pull figures on loopback: a 50-change push, a 500-row
// pull page, and a full pull of 20,000 rows, each against its budget (50 ms, 100 ms, 3 s).
// Figures only; nothing here fails on speed.
#include "local_cloud_process.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <vector>

using localcloud::testing::HttpAnswer;
using localcloud::testing::LocalCloudProcess;
using nlohmann::json;

namespace {

// steady_clock does not jump when the system time is adjusted, so a sample cannot come out
// negative or inflated by that.
double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

json product(int i, const std::string& store) {
  char id[40];
  // The row number fills the last UUID group: 49 gives "...-000000000049". That is 36 characters
  // plus the NUL, within the 40 bytes.
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
  return {{"id", id}, {"name", "Product " + std::to_string(i)}, {"barcode", std::to_string(600000000 + i)},
          {"price", 12.5 + i % 7}, {"cost_price", 9.25}, {"category_id", "c0a80101-0000-4000-8000-000000000001"},
          {"reorder_level", 10}, {"unit", "pcs"}, {"is_active", 1}, {"store_id", store},
          {"created_at", "2024-03-01 10:00:00"}, {"updated_at", "2024-03-01 10:00:00"}};
}

// Builds the push body for rows first to first + count - 1. Queue ids are the row number plus one,
// so they start at 1 and do not repeat between batches: first = 50 gives ids 51 to 100.
json batchOf(int first, int count, const std::string& store) {
  json changes = json::array();
  for (int i = first; i < first + count; ++i) {
    json payload = product(i, store);
    changes.push_back({{"id", i + 1}, {"table_name", "products"}, {"record_id", payload["id"]}, {"operation", "INSERT"},
                       {"payload", payload}, {"created_at", "2024-03-01T10:00:00.000Z"}, {"retry_count", 0},
                       {"last_error", nullptr}, {"next_retry_at", nullptr}});
  }
  return {{"changes", changes}};
}

// Takes the samples by value, so sorting leaves the caller's list alone, and needs at least one.
// With an even count the median is the upper middle one: index 200 of 400. The verdict rests on
// the median; the worst sample is just printed.
void report(const char* name, std::vector<double> samples, double budget_ms) {
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  double worst = samples.back();
  std::printf("%-28s median %8.2f ms  worst %8.2f ms  (budget %.0f ms, %zu runs) %s\n", name, median, worst, budget_ms,
              samples.size(), median <= budget_ms ? "within budget" : "OVER BUDGET");
}

}  // namespace

int main() {
  LocalCloudProcess cloud;
  HttpAnswer registered = cloud.api("POST", "/register", {{"email", "bench@example.test"}, {"password", "bench password"}});
  if (registered.status != 200) {
    std::fprintf(stderr, "register failed: %s\n", registered.body.c_str());
    return 1;
  }
  std::string token = registered.json()["token"];
  std::string store = registered.json()["store_id"];
  std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + token}, {"X-Store-Id", store}};

  const int kRows = 20000;
  std::vector<double> pushes;
  for (int first = 0; first < kRows; first += 50) {
    // Built before the timer starts, so generating the 50 changes is not measured. 20,000 rows
    // make 400 samples.
    std::string body = batchOf(first, 50, store).dump();
    auto start = std::chrono::steady_clock::now();
    HttpAnswer answer = cloud.request("POST", "/api/v1/app/sync/push", body, headers);
    pushes.push_back(msSince(start));
    if (answer.status != 200) {
      std::fprintf(stderr, "push failed: %s\n", answer.body.c_str());
      return 1;
    }
  }
  report("push, 50 changes", pushes, 50);

  std::vector<double> pages;
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    // Sends no cursor, so the 20 runs read the same first page. The size check makes sure that a
    // full page was timed.
    HttpAnswer answer = cloud.request("POST", "/api/v1/app/sync/pull", "{}", headers);
    pages.push_back(msSince(start));
    if (answer.json()["changes"]["products"].size() != 500) {
      std::fprintf(stderr, "unexpected page: %.200s\n", answer.body.c_str());
      return 1;
    }
  }
  report("pull, one 500-row page", pages, 100);

  std::vector<double> full;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    json cursors = json::object();
    size_t rows = 0;
    // Asks for pages until no table in the answer reports has_more. Parsing the pages is part of
    // the measured time here, unlike in the single-page figure.
    for (bool more = true; more;) {
      HttpAnswer answer = cloud.request("POST", "/api/v1/app/sync/pull", json({{"page_cursor", cursors}}).dump(), headers);
      json page = answer.json();
      more = false;
      for (auto& [table, list] : page["changes"].items()) {
        if (table == "products") rows += list.size();
        // The last row's stamp and id mark where the next page starts for that table; an empty
        // list leaves its earlier cursor in place.
        if (!list.empty()) cursors[table] = {{"updated_at", list.back()["updated_at"]}, {"id", list.back()["id"]}};
        more = more || page["has_more"][table].get<bool>();
      }
    }
    full.push_back(msSince(start));
    // Lost or repeated rows would make the time meaningless, so the run fails on a wrong count.
    if (rows != kRows) {
      std::fprintf(stderr, "full pull gave %zu rows\n", rows);
      return 1;
    }
  }
  report("full pull, 20,000 rows", full, 3000);
  return cloud.stop() == 0 ? 0 : 1;
}
