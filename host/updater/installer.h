#pragma once
// Where a verified update package goes. The Linux back end keeps each version in its own
// folder and points "current" at the newest; a Windows back end would run its installer.
#include <filesystem>
#include <string>

namespace hostupdater {

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Installs an already verified package; answers the program to relaunch. Throws on failure
  // (nothing half-installed is left current).
  virtual std::filesystem::path install(const std::string& version, const std::string& package) = 0;
};

// Thread-safety: one install at a time (the updater family serialises them).
class FolderInstaller : public UpdateInstaller {
 public:
  explicit FolderInstaller(std::filesystem::path root);
  std::filesystem::path install(const std::string& version, const std::string& package) override;
  // The installed program "current" points at, if any.
  std::filesystem::path currentProgram() const;

 private:
  std::filesystem::path root_;
};

// Versions name folders: digits, letters, ".", "-" and "+" only, and no "..".
bool isSafeVersion(const std::string& version);

}  // namespace hostupdater
