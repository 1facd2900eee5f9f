#pragma once
// The `core` command family: `plugin:core|call` with {"op": NAME, "args": [...]} runs one
// operation of the business core.
#include "command_family.h"

#include <memory>

namespace core {
class Core;
}

namespace hostbridge {

// Thread-safety: invoke() may be called from any thread; the core orders its own calls.
class CoreFamily : public CommandFamily {
 public:
  explicit CoreFamily(std::shared_ptr<core::Core> core);
  std::string name() const override { return "core"; }
  // Success answers the core's whole {"result","tables","events"} object; a core failure
  // becomes CommandError(code, sentence).
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;
  // The same answer as JSON text, a large list written straight from the database.
  CommandResult invokeResult(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  std::shared_ptr<core::Core> core_;
};

}  // namespace hostbridge
