// Prints the cost of one logCrash (lookup of the fingerprint's unsynced row, then the insert
// or the coalescing update, one transaction) on a database file that already holds 10,000
// feedback rows. Goal: at most 2 ms per call.
#include "core.h"
#include "db/bridge_backend.h"
#include "sql_bridge.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

core::Json crashArgs(const std::string& fingerprint) {
  return core::Json::array({core::Json{{"message", "Boom"}, {"stack", "Error: Boom\n    at run (a.js:1:1)"}}, false,
                            core::Json{{"area", "bench"}},
                            core::Json{{"url", "https://app.example/"}, {"userAgent", "UA"}, {"platform", "web"},
                                       {"timestamp", "2026-12-16T07:00:00.000Z"}, {"deviceId", "TVR-BENCH0001"},
                                       {"deviceLabel", "Chrome on Linux"}, {"fingerprint", fingerprint}}});
}

}  // namespace

int main() {
  auto folder = std::filesystem::temp_directory_path() / ("tavimor-crash-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  {
    sqlbridge::BridgeOptions options;
    options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
    core::Core core(core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options)), core::nativeEnvironment());
    core.call("initDatabase", core::Json::array());
    // 10,000 distinct crash rows, written through the crash log itself.
    for (int i = 0; i < 10000; ++i) core.call("logCrash", crashArgs("bench|Boom " + std::to_string(i) + "|at run"));

    const int rounds = 500;
    auto timed = [&](auto&& fingerprint_of) {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < rounds; ++i) {
        core::Json answer = core.call("logCrash", crashArgs(fingerprint_of(i)));
        if (answer.contains("error")) std::fprintf(stderr, "logCrash failed: %s\n", answer.dump().c_str());
      }
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    };
    double repeat = timed([](int i) { return "bench|Boom " + std::to_string(i * 7) + "|at run"; });
    double fresh = timed([](int i) { return "bench|New " + std::to_string(i) + "|at run"; });
    std::printf("logCrash with 10,000 feedback rows: repeat (coalesced) %.3f ms, new row %.3f ms (goal <= 2 ms)\n", repeat, fresh);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
