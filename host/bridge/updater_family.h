#pragma once
// The `updater` command family: check the manifest's endpoint for a newer version, download
// it with progress events, verify its minisign signature with the manifest's key, and only
// then hand it to the platform's installer.
#include "app_manifest.h"
#include "command_family.h"
#include "event_family.h"

#include <map>
#include <memory>
#include <mutex>

namespace hostupdater {
class UpdateInstaller;
}

namespace hostbridge {

// Stable codes of the updater's failures.
inline constexpr const char* kUpdateCheckFailed = "UPDATE_CHECK_FAILED";
inline constexpr const char* kUpdateDownloadFailed = "UPDATE_DOWNLOAD_FAILED";
inline constexpr const char* kUpdateSignatureInvalid = "UPDATE_SIGNATURE_INVALID";
inline constexpr const char* kUpdateInstallFailed = "UPDATE_INSTALL_FAILED";

// The platform key of this build in the update manifest's "platforms" object.
std::string updatePlatformKey();
// -1, 0, 1 comparing dotted numeric versions ("0.0.43" < "0.0.44"); a pre-release suffix
// ("-beta") ranks below the same version without one.
int compareVersions(const std::string& a, const std::string& b);

// Thread-safety: any thread; installs run one at a time.
class UpdaterFamily : public CommandFamily {
 public:
  UpdaterFamily(UpdaterConfig config, std::string current_version, std::shared_ptr<EventHub> events,
                std::shared_ptr<hostupdater::UpdateInstaller> installer);
  std::string name() const override { return "updater"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  struct Pending {
    std::string version;
    std::string url;
    std::string signature;  // the signature file's text
    std::string package;    // after a verified download
    bool downloaded = false;
  };
  Json check();
  void download(Pending& pending, std::int64_t handler);
  void install(Pending& pending);

  UpdaterConfig config_;
  std::string current_version_;
  std::shared_ptr<EventHub> events_;
  std::shared_ptr<hostupdater::UpdateInstaller> installer_;
  std::mutex mutex_;  // guards pending_ and next_rid_
  std::mutex install_mutex_;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  std::int64_t next_rid_ = 1;
};

}  // namespace hostbridge
