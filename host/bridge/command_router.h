#pragma once
// Routes a command from a window to its family: the host's own command handler first (exempt
// from the allow-list), then the allow-list check for the calling window, then the family.
// The desktop web view and tavimor-cli go through the same router.
#include "allow_list.h"
#include "command_family.h"
#include "host_commands.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hostbridge {

// Exactly one of these per request.
struct Outcome {
  bool ok = false;
  Json value;             // the result when ok (null when `text` holds it)
  std::string code;       // stable code when not ok
  std::string message;    // finished sentence when not ok
  std::optional<std::string> text;  // the result when ok, as JSON text (dispatchText only)

  // {"ok": RESULT} or {"error": MESSAGE, "code": CODE}.
  Json envelope() const;
  // The envelope as JSON text in JavaScript's forms, a result's text spliced in unchanged.
  std::string envelopeText() const;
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
  // The same for a home that sends the answer on as text: a family may answer its result as
  // JSON text (`Outcome::text`), which envelopeText() splices in unchanged.
  Outcome dispatchText(const std::string& name, const Json& args, const InvokeContext& context) const noexcept;

 private:
  // The family that runs `name` for the calling window (throws when none may), and the bare
  // command in `command`.
  CommandFamily& familyFor(const std::string& name, const InvokeContext& context, std::string& command) const;
  CommandResult route(const std::string& name, const Json& args, const InvokeContext& context, bool as_text) const;
  Outcome settle(const std::string& name, const Json& args, const InvokeContext& context, bool as_text) const noexcept;

  AllowList allow_list_;
  HostCommandHandler host_handler_;
  std::unordered_map<std::string, std::shared_ptr<CommandFamily>> families_;
  std::vector<std::string> order_;
};

// Splits "plugin:FAMILY|CMD"; false when the name has another form.
bool splitPluginCommand(const std::string& name, std::string& family, std::string& command);

}  // namespace hostbridge
