/*
 * Finds, downloads, verifies and installs updates in steps the page drives by id. `check` stores a
 * `Pending` record under a new id; `download` fills its package after the signature passes, and
 * `install` hands that package to the platform's installer. `invoke` looks the id up and runs the
 * steps in that order. `mutex_` guards the table and the id counter, while `install_mutex_` lets
 * one installation run at a time. Each stage turns its failures into its own error code.
 */
#include "updater_family.h"

#include "system_families.h"

#include "host/updater/http_client.h"
#include "host/updater/installer.h"
#include "host/updater/minisign.h"

#include <sstream>
#include <vector>

namespace hostbridge {

// Must match a key under "platforms" in the manifest, for example "linux-x86_64" on a machine that
// `uname` reports as x86_64.
std::string updatePlatformKey() { return "linux-" + OsFamily::facts()["arch"].get<std::string>(); }

// Answers -1, 0 or 1 as `a` is older than, equal to or newer than `b`. Parts are compared as
// numbers, so 1.10.0 is newer than 1.9.3, which a text comparison would get backwards.
int compareVersions(const std::string& a, const std::string& b) {
  auto split = [](const std::string& v, std::string& pre) {
    // For "1.2.0-beta.1+7" the core is "1.2.0" and `pre` becomes "beta.1"; the build part after
    // the plus does not count.
    std::string core = v.substr(0, v.find_first_of("-+"));
    auto dash = v.find('-');
    pre = dash == std::string::npos ? "" : v.substr(dash + 1, v.find('+') == std::string::npos ? std::string::npos
                                                                                             : v.find('+') - dash - 1);
    std::vector<long long> parts;
    std::istringstream in(core);
    for (std::string p; std::getline(in, p, '.');) {
      try {
        parts.push_back(std::stoll(p));
      } catch (...) {
        // A part that cannot be converted ranks below a missing one, which counts as 0: "1.x" is
        // older than "1".
        parts.push_back(-1);
      }
    }
    return parts;
  };
  std::string pa, pb;
  auto va = split(a, pa), vb = split(b, pb);
  for (std::size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0".
    long long x = i < va.size() ? va[i] : 0, y = i < vb.size() ? vb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (pa == pb) return 0;
  // With equal numbers a release beats its pre-releases: 2.0.0 is newer than 2.0.0-beta. Two
  // pre-releases are compared as text, so "alpha" comes before "beta".
  if (pa.empty()) return 1;
  if (pb.empty()) return -1;
  return pa < pb ? -1 : 1;
}

UpdaterFamily::UpdaterFamily(UpdaterConfig config, std::string current_version, std::shared_ptr<EventHub> events,
                             std::shared_ptr<hostupdater::UpdateInstaller> installer)
    : config_(std::move(config)),
      current_version_(std::move(current_version)),
      events_(std::move(events)),
      installer_(std::move(installer)) {}

// Endpoints are tried in order, and the first one whose manifest can be used decides. If its
// version is not newer the answer is null and the remaining endpoints are not asked.
Json UpdaterFamily::check() {
  if (!config_.active || config_.endpoints.empty()) throw CommandError(kUnsupported, "updates are not set up in this build");
  std::string last_error;
  for (const std::string& endpoint : config_.endpoints) {
    try {
      Json manifest = Json::parse(hostupdater::httpGet(endpoint));
      std::string version = manifest.at("version").get<std::string>();
      // Without this, "v1.2.0" would have an unreadable first part, count as -1 and never look
      // newer.
      if (!version.empty() && version[0] == 'v') version.erase(0, 1);
      if (compareVersions(version, current_version_) <= 0) return nullptr;
      // Looked up only once the version is known to be newer, so a manifest lacking this platform
      // causes no error for an up-to-date client. A missing key throws and moves on to the next
      // endpoint.
      const Json& platform = manifest.at("platforms").at(updatePlatformKey());
      auto pending = std::make_shared<Pending>();
      pending->version = version;
      pending->url = platform.at("url").get<std::string>();
      pending->signature = hostupdater::decodeBase64(platform.at("signature").get<std::string>());
      // Taken after the network request, so a slow endpoint does not hold up other calls that need
      // the table.
      std::lock_guard<std::mutex> lock(mutex_);
      std::int64_t rid = next_rid_++;
      pending_[rid] = pending;
      Json out = Json::object();
      out["rid"] = rid;
      out["currentVersion"] = current_version_;
      out["version"] = version;
      out["date"] = manifest.contains("pub_date") ? manifest.at("pub_date") : Json();
      out["body"] = manifest.contains("notes") ? manifest.at("notes") : Json();
      return out;
    } catch (const std::exception& e) {
      // A network error, malformed JSON or a missing field all land here; only the last endpoint's
      // message reaches the page.
      last_error = e.what();
    }
  }
  throw CommandError(kUpdateCheckFailed, "the update check failed: " + last_error);
}

void UpdaterFamily::download(Pending& pending, std::int64_t handler) {
  auto send = [&](const char* event, Json data) {
    // A negative handler means the page asked for no progress, and the messages are skipped.
    if (handler >= 0) events_->send(handler, Json{{"event", event}, {"data", std::move(data)}});
  };
  std::string bytes;
  try {
    bytes = hostupdater::httpGet(
        pending.url,
        [&](std::optional<std::uint64_t> length) {
          // "contentLength" is null when the length is not known in advance, so the page cannot
          // count on showing a percentage.
          send("Started", Json{{"contentLength", length ? Json(*length) : Json()}});
        },
        [&](std::size_t chunk) { send("Progress", Json{{"chunkLength", chunk}}); });
  } catch (const std::exception& e) {
    throw CommandError(kUpdateDownloadFailed, std::string("the update could not be downloaded: ") + e.what());
  }
  // Says only that the bytes have arrived; the signature check follows and can still fail the
  // command.
  send("Finished", Json::object());
  // Nothing unverified is ever kept, let alone installed.
  try {
    // Runs on the local buffer before anything is stored, so a failure leaves `pending` as it was.
    // A configured public key that cannot be decoded is reported as an invalid signature too.
    hostupdater::verifyMinisign(bytes, pending.signature, hostupdater::decodeBase64(config_.pubkey));
  } catch (const std::exception& e) {
    throw CommandError(kUpdateSignatureInvalid, std::string("the update's signature is not valid: ") + e.what());
  }
  pending.package = std::move(bytes);
  pending.downloaded = true;
}

void UpdaterFamily::install(Pending& pending) {
  if (!installer_) throw CommandError(kUnsupported, "installing updates is not available here");
  // A separate mutex from the table's, so checks and lookups go on while an installation runs.
  std::lock_guard<std::mutex> lock(install_mutex_);
  try {
    installer_->install(pending.version, pending.package);
  } catch (const std::exception& e) {
    throw CommandError(kUpdateInstallFailed, std::string("the update could not be installed: ") + e.what());
  }
}

Json UpdaterFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  const std::string full = "plugin:updater|" + command;
  if (command == "check") return check();
  if (command != "download" && command != "install" && command != "download_and_install") throw unknownCommand(full);

  const Json& rid_json = requireMember(args, full, "rid", "an update id");
  if (!rid_json.is_number_integer()) throw invalidArgument(full, "rid", "an update id");
  std::shared_ptr<Pending> pending;
  {
    // The shared pointer is copied out and the lock released, because a download may take long and
    // would otherwise block every check and lookup.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(rid_json.get<std::int64_t>());
    if (it == pending_.end()) throw invalidArgument(full, "rid", "the id of a checked update");
    pending = it->second;
  }
  std::int64_t handler = -1;
  if (args.contains("onEvent")) {
    if (!args.at("onEvent").is_number_integer()) throw invalidArgument(full, "onEvent", "a handler id");
    handler = args.at("onEvent").get<std::int64_t>();
  }
  if (command == "download" || command == "download_and_install") download(*pending, handler);
  if (command == "install" || command == "download_and_install") {
    // Guards a plain install before any download. In `download_and_install` the flag is already
    // set, since a failed download throws before this point.
    if (!pending->downloaded) throw CommandError(kUpdateInstallFailed, "the update has not been downloaded");
    install(*pending);
  }
  return nullptr;
}

}  // namespace hostbridge
