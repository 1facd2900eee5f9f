// Drives an update from inside the real desktop host's page against a loopback update server
// started here, signed with a key pair made here: a package with one byte changed is refused
// and nothing is installed; the properly signed package then installs with its progress
// events, and plugin:process|restart hands the process over to the installed program.
//   tavimor-update-probe CONFIG_DIR
// The package is a shell script that writes "relaunched" to $TAVIMOR_RELAUNCH_MARKER, so the
// caller can see the installed program run in place of this one.
#include "host/bridge/app_folders.h"
#include "host/bridge/app_manifest.h"
#include "host/bridge/updater_family.h"
#include "host/gtk/desktop_host.h"
#include "minisign_keys.h"

#include <gtk/gtk.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

const std::string kPackage = "#!/bin/sh\nprintf 'relaunched\\n' > \"$TAVIMOR_RELAUNCH_MARKER\"\n";

// Answers requests away from the GTK thread. The handlers read manifest and package while the page
// callbacks replace them through publish, so both sides take the mutex and no reply is built from
// a half-written string.
struct UpdateServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::string manifest;
  std::string package;

  void start() {
    // Binding comes first and lets the system pick a free port, which origin() needs for the
    // addresses in the manifest; start returns once the server is running.
    port = server.bind_to_any_port("127.0.0.1");
    server.Get("/updater.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      res.set_content(manifest, "application/json");
    });
    server.Get("/tavimor-0.0.44", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      res.set_content(package, "application/octet-stream");
    });
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // The package and the signature come in separately so that they can disagree: the first
  // publication pairs changed bytes with the signature of the real ones. The manifest uses
  // origin(), so start has to run before this.
  void publish(const std::string& served, const std::string& signature_file) {
    std::lock_guard<std::mutex> lock(mutex);
    package = served;
    manifest = json{{"version", "0.0.44"},
                    {"notes", "Fixes"},
                    {"pub_date", "2026-12-01T00:00:00Z"},
                    {"platforms",
                     {{hostbridge::updatePlatformKey(),
                       {{"url", origin() + "/tavimor-0.0.44"},
                        {"signature", hostupdater::encodeBase64(signature_file)}}}}}}
                   .dump();
  }
};

hosttest::KeyPair g_key;
UpdateServer g_server;
std::filesystem::path g_updates;
bool g_started = false;

// Check, then download and install with a progress callback; answers what the page saw.
const char* kInstall = R"JS(
  const I = window.__OSTRA_INTERNALS__;
  const events = [];
  const onEvent = I.transformCallback((m) => events.push(m.event), false);
  const check = await I.invoke('plugin:updater|check', {});
  const install = await I.invokeEnvelope('plugin:updater|download_and_install', { rid: check.rid, onEvent });
  return JSON.stringify({ version: check.version, install, events });
)JS";

void closeWindow(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, "window.__OSTRA_INTERNALS__.invoke('plugin:window|close')", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Gives the page's answer as JSON, or a null value when the script failed or its text did not
// parse. Callers test is_object() first, so both failures count as a failed step. The false passed
// to parse turns off exceptions and yields a discarded value instead.
json finishJs(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "probe script failed: %s\n", error->message);
    g_error_free(error);
    return json();
  }
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  json out = json::parse(text, nullptr, false);
  g_free(text);
  g_object_unref(value);
  return out.is_discarded() ? json() : out;
}

void onSignedInstall(GObject* view, GAsyncResult* result, gpointer) {
  json out = finishJs(view, result);
  // A missing key reads as null here, for which contains() answers false and empty() true, so an
  // incomplete answer fails the step without throwing.
  bool ok = out.is_object() && out["install"].contains("ok") && !out["events"].empty() &&
            out["events"].front() == "Started" && out["events"].back() == "Finished" &&
            std::filesystem::exists(g_updates / "current" / "tavimor");
  if (!ok) {
    std::fprintf(stderr, "probe: the signed package did not install with its progress events\n");
    closeWindow(WEBKIT_WEB_VIEW(view));
    return;
  }
  std::printf("signed package installed; restarting\n");
  // Flushed now because the restart replaces this process and would drop text still in the stdio
  // buffer.
  std::fflush(stdout);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view),
                                      "window.__OSTRA_INTERNALS__.invoke('plugin:process|restart')", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Runs when the script for the changed package ends. The version must still be reported, since the
// check succeeds and only the install is refused. The updates folder must not exist, so CONFIG_DIR
// has to lead to a place without one from an earlier run.
void onTamperedInstall(GObject* view, GAsyncResult* result, gpointer) {
  json out = finishJs(view, result);
  bool refused = out.is_object() && out["version"] == "0.0.44" &&
                 out["install"].value("code", "") == hostbridge::kUpdateSignatureInvalid &&
                 !std::filesystem::exists(g_updates);
  if (!refused) {
    std::fprintf(stderr, "probe: the tampered package was not refused, or something was installed\n");
    closeWindow(WEBKIT_WEB_VIEW(view));
    return;
  }
  std::printf("tampered package refused; nothing installed\n");
  g_server.publish(kPackage, g_key.signatureFile(kPackage));
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kInstall, -1, nullptr, nullptr, nullptr,
                                                 nullptr, onSignedInstall, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavimor-update-probe CONFIG_DIR\n");
    return 2;
  }
  g_server.start();
  std::string tampered = kPackage;
  // Index 12 is the i of printf, after the 10 characters of the first line and then p and r.
  // Flipping its lowest bit gives h, so the length stays the same and only the content differs
  // from what was signed.
  tampered[12] ^= 1;
  g_server.publish(tampered, g_key.signatureFile(kPackage));

  hostgtk::DesktopOptions options;
  options.manifest = hostbridge::build_app_context();
  options.manifest.updater.active = true;
  options.manifest.updater.endpoints = {g_server.origin() + "/updater.json"};
  options.manifest.updater.pubkey = hostupdater::encodeBase64(g_key.publicKeyFile());
  options.folders = hostbridge::desktopAppFolders(std::filesystem::path(argv[1]));
  // The callbacks look here for the installed program, so it must name the folder the host
  // installs into.
  g_updates = options.folders.local_data / "updates";
  options.application_id = "com.orlenvale.tavimor.updateprobe";
  options.on_page_loaded = [](WebKitWebView* view) {
    // A later page load must not start the sequence a second time.
    if (g_started) return;
    g_started = true;
    webkit_web_view_call_async_javascript_function(view, kInstall, -1, nullptr, nullptr, nullptr, nullptr,
                                                   onTamperedInstall, nullptr);
  };
  // A restart does not come back here: the installed program takes over the process.
  int status = hostgtk::runDesktopHost(1, argv, std::move(options));
  // Reached when the window closed instead, after a failed step for example. A status of 0 is
  // turned into 1, so the caller cannot take this path for success.
  std::printf("event loop ended without a restart\n");
  return status != 0 ? status : 1;
}
