#pragma once
// The per-user application folders ($APPCONFIG, $APPDATA, $APPLOCALDATA, $APPCACHE, $APPLOG).
// Where they live is a platform question: desktopAppFolders() is the Linux (XDG) answer.
#include <filesystem>
#include <optional>
#include <string>

namespace hostbridge {

struct AppFolders {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path local_data;
  std::filesystem::path cache;
  std::filesystem::path log;
};

// XDG folders + the bundle identifier. `config_override` stands in for the configuration
// folder (tavimor-cli --config-dir); the other folders still follow the environment.
AppFolders desktopAppFolders(const std::optional<std::filesystem::path>& config_override = std::nullopt);

// The folder for a `resolve_directory` name ("AppConfig", "AppData", ...); nullopt if unknown.
std::optional<std::filesystem::path> namedFolder(const AppFolders& folders, const std::string& name);

}  // namespace hostbridge
