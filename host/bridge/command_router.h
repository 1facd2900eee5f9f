#pragma once
// Routes a command from a window to its family: the host's own command handler first (exempt
// from the allow-list), then the allow-list check for the calling window, then the family.
// The desktop web view and tavimor-cli go through the same router.
#include "allow_list.h"
#include "command_family.h"
#include "host_commands.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace hostbridge {

// Exactly one of these per request.
struct Outcome {
  bool ok = false;
  Json value;             // the result when ok
  std::string code;       // stable code when not ok
  std::string message;    // finished sentence when not ok

  // {"ok": RESULT} or {"error": MESSAGE, "code": CODE}.
  Json envelope() const;
};

inline constexpr const char* kInternalError = "INTERNAL";

// Thread-safety: register families before the first dispatch; afterwards dispatch() and
// invoke() may be called from any number of threads at once.
class CommandRouter {
 public:
  explicit CommandRouter(AllowList allow_list);

  // Registering a family name twice is a start-up error (std::logic_error).
  void addFamily(std::shared_ptr<CommandFamily> family);
  // The host's own commands, consulted before the allow-list and the families.
  using HostCommandHandler = std::function<bool(const std::string&, const Json&, Json&)>;
  void setHostCommandHandler(HostCommandHandler handler);

  // Family names in registration order.
  std::vector<std::string> familyNames() const;

  // Throws CommandError on any rejection.
  Json invoke(const std::string& name, const Json& args, const InvokeContext& context) const;
  // Never throws: every failure becomes an error outcome.
  Outcome dispatch(const std::string& name, const Json& args, const InvokeContext& context) const noexcept;

 private:
  AllowList allow_list_;
  HostCommandHandler host_handler_;
  std::unordered_map<std::string, std::shared_ptr<CommandFamily>> families_;
  std::vector<std::string> order_;
};

// Splits "plugin:FAMILY|CMD"; false when the name has another form.
bool splitPluginCommand(const std::string& name, std::string& family, std::string& command);

}  // namespace hostbridge
