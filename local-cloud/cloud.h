#pragma once
// The local cloud's state and rules: accounts and tokens, synced rows per account with
// versions and tombstones, the sync push and pull, the logs the till posts to, and the
// test controls. Free of HTTP: the server turns requests into these calls.
#include "clock.h"
#include "database.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace localcloud {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A refusal answered as {message, code?} with an HTTP status.
struct ApiError : std::runtime_error {
  ApiError(int status_code, std::string message, std::string error_code = {})
      : std::runtime_error(std::move(message)), status(status_code), code(std::move(error_code)) {}
  int status;
  std::string code;
};

inline constexpr const char* kUnauthenticated = "Unauthenticated.";
inline constexpr int64_t kTokenLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
inline constexpr int kPullPageSize = 500;
inline constexpr int64_t kRelinkCodeLifetimeMs = 15LL * 60 * 1000;
inline constexpr int64_t kFreshnessThresholdMinutes = 60;

// Who a valid bearer token speaks for.
struct Caller {
  std::string user_id;
  std::string account_id;
  std::string device_id;
  std::optional<std::string> user_store_id;  // set: the token reaches this store only
};

// Device headers that go with a call; recorded, never trusted for identity.
struct DeviceHeaders {
  std::optional<std::string> store_id;
  std::optional<std::string> device_id;
  std::optional<std::string> device_label;
  std::optional<std::string> acting_user_id;
  std::optional<std::string> sync_run_id;
};

// Extra answers the tests ask the next pushes to carry.
struct PushScript {
  struct Refusal {
    std::string table_name;
    std::string record_id;
    std::string reason;
    int remaining = 1;
  };
  std::vector<Refusal> refusals;
  Json id_map = Json::object();
  Json purged_ids = Json::object();
  std::vector<Json> sync_commands;  // each with an optional "device_id" it is meant for
};

// Thread-safety: every public member takes the one lock; safe from any thread.
class Cloud {
 public:
  explicit Cloud(const std::filesystem::path& data_dir);

  // Auth. Password hashing runs outside the lock.
  Json registerAccount(const Json& body, const DeviceHeaders& device);
  Json login(const Json& body, const DeviceHeaders& device);
  Json refresh(const std::string& bearer);
  Caller authenticate(const std::string& bearer);
  Json profile(const Caller& caller);
  Json stores(const Caller& caller);
  Json consumeHandoff(const Json& body);
  // A single-use code, valid 15 minutes, that gives an unlinked till a token of the account.
  Json issueRelinkCode(const Caller& caller, const Json& body);
  Json consumeRelinkCode(const Json& body, const DeviceHeaders& device);

  // Sync. Answers are JSON text, built without a DOM for the row lists.
  std::string push(const Caller& caller, const DeviceHeaders& device, const Json& body);
  std::string pull(const Caller& caller, const DeviceHeaders& device, const Json& body);
  Json counts(const Caller& caller, const DeviceHeaders& device);
  Json reconcileQuantities(const Caller& caller, const DeviceHeaders& device, const Json& body);
  // The other devices of the store whose last pull is kFreshnessThresholdMinutes or more behind.
  Json peerFreshness(const Caller& caller, const DeviceHeaders& device);

  // Smaller reads and posts.
  Json systemConfig(const std::string& key);
  Json widgetSnapshot(const Caller& caller);
  Json announcements(const Caller& caller, const std::optional<std::string>& store_id);
  Json alerts(const Caller& caller);
  Json markAlertRead(const Caller& caller, const std::string& id);
  Json recordPost(const std::string& kind, const Json& body, const Json& meta);

  // Administrator till sessions (no bearer: the access code is the credential).
  Json startTillSession(const Json& body);
  Json tillSessionTime(const Json& body);
  Json endTillSession(const Json& body);

  // Test controls.
  Json adminCreateUser(const Json& body);
  Json adminIssueCode(const std::string& kind, const Json& body);
  Json adminScriptPush(const Json& body);
  Json adminAddBroadcast(const Json& body);
  Json adminAddAlert(const Json& body);
  Json adminSetSystemConfig(const Json& body);
  Json adminClock(const std::optional<Json>& change);
  Json adminPosts(const std::string& kind);
  Json adminCommandResults();
  Json adminDeviceReports();
  Json adminRows(const std::string& account_id, const std::string& table);
  // A digest of every synced row of the account: equal digests, equal data.
  Json adminDataHash(const std::string& account_id);

 private:
  struct Reach;  // the stores a caller may touch
  Reach reachOf(const Caller& caller);
  std::string newId();
  std::string issueToken(const std::string& user_id, const std::string& account_id, const std::string& device_id,
                         const std::string& device_name);
  Json userJson(const std::string& user_id);
  void saveClock();
  void writeRecord(const std::string& account_id, const std::string& table, const std::string& id,
                   const std::optional<std::string>& store_id, const std::string& data, int64_t version, bool deleted,
                   const std::string& stamp);
  std::string pullRefusal(const Caller& caller, const Reach& reach, const std::string& store_id, int64_t stamp);
  // The sums of a batch's live movements: all of them, and the positive ones.
  struct BatchLog {
    double total = 0;
    double inbound = 0;
  };
  BatchLog batchLog(const std::string& account_id, const std::string& batch_id);
  // Brings a batch's quantity up to date once its log holds a change of `delta` (of which
  // `inbound_change` in positive movements).
  void followLog(const std::string& account_id, const std::string& batch_id, double delta, double inbound_change);

  std::mutex mutex_;
  Database db_;
  ServerClock clock_{0, 0};
  PushScript push_script_;
};

}  // namespace localcloud
