/*
 * Takes a full command name with JSON arguments and brings it to the code that runs it. invoke()
 * lets failures out as exceptions, while dispatch() and dispatchText() go through settle(), which
 * turns them into an Outcome. All of them share route(), so the order of checks is the same on
 * each path. Families and the host handler must be in place before calls begin, because the
 * members are read without a lock.
 */
#include "command_router.h"

#include "core/util/js_json.h"

#include <stdexcept>

namespace hostbridge {

Json Outcome::envelope() const {
  Json out = Json::object();
  if (ok) {
    // A text result is parsed back here, so malformed text would throw.
    out["ok"] = text ? Json::parse(*text) : value;
  } else {
    out["error"] = message;
    out["code"] = code;
  }
  return out;
}

std::string Outcome::envelopeText() const {
  // Only a successful text result skips the JSON tree. Text "[1,2]" becomes {"ok":[1,2]} with no
  // parsing, so the family must supply one complete JSON value.
  if (!ok || !text) return core::toJsJson(envelope());
  return "{\"ok\":" + *text + "}";
}

bool splitPluginCommand(const std::string& name, std::string& family, std::string& command) {
  static const std::string prefix = "plugin:";
  if (name.rfind(prefix, 0) != 0) return false;
  auto bar = name.find('|', prefix.size());
  // Rejects a missing bar, an empty family and an empty command. For "plugin:sql|load" the prefix
  // is 7 long and the bar is at 10, so the family is the 3 characters from 7 and the command
  // starts at 11. The outputs are untouched on failure.
  if (bar == std::string::npos || bar == prefix.size() || bar + 1 == name.size()) return false;
  family = name.substr(prefix.size(), bar - prefix.size());
  command = name.substr(bar + 1);
  return true;
}

CommandRouter::CommandRouter(AllowList allow_list) : allow_list_(std::move(allow_list)) {}

void CommandRouter::addFamily(std::shared_ptr<CommandFamily> family) {
  // The name is read before the pointer is moved into the map, and joins the order list only once
  // the insertion has succeeded.
  std::string name = family->name();
  if (!families_.emplace(name, std::move(family)).second) {
    throw std::logic_error("command family registered twice: " + name);
  }
  order_.push_back(name);
}

void CommandRouter::setHostCommandHandler(HostCommandHandler handler) { host_handler_ = std::move(handler); }

std::vector<std::string> CommandRouter::familyNames() const { return order_; }

CommandFamily& CommandRouter::familyFor(const std::string& name, const InvokeContext& context,
                                        std::string& command) const {
  std::string family_name;
  if (!splitPluginCommand(name, family_name, command)) throw unknownCommand(name);
  // Checked before the family lookup, so a well-formed but unlisted name is reported as not
  // allowed whether or not its family exists. A listed name whose family was not registered ends
  // as an unknown command.
  if (!allow_list_.allows(context.window_label, name)) {
    throw CommandError(kNotAllowed, name + " not allowed on window \"" + context.window_label + "\"");
  }
  auto family = families_.find(family_name);
  if (family == families_.end()) throw unknownCommand(name);
  return *family->second;
}

Json CommandRouter::invoke(const std::string& name, const Json& args, const InvokeContext& context) const {
  return route(name, args, context, false).value;
}

CommandResult CommandRouter::route(const std::string& name, const Json& args, const InvokeContext& context,
                                   bool as_text) const {
  if (host_handler_) {
    Json result;
    // A true return means the handler has answered. On false its result is dropped and normal
    // routing goes on.
    if (host_handler_(name, args, result)) return {std::move(result), std::nullopt};
  }
  std::string command;
  CommandFamily& family = familyFor(name, context, command);
  if (as_text) return family.invokeResult(command, args, context);
  return {family.invoke(command, args, context), std::nullopt};
}

Outcome CommandRouter::dispatch(const std::string& name, const Json& args,
                                const InvokeContext& context) const noexcept {
  return settle(name, args, context, false);
}

Outcome CommandRouter::dispatchText(const std::string& name, const Json& args,
                                    const InvokeContext& context) const noexcept {
  return settle(name, args, context, true);
}

Outcome CommandRouter::settle(const std::string& name, const Json& args, const InvokeContext& context,
                              bool as_text) const noexcept {
  Outcome outcome;
  try {
    CommandResult result = route(name, args, context, as_text);
    outcome.value = std::move(result.value);
    outcome.text = std::move(result.text);
    // Set last, so an exception anywhere above leaves the outcome marked as failed.
    outcome.ok = true;
  } catch (const CommandError& e) {
    // CommandError must be caught before its base std::exception, or its stable code would be
    // replaced by the internal one.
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
