#pragma once
// Which window may call which command: an exact lookup of the full command name
// ("plugin:sql|load") per window label.
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace hostbridge {

// Thread-safety: immutable after construction; allows() may be called from any thread.
class AllowList {
 public:
  void allow(const std::string& window_label, const std::string& full_command);
  bool allows(const std::string& window_label, const std::string& full_command) const;
  std::size_t size(const std::string& window_label) const;

  // The manifest's one capability: the allowed commands of window `main`.
  static AllowList manifest();

 private:
  std::unordered_map<std::string, std::unordered_set<std::string>> by_window_;
};

}  // namespace hostbridge
