#pragma once
// The host's own five commands. On the desktop they only check and decode their argument and
// answer null: what they drive exists only in handheld builds of the client.
#include "command_family.h"

#include <string>

namespace hostbridge {

bool isHostCommand(const std::string& name);
// Throws the invalid-argument CommandError for a missing or ill-typed argument; answers null.
// Stateless, so callable from any thread.
Json handleHostCommand(const std::string& name, const Json& args);

}  // namespace hostbridge
