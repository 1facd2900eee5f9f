#include "command_router.h"

#include <stdexcept>

namespace hostbridge {

Json Outcome::envelope() const {
  Json out = Json::object();
  if (ok) {
    out["ok"] = value;
  } else {
    out["error"] = message;
    out["code"] = code;
  }
  return out;
}

bool splitPluginCommand(const std::string& name, std::string& family, std::string& command) {
  static const std::string prefix = "plugin:";
  if (name.rfind(prefix, 0) != 0) return false;
  auto bar = name.find('|', prefix.size());
  if (bar == std::string::npos || bar == prefix.size() || bar + 1 == name.size()) return false;
  family = name.substr(prefix.size(), bar - prefix.size());
  command = name.substr(bar + 1);
  return true;
}

CommandRouter::CommandRouter(AllowList allow_list) : allow_list_(std::move(allow_list)) {}

void CommandRouter::addFamily(std::shared_ptr<CommandFamily> family) {
  std::string name = family->name();
  if (!families_.emplace(name, std::move(family)).second) {
    throw std::logic_error("command family registered twice: " + name);
  }
  order_.push_back(name);
}

void CommandRouter::setHostCommandHandler(HostCommandHandler handler) { host_handler_ = std::move(handler); }

std::vector<std::string> CommandRouter::familyNames() const { return order_; }

Json CommandRouter::invoke(const std::string& name, const Json& args, const InvokeContext& context) const {
  if (host_handler_) {
    Json result;
    if (host_handler_(name, args, result)) return result;
  }

  std::string family_name, command;
  if (!splitPluginCommand(name, family_name, command)) throw unknownCommand(name);
  if (!allow_list_.allows(context.window_label, name)) {
    throw CommandError(kNotAllowed, name + " not allowed on window \"" + context.window_label + "\"");
  }
  auto family = families_.find(family_name);
  if (family == families_.end()) throw unknownCommand(name);
  return family->second->invoke(command, args, context);
}

Outcome CommandRouter::dispatch(const std::string& name, const Json& args,
                                const InvokeContext& context) const noexcept {
  Outcome outcome;
  try {
    outcome.value = invoke(name, args, context);
    outcome.ok = true;
  } catch (const CommandError& e) {
    outcome.code = e.code();
    outcome.message = e.what();
  } catch (const std::exception& e) {
    outcome.code = kInternalError;
    outcome.message = e.what();
  } catch (...) {
    outcome.code = kInternalError;
    outcome.message = "command " + name + " failed";
  }
  return outcome;
}

}  // namespace hostbridge
