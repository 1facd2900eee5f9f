// The updater against a loopback update server started here, with a key pair made here:
// a signed package installs; a bad signature or a tampered byte installs nothing.
#include "host/bridge/host_services.h"
#include "host/bridge/updater_family.h"
#include "host/updater/http_client.h"
#include "host/updater/installer.h"
#include "host/updater/minisign.h"
#include "minisign_keys.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace {

using hostbridge::Json;
using hostupdater::encodeBase64;
using hosttest::KeyPair;

// Records the progress events a page would receive.
class RecordingSink : public hostbridge::EventSink {
 public:
  // Keeps just the messages for handler 42, the number the install test passes as onEvent; the
  // lock allows delivery from another thread.
  void deliver(std::int64_t handler, const Json& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (handler == 42) events.push_back(message);
  }
  std::mutex mutex;
  std::vector<Json> events;
};

// Each test gets its own folder, key pair, server and installer. The server reads manifest and
// served_package under the mutex while the test replaces them through publish, and TearDown joins
// the server's thread before the members it uses are destroyed.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    server.Get("/updater.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      res.set_content(manifest.dump(), "application/json");
    });
    server.Get("/tavimor-0.0.44", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      res.set_content(served_package, "application/octet-stream");
    });
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    // stop() makes listen_after_bind return; without it the join would not end.
    server.stop();
    thread.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // package and signature_file are independent, so a test can serve bytes that the signature does
  // not cover. The manifest carries the whole signature file in Base64, and the address names
  // 0.0.44 whatever version is given.
  void publish(const std::string& version, const std::string& package, const std::string& signature_file) {
    std::lock_guard<std::mutex> lock(mutex);
    served_package = package;
    manifest = Json{{"version", version},
                    {"notes", "Fixes"},
                    {"pub_date", "2024-05-01T00:00:00Z"},
                    {"platforms",
                     {{hostbridge::updatePlatformKey(),
                       {{"url", origin() + "/tavimor-0.0.44"}, {"signature", encodeBase64(signature_file)}}}}}};
  }

  // A router whose updater points at this server and trusts `key`.
  hostbridge::HostServices services(const std::string& pubkey_file) {
    hostbridge::AppManifest m = hostbridge::build_app_context();
    m.updater.active = true;
    m.updater.endpoints = {origin() + "/updater.json"};
    m.updater.pubkey = encodeBase64(pubkey_file);
    hostbridge::PlatformHooks hooks;
    // The test shares this installer and the sink with the services, so it can look at the result
    // through currentProgram() and events. Each call builds new services, so a rid is used with
    // the ones whose check gave it.
    hooks.installer = installer;
    auto s = hostbridge::buildHostServices(m, hostbridge::desktopAppFolders(dir.path() / "config"), hooks);
    s.events->setSink(sink);
    return s;
  }

  hostbridge::Outcome call(hostbridge::HostServices& s, const std::string& name, const Json& args) {
    return s.router->dispatch(name, args, hostbridge::InvokeContext{});
  }

  // Declared before installer, whose initialiser calls dir.path(): members are built in
  // declaration order.
  hosttest::TempDir dir;
  KeyPair key;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  Json manifest;
  std::string served_package;
  std::shared_ptr<hostupdater::FolderInstaller> installer =
      std::make_shared<hostupdater::FolderInstaller>(dir.path() / "updates");
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(UpdaterTest, SignedPackageInstallsWithProgress) {
  std::string package(200000, 'x');
  package[0] = '#';
  publish("0.0.44", package, key.signatureFile(package));
  auto s = services(key.publicKeyFile());
  hostbridge::Outcome check = call(s, "plugin:updater|check", Json::object());
  ASSERT_TRUE(check.ok) << check.message;
  EXPECT_EQ(check.value["version"], "0.0.44");
  // The application manifest has to report 0.0.43; when that version moves, the published versions
  // here must move too, or 0.0.44 may no longer count as newer.
  EXPECT_EQ(check.value["currentVersion"], "0.0.43");
  hostbridge::Outcome install =
      call(s, "plugin:updater|download_and_install", {{"rid", check.value["rid"]}, {"onEvent", 42}});
  ASSERT_TRUE(install.ok) << install.message;

  std::filesystem::path program = installer->currentProgram();
  ASSERT_FALSE(program.empty());
  std::ifstream in(program, std::ios::binary);
  std::string installed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(installed, package);

  // Started, at least one Progress and Finished make three.
  ASSERT_GE(sink->events.size(), 3u);
  EXPECT_EQ(sink->events.front()["event"], "Started");
  EXPECT_EQ(sink->events.front()["data"]["contentLength"], package.size());
  EXPECT_EQ(sink->events.back()["event"], "Finished");
  std::size_t sum = 0;
  // The loop skips the first and last events. Writing i + 1 < size() avoids size() - 1, which
  // would wrap on an empty list. The number of chunks is not fixed, so their lengths are summed
  // and must come to 200000.
  for (std::size_t i = 1; i + 1 < sink->events.size(); ++i) {
    EXPECT_EQ(sink->events[i]["event"], "Progress");
    sum += sink->events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(sum, package.size());
}

// The published version equals the running one, and equal is not newer: the check succeeds with
// null rather than an error.
TEST_F(UpdaterTest, NoNewerVersionAnswersNull) {
  publish("0.0.43", "same", key.signatureFile("same"));
  auto s = services(key.publicKeyFile());
  hostbridge::Outcome check = call(s, "plugin:updater|check", Json::object());
  ASSERT_TRUE(check.ok) << check.message;
  EXPECT_TRUE(check.value.is_null());
}

TEST_F(UpdaterTest, BadSignaturesInstallNothing) {
  const std::string package = "the real package bytes";
  KeyPair stranger;
  std::string tampered = package;
  // Index 3 is the space after "the"; flipping its lowest bit makes it an exclamation mark (0x20
  // to 0x21) and leaves the length unchanged.
  tampered[3] ^= 1;
  std::string good_sig = key.signatureFile(package);
  std::string bad_trusted = good_sig;
  // Both strings have 12 characters, so the signature file keeps its layout and only the comment
  // text changes. If the marker were absent, find would give npos and replace would throw.
  bad_trusted.replace(bad_trusted.find("file:tavimor"), 12, "file:evil123");
  const std::pair<std::string, std::string> cases[] = {
      {tampered, good_sig},                          // one byte changed in transit
      {package, stranger.signatureFile(package)},     // signed by another key
      {package, bad_trusted},                         // trusted comment altered
      {package, "not a signature"},
  };
  for (const auto& [served, sig] : cases) {
    publish("0.0.44", served, sig);
    auto s = services(key.publicKeyFile());
    hostbridge::Outcome check = call(s, "plugin:updater|check", Json::object());
    // The check answers ok even with a bad signature; the refusal comes at download.
    ASSERT_TRUE(check.ok) << check.message;
    hostbridge::Outcome install = call(s, "plugin:updater|download_and_install", {{"rid", check.value["rid"]}});
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.code, hostbridge::kUpdateSignatureInvalid) << install.message;
    // download then install: the install has nothing verified to install.
    hostbridge::Outcome download = call(s, "plugin:updater|download", {{"rid", check.value["rid"]}});
    EXPECT_EQ(download.code, hostbridge::kUpdateSignatureInvalid);
    EXPECT_EQ(call(s, "plugin:updater|install", {{"rid", check.value["rid"]}}).code, hostbridge::kUpdateInstallFailed);
    EXPECT_TRUE(installer->currentProgram().empty());
    // FolderInstaller creates its root only inside install(), so a missing folder shows that no
    // install got as far as writing.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "updates"));
  }
}

TEST_F(UpdaterTest, UnknownUpdateIdAndPlainHttpElsewhere) {
  auto s = services(key.publicKeyFile());
  // No check has run on these services, so no update has the id 99.
  EXPECT_EQ(call(s, "plugin:updater|download_and_install", {{"rid", 99}}).code, hostbridge::kInvalidArgs);
  EXPECT_TRUE(hostupdater::isAllowedUpdateUrl("https://downloads.example.com/x"));
  EXPECT_TRUE(hostupdater::isAllowedUpdateUrl("http://127.0.0.1:8080/x"));
  EXPECT_FALSE(hostupdater::isAllowedUpdateUrl("http://downloads.example.com/x"));
  EXPECT_FALSE(hostupdater::isAllowedUpdateUrl("file:///tmp/x"));
  EXPECT_FALSE(hostupdater::isSafeVersion("../../bin"));
  EXPECT_TRUE(hostupdater::isSafeVersion("0.0.44"));
}

}  // namespace
