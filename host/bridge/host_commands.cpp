/*
 * Validates the single argument of the commands that take one, discards it and answers null; a bad
 * argument throws out of the `require` helpers before `result` is set.
 */
#include "host_commands.h"

namespace hostbridge {

namespace {
const char* const kNames[] = {"set_nav_bar_light", "write_widget_snapshot", "mirror_auth_token",
                              "request_pin_widget", "clear_mirrored_auth_token"};
}

bool isHostCommand(const std::string& name) {
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return false;
}

bool app_command_handler(const std::string& name, const Json& args, Json& result) {
  if (name == "set_nav_bar_light") {
    (void)requireBool(args, name, "isLight");
  } else if (name == "write_widget_snapshot") {
    (void)requireString(args, name, "snapshotJson");
  } else if (name == "mirror_auth_token") {
    // Decoded and dropped: the token is never kept or logged on the desktop.
    (void)requireString(args, name, "token");
  } else if (!isHostCommand(name)) {
    // Listed names without an argument pass this test and get null; for an unlisted name `result`
    // stays untouched.
    return false;
  }
  result = nullptr;
  return true;
}

}  // namespace hostbridge
