/*
 * An atomic level check comes before the mutex that guards the single sink, so refused records
 * take no lock.
 */
#include "log.h"

#include <atomic>
#include <mutex>

namespace hostlog {

namespace {
std::atomic<int> g_level{static_cast<int>(Level::Off)};
std::mutex g_mutex;
Sink g_sink;
}  // namespace

void setMaxLevel(Level level) { g_level.store(static_cast<int>(level)); }
bool enabled(Level level) { return level != Level::Off && static_cast<int>(level) <= g_level.load(); }

void setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

void log(const Record& record) {
  if (!enabled(record.level)) return;
  // Held while the sink runs, so a sink must not call setSink or log an admitted record.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) g_sink(record);
}

}  // namespace hostlog
