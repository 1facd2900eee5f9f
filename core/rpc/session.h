#pragma once
// Facts about who is using the till, set by the shell's providers and kept in memory only.
#include <cstdint>
#include <optional>
#include <string>

namespace core {

struct Session {
  std::optional<std::string> current_user_id;
  std::optional<std::string> active_store_id;
  // False in a browser tab that does not hold the writer lock: every write is refused there.
  bool writer = true;
  // A support session inspecting this till: it may look, never change anything.
  bool read_only_inspection = false;
  // When the push last sent a table fingerprint; it is costly, so at most one per 15 minutes.
  std::optional<int64_t> table_fingerprint_built_at;
};

}  // namespace core
