/*
 * Works out the per-user folders from the XDG environment variables, with fallbacks under the home
 * folder, and maps folder names sent by a caller onto them. It only computes paths and creates
 * nothing on disk.
 */
#include "app_folders.h"

#include "app_identity.h"

#include <cstdlib>

namespace hostbridge {

namespace {

// XDG rules: an unset or relative value means the fallback under $HOME.
std::filesystem::path xdg(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An empty value also fails this test, since its first character is the terminator. Without a
  // usable HOME the fallback hangs off the root, giving "/.config" for example.
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/") / fallback;
}

}  // namespace

AppFolders desktopAppFolders(const std::optional<std::filesystem::path>& config_override) {
  AppFolders f;
  // An override is taken as it stands; the bundle identifier is appended only to the XDG path.
  f.config = config_override ? *config_override : xdg("XDG_CONFIG_HOME", ".config") / kBundleIdentifier;
  f.data = xdg("XDG_DATA_HOME", ".local/share") / kBundleIdentifier;
  f.local_data = f.data;  // Linux has no roaming/local split
  f.cache = xdg("XDG_CACHE_HOME", ".cache") / kBundleIdentifier;
  f.log = f.data / "logs";
  return f;
}

std::optional<std::filesystem::path> namedFolder(const AppFolders& folders, const std::string& name) {
  if (name == "AppConfig") return folders.config;
  if (name == "AppData") return folders.data;
  if (name == "AppLocalData") return folders.local_data;
  if (name == "AppCache") return folders.cache;
  if (name == "AppLog") return folders.log;
  // This overload throws a filesystem error when the system offers no usable temporary directory.
  if (name == "Temp") return std::filesystem::temp_directory_path();
  if (name == "Home") {
    // Unlike xdg(), there is no fallback to the root here: an unset or relative HOME gives
    // nullopt.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  }
  return std::nullopt;
}

}  // namespace hostbridge
