#pragma once
// The logging facade: a level filter (off until raised) and at most one sink. The host
// attaches no sink and never raises the filter, so records go nowhere by default.
#include <functional>
#include <string>

namespace hostlog {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

struct Record {
  Level level;
  std::string target;
  std::string module_path;
  std::string file;
  int line;
  std::string message;
};

using Sink = std::function<void(const Record&)>;

// Thread-safety: any thread.
void setMaxLevel(Level level);
bool enabled(Level level);
void setSink(Sink sink);
// Passes the record to the sink when the filter admits its level and a sink is attached.
void log(const Record& record);

}  // namespace hostlog
