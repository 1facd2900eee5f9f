// tavimor-cli [--config-dir DIR] [--dialog-answer PATH] invoke CMD JSON [CMD JSON ...]
// Runs host commands headlessly through the router the web view uses (window `main`), one
// JSON line per call: {"ok": RESULT} or {"error": MESSAGE, "code": CODE}. Failed calls still
// exit 0; only bad usage does not. With --dialog-answer, every open and save dialog answers
// PATH as if the user had picked it (it joins the file-system scope as a pick does).
#include "core/util/js_json.h"
#include "host/bridge/app_identity.h"
#include "host/bridge/host_services.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int usage(const std::string& problem) {
  std::cerr << "tavimor-cli: " << problem << "\n"
            << "usage: tavimor-cli [--config-dir DIR] [--dialog-answer PATH] invoke CMD JSON [CMD JSON ...]\n";
  return 2;
}

// Headless dialogs: the user "picks" the same path every time.
class AnsweringDialogs : public hostbridge::DialogService {
 public:
  explicit AnsweringDialogs(std::string path) : path_(std::move(path)) {}
  std::optional<std::vector<std::string>> open(const hostbridge::DialogRequest&) override {
    return std::vector<std::string>{path_};
  }
  std::optional<std::string> save(const hostbridge::DialogRequest&) override { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::filesystem::path config_dir;
  std::string dialog_answer;
  std::size_t i = 0;
  while (i < args.size() && (args[i] == "--config-dir" || args[i] == "--dialog-answer")) {
    if (i + 1 >= args.size() || args[i + 1].empty()) return usage(args[i] + " needs a path");
    if (args[i] == "--config-dir")
      config_dir = std::filesystem::absolute(args[i + 1]);
    else
      dialog_answer = std::filesystem::absolute(args[i + 1]).string();
    i += 2;
  }
  if (i >= args.size() || args[i] != "invoke") return usage("expected the invoke command");
  ++i;
  if (i >= args.size() || (args.size() - i) % 2 != 0) return usage("expected pairs of CMD JSON");

  // Parse every argument before running anything, so bad usage runs nothing.
  std::vector<std::pair<std::string, hostbridge::Json>> calls;
  for (; i < args.size(); i += 2) {
    hostbridge::Json parsed = hostbridge::Json::parse(args[i + 1], nullptr, false);
    if (parsed.is_discarded()) return usage("the arguments of " + args[i] + " are not valid JSON");
    calls.emplace_back(args[i], std::move(parsed));
  }
  if (config_dir.empty()) config_dir = hostbridge::desktopConfigDir();

  try {
    hostbridge::PlatformHooks hooks;
    if (!dialog_answer.empty()) hooks.dialogs = std::make_shared<AnsweringDialogs>(dialog_answer);
    hostbridge::HostServices services = hostbridge::buildHostServices(config_dir, std::move(hooks));
    hostbridge::InvokeContext context;
    context.window_label = hostbridge::kMainWindowLabel;
    for (const auto& [command, call_args] : calls) {
      hostbridge::Outcome outcome = services.router->dispatchText(command, call_args, context);
      std::string line;
      try {
        line = outcome.envelopeText();
      } catch (const std::exception&) {
        line = outcome.envelope().dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
      }
      std::cout << line << "\n" << std::flush;
    }
  } catch (const std::exception& e) {
    std::cerr << "tavimor-cli: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
