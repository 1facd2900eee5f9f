// Runs a list of core calls on a copy of a database file through the desktop's path (the SQL
// bridge's pool, WAL file) and prints how long each took, for comparison with the same calls
// in the browser's worker:
//   core_workload_bench [--memory] [--processor-time] [--hop-us N] DATABASE_FILE CALLS_JSON_FILE
// With --memory the calls run on the browser's back end instead (the file's image in memory,
// natively), which tells the engine's cost apart from WebAssembly's. With --processor-time each
// call is timed by this thread's processor time instead of the wall clock. With --hop-us N,
// before each call this thread hands the turn to another thread, which works N microseconds
// and hands it back, while this one waits asleep: as the worker's thread waits on the page
// between calls (the hop itself is not timed). CALLS_JSON_FILE holds
// [{"op": NAME, "args": [...]}, ...]. Prints one JSON line: an array with each call's
// milliseconds (null for a call that failed, which is also told on stderr).
// Each call is timed from its request text to its answer text, through the same entry every
// home of the core uses (the worker and the desktop bridge alike: a large list is written as
// text straight from the database), so the figures pair with the worker's round trips on the
// same work.
#include "core.h"
#include "db/bridge_backend.h"
#include "db/sqlite_backend.h"
#include "sql_bridge.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// This thread's processor time in milliseconds: on a loaded machine the wall clock also counts
// waits for a core, which the browser's figures over batches of calls leave out.
double threadProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A second thread that takes the turn, works a while and gives it back. Only one of the two
// threads runs at a time; the turn is guarded by `mutex`.
class Hop {
 public:
  explicit Hop(std::chrono::microseconds work) : work_(work), thread_([this] { serve(); }) {}
  Hop(const Hop&) = delete;
  Hop& operator=(const Hop&) = delete;
  ~Hop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Returns once the other thread has had its turn.
  void takeTurns() {
    std::unique_lock<std::mutex> lock(mutex_);
    theirs_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !theirs_; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return theirs_ || stop_; });
      if (stop_) return;
      const auto until = std::chrono::steady_clock::now() + work_;
      while (std::chrono::steady_clock::now() < until) {
      }
      theirs_ = false;
      changed_.notify_all();
    }
  }

  std::chrono::microseconds work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool theirs_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the fields it reads are set
};

}  // namespace

int main(int argc, char** argv) {
  bool memory = false;
  bool processor_time = false;
  long hop_us = -1;  // no hop
  for (; argc > 1 && std::string(argv[1]).starts_with("--"); --argc, ++argv) {
    const std::string flag = argv[1];
    if (flag == "--memory") memory = true;
    else if (flag == "--processor-time") processor_time = true;
    else if (flag == "--hop-us" && argc > 2) {
      hop_us = std::strtol(argv[2], nullptr, 10);
      --argc, ++argv;
    } else break;
  }
  if (argc != 3 || hop_us < -1) {
    std::fprintf(stderr, "usage: %s [--memory] [--processor-time] [--hop-us N] DATABASE_FILE CALLS_JSON_FILE\n", argv[0]);
    return 2;
  }
  std::ifstream input(argv[2]);
  std::stringstream text;
  text << input.rdbuf();
  core::Json calls = core::Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!calls.is_array()) {
    std::fprintf(stderr, "%s does not hold a JSON array of calls\n", argv[2]);
    return 2;
  }
  auto folder = std::filesystem::temp_directory_path() /
                ("tavimor-workload-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(argv[1], folder / "tavimor.db");

  core::Json timings = core::Json::array();
  {
    std::unique_ptr<core::db::Backend> backend;
    if (memory) {
      std::ifstream file(folder / "tavimor.db", std::ios::binary);
      std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      backend = core::db::SqliteBackend::fromImage(image.data(), image.size());
    } else {
      sqlbridge::BridgeOptions options;
      options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
      backend = core::db::makeBridgeBackend(std::make_shared<sqlbridge::SqlBridge>(options));
    }
    core::Core core(std::move(backend), core::nativeEnvironment());
    std::size_t answer_bytes = 0;  // read after the loop, so the answer text cannot be optimised away
    std::unique_ptr<Hop> hop = hop_us >= 0 ? std::make_unique<Hop>(std::chrono::microseconds(hop_us)) : nullptr;
    for (const auto& call : calls) {
      const std::string request = call.dump();
      if (hop) hop->takeTurns();
      const double processor_start = processor_time ? threadProcessorMs() : 0;
      auto start = std::chrono::steady_clock::now();
      core::Answer answer = core.answerRequestText(request);
      const bool failed = answer.failed();
      const std::string answer_text = std::move(answer).text();
      double ms = processor_time ? threadProcessorMs() - processor_start
                                 : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      answer_bytes += answer_text.size();
      if (failed) {
        std::fprintf(stderr, "%s failed: %s\n", call.value("op", std::string("?")).c_str(), answer_text.c_str());
        timings.push_back(nullptr);
      } else {
        timings.push_back(ms);
      }
    }
    if (answer_bytes == 0) std::fprintf(stderr, "no call answered any text\n");
  }
  std::filesystem::remove_all(folder);
  std::printf("%s\n", timings.dump().c_str());
  return 0;
}
