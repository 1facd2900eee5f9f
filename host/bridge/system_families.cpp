/*
 * Answers the page's questions about the application and the system, and passes link, exit and
 * restart requests to callbacks lent by the platform. Arguments are checked before a callback is
 * looked at or called, and an empty callback becomes the unsupported error. The families hold
 * nothing that changes after construction, so calls do not affect one another. Names a family does
 * not know end in the unknown-command error.
 */
#include "system_families.h"

#include "app_identity.h"

#include <sys/utsname.h>

namespace hostbridge {

Json AppFamily::invoke(const std::string& command, const Json&, const InvokeContext&) {
  if (command == "version") return kProductVersion;
  if (command == "name") return kProductName;
  if (command == "identifier") return kBundleIdentifier;
  if (command == "ostra_version") return kProductVersion;
  if (command == "bundle_type") return nullptr;
  if (command == "supports_multiple_windows") return false;
  throw unknownCommand("plugin:app|" + command);
}

ShellFamily::ShellFamily(std::function<void(const std::string&)> opener) : opener_(std::move(opener)) {}

bool ShellFamily::isOpenableLink(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
    std::string s = scheme;
    if (url.size() > s.size() && url.compare(0, s.size(), s) == 0) return true;
  }
  return false;
}

Json ShellFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  if (command != "open") throw unknownCommand("plugin:shell|" + command);
  std::string path = requireString(args, "plugin:shell|open", "path");
  // Tested before the opener, so a file path or another scheme answers not-allowed even on a host
  // that cannot open links at all. This check is what keeps such strings from reaching the
  // system's default handler.
  if (!isOpenableLink(path)) {
    throw CommandError(kNotAllowed, "only http, https, mailto and tel links can be opened");
  }
  if (!opener_) throw CommandError(kUnsupported, "opening links is not available here");
  opener_(path);
  return nullptr;
}

ProcessFamily::ProcessFamily(std::function<void(int)> exit, std::function<void()> restart)
    : exit_(std::move(exit)), restart_(std::move(restart)) {}

Json ProcessFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  if (command == "restart") {
    if (!restart_) throw CommandError(kUnsupported, "restart is not available here");
    restart_();
    return nullptr;
  }
  if (command == "exit") {
    // Without "code" the process exits with 0. A fraction or a string is refused before the
    // callback runs, so a malformed request does not end the process.
    int code = 0;
    if (args.is_object() && args.contains("code")) {
      if (!args.at("code").is_number_integer()) throw invalidArgument("plugin:process|exit", "code", "an integer");
      code = args.at("code").get<int>();
    }
    if (!exit_) throw CommandError(kUnsupported, "exit is not available here");
    // The answer below reaches the page only if the callback returns, for example when it merely
    // schedules the exit.
    exit_(code);
    return nullptr;
  }
  throw unknownCommand("plugin:process|" + command);
}

Json OsFamily::facts() {
  struct utsname u {};
  // The result is not checked: `u` starts zeroed, so if the call failed "arch" and "version" would
  // be empty strings and not garbage.
  uname(&u);
  return Json{{"type", "linux"}, {"platform", "linux"}, {"family", "unix"},
              {"arch", std::string(u.machine)}, {"version", std::string(u.release)}};
}

Json OsFamily::invoke(const std::string& command, const Json&, const InvokeContext&) {
  Json f = facts();
  if (command == "os_type") return f["type"];
  if (command == "platform") return f["platform"];
  if (command == "family") return f["family"];
  if (command == "arch") return f["arch"];
  if (command == "version") return f["version"];
  throw unknownCommand("plugin:os|" + command);
}

Json SingleInstanceFamily::invoke(const std::string& command, const Json&, const InvokeContext&) {
  // The family has a name in the router but no commands, so whatever the page asks of it ends
  // here.
  throw unknownCommand("plugin:single-instance|" + command);
}

}  // namespace hostbridge
