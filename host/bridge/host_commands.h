#pragma once
// The host's own five commands. On the desktop they only check and decode their argument and
// answer null: what they drive exists only in handheld builds of the client.
#include "command_family.h"

#include <string>

namespace hostbridge {

bool isHostCommand(const std::string& name);

// The handler the router consults before any family, exempt from the allow-list. Answers
// false for any other name (the router then answers its unknown-command error); throws the
// invalid-argument CommandError for a missing or ill-typed argument. Stateless: any thread.
bool app_command_handler(const std::string& name, const Json& args, Json& result);

}  // namespace hostbridge
