#pragma once
// Facts about who is using the till, set by the shell's providers and kept in memory only.
#include <optional>
#include <string>

namespace core {

struct Session {
  std::optional<std::string> current_user_id;
  std::optional<std::string> active_store_id;
};

}  // namespace core
