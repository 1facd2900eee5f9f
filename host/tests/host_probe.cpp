// Drives the real desktop host from inside its page: serving rules and policy headers, the
// injected os facts, a few commands and an event round trip, SQL kept inside the file-system
// scope, then closes the window through plugin:window|close. Prints what it saw; exits
// non-zero when something is off.
//   tavimor-host-probe CONFIG_DIR
#include "host/bridge/app_folders.h"
#include "host/bridge/app_manifest.h"
#include "host/gtk/desktop_host.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace {

// Runs the desktop host with a probe script in its page and turns what the page reports into an
// exit code. main fills the options and g_paths, then hands control to the host's event loop. The
// first finished page load starts kProbe, whose JSON answer arrives in onProbe; check compares it
// with the expected values and sets g_status. onProbe then asks the page to close the window,
// which lets the loop end and main return. The callbacks carry no user data, so they share the
// globals here, and g_paths must be filled before the host starts.
bool g_started = false;
// Starts as failure and turns 0 only after check has passed, so a page that fails to load, or a
// window closed before the script answers, still ends in a non-zero exit.
int g_status = 1;

// Body of an async function, which is why await and return stand at its top level; PATHS is put in
// front of it when it is started. An await that rejects ends the whole script and lands in the
// error branch of onProbe. Refusals are therefore asked for with invokeEnvelope, whose answer
// check can inspect for a code. Waiting is bounded: 100 turns of 20 ms, about 2 s, for the event,
// and 200 of 25 ms, about 5 s, for the title bar. Absent values are set to null because
// JSON.stringify would drop undefined ones.
const char* kProbe = R"JS(
  const I = window.__OSTRA_INTERNALS__;
  const out = {};
  const home = await (await fetch('/index.html')).text();
  out.pages = {};
  for (const p of ['/settings/system', '/settings/system/', '/no/such/page', '/index.html']) {
    const r = await fetch(p);
    out.pages[p] = { status: r.status, type: r.headers.get('content-type'),
                     csp: r.headers.get('content-security-policy'), index: (await r.text()) === home };
  }
  out.os = window.__OSTRA_OS__ ? window.__OSTRA_OS__.type : null;
  out.version = await I.invoke('plugin:app|version');
  out.maximized = await I.invoke('plugin:window|is_maximized');
  out.setTitle = await I.invokeEnvelope('plugin:window|set_title', { title: 'x' });
  let got = null;
  const unlisten = await I.listen('probe', (m) => { got = m.payload; });
  await I.invoke('plugin:event|emit', { event: 'probe', payload: { n: 1 } });
  for (let i = 0; i < 100 && got === null; i++) await new Promise((r) => setTimeout(r, 20));
  out.event = got;
  await unlisten();
  out.core = await I.invoke('plugin:core|call', { op: 'setSystemConfig', args: ['probe', 1] });
  // SQL from the page reaches the configuration folder and what the user picked, nothing else.
  const db = 'sqlite:probe.db';
  await I.invoke('plugin:sql|load', { db });
  const sql = (query, values = []) => I.invokeEnvelope('plugin:sql|execute', { db, query, values });
  out.attachOutside = await sql(`ATTACH '${PATHS.outside}' AS o`);
  out.attachInside = await sql(`ATTACH '${PATHS.inside}' AS i`);
  out.vacuumBeforePick = await sql('VACUUM INTO ?', [PATHS.picked]);
  out.picked = await I.invoke('plugin:dialog|save', { options: { title: 'Save backup' } });
  out.vacuumAfterPick = await sql('VACUUM INTO ?', [PATHS.picked]);
  out.tooLarge = await I.invokeEnvelope('plugin:sql|select', { db, query: 'SELECT zeroblob(100000000)', values: [] });
  for (let i = 0; i < 200 && !document.querySelector('#ostra-title-bar'); i++) await new Promise((r) => setTimeout(r, 25));
  out.ostraTop = getComputedStyle(document.body).getPropertyValue('--ostra-top').trim();
  const bar = document.querySelector('#ostra-title-bar');
  out.titleBarHeight = bar ? bar.getBoundingClientRect().height : null;
  return JSON.stringify(out);
)JS";

// The files of the SQL scope checks.
struct ProbePaths {
  // After the run outside must not exist, while inside and picked must. Start from a clean folder:
  // a leftover outside file fails the check, and SQLite refuses VACUUM INTO a file that already
  // has content. The script puts outside and inside between single quotes in SQL, so the paths
  // must not contain one.
  std::filesystem::path outside, inside, picked;
};
ProbePaths g_paths;

// The user "picks" the same file in every dialog.
class PickingDialogs : public hostbridge::DialogService {
 public:
  // Both overrides ignore the request and answer at once, so the script is not held up by a dialog
  // that needs a person.
  std::optional<std::vector<std::string>> open(const hostbridge::DialogRequest&) override {
    return std::vector<std::string>{g_paths.picked.string()};
  }
  std::optional<std::string> save(const hostbridge::DialogRequest&) override { return g_paths.picked.string(); }
};

// Goes through all the expectations instead of stopping at the first failure, so one run reports
// everything that is off. Each key read with operator[] must be set by kProbe, as nlohmann::json
// does not allow a missing key on a const object.
bool check(const nlohmann::json& out) {
  bool ok = true;
  auto expect = [&ok](bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "probe: %s\n", what);
      ok = false;
    }
  };
  for (const char* page : {"/settings/system", "/settings/system/", "/no/such/page", "/index.html"}) {
    const auto& p = out["pages"][page];
    // Holds for /no/such/page too: an unknown path gets the index page with 200, not a 404.
    expect(p["status"] == 200, "a page did not answer 200");
    expect(p["index"] == true, "a page was not served by the fallback rules (index.html)");
    // rfind with position 0 is a prefix test, so "text/html; charset=utf-8" passes as well.
    expect(p["type"].is_string() && p["type"].get<std::string>().rfind("text/html", 0) == 0, "content type");
    // headers.get gives null for a missing header; the empty string then fails the searches below
    // instead of throwing on the conversion.
    std::string csp = p["csp"].is_string() ? p["csp"].get<std::string>() : "";
    expect(csp.find("default-src 'self'") != std::string::npos, "policy header without default-src");
    expect(csp.find("'wasm-unsafe-eval'") != std::string::npos && csp.find("'nonce-") != std::string::npos,
           "policy header without its script sources");
    expect(csp.find("frame-src 'none'") != std::string::npos, "policy header without frame-src");
  }
  // Both paths deliver the same index page, so the two policy texts are expected to differ through
  // their nonce.
  expect(out["pages"]["/settings/system"]["csp"] != out["pages"]["/settings/system/"]["csp"],
         "the nonce is not fresh per response");
  expect(out["os"] == "linux", "os type not injected");
  expect(out["version"] == "0.0.43", "app version");
  expect(out["maximized"].is_boolean(), "is_maximized");
  // A success envelope has no code, so value falls back to "" and the comparison fails as it
  // should.
  expect(out["setTitle"].value("code", "") == "NOT_ALLOWED", "set_title was not refused");
  expect(out["event"] == nlohmann::json{{"n", 1}}, "the emitted event did not come back");
  expect(out["core"].contains("result"), "core call");
  expect(out["attachOutside"].value("code", "") == "FORBIDDEN_PATH", "ATTACH outside the scope was not refused");
  expect(out["attachInside"].contains("ok"), "ATTACH inside the configuration folder was refused");
  // The same statement with the same path is run before and after the save dialog, so the changed
  // answer below shows that picking the file is what admits it.
  expect(out["vacuumBeforePick"].value("code", "") == "FORBIDDEN_PATH", "VACUUM INTO an unpicked file was not refused");
  expect(out["picked"] == g_paths.picked.string(), "the dialog did not answer the picked file");
  expect(out["vacuumAfterPick"].contains("ok"), "VACUUM INTO the picked file was refused");
  expect(out["tooLarge"].value("code", "") == "TOO_LARGE", "an oversized value was not refused");
  // Looks at the disk as well as the answer: a refusal that still left a file behind would pass
  // the code check above.
  expect(!std::filesystem::exists(g_paths.outside), "a file outside the scope was written");
  expect(std::filesystem::exists(g_paths.inside) && std::filesystem::exists(g_paths.picked),
         "the attached or the picked file is missing");
  // The style value is compared as text with its unit, the measured height below as a number.
  expect(out["ostraTop"] == "40px", "--ostra-top is not 40px in the desktop window");
  expect(out["titleBarHeight"] == 40, "the title bar is not 40 pixels high");
  return ok;
}

// Both branches go on to close the window; without that the event loop would keep running after a
// failed script.
void onProbe(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "probe failed: %s\n", error->message);
    g_error_free(error);
  } else {
    // The string and the JSCValue belong to the caller, hence g_free and g_object_unref below.
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    // With exceptions switched off, bad text yields a discarded value, and the test below keeps
    // check from reading it.
    nlohmann::json out = nlohmann::json::parse(text, nullptr, false);
    g_status = !out.is_discarded() && check(out) ? 0 : 1;
    g_free(text);
    g_object_unref(value);
  }
  // Close as the client's title bar does; the process must then end on its own.
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.__OSTRA_INTERNALS__.invoke('plugin:window|close')",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavimor-host-probe CONFIG_DIR\n");
    // 2 marks wrong usage, apart from the 1 of a failed probe.
    return 2;
  }
  hostgtk::DesktopOptions options;
  options.manifest = hostbridge::build_app_context();
  options.folders = hostbridge::desktopAppFolders(std::filesystem::path(argv[1]));
  // Made absolute first because a bare relative name has no parent: "cfg" started in /tmp becomes
  // /tmp/cfg, whose parent is /tmp. Pass CONFIG_DIR without a trailing slash, since the parent of
  // "/tmp/cfg/" is /tmp/cfg itself.
  const std::filesystem::path work = std::filesystem::absolute(argv[1]).parent_path();
  // Reads options.folders, so it must follow the assignment above and come before options is moved
  // into the host.
  g_paths = {work / "outside.db", options.folders.config / "inside.db", work / "picked-backup.db"};
  options.dialogs = std::make_shared<PickingDialogs>();
  options.application_id = "com.orlenvale.tavimor.probe";
  options.on_page_loaded = [](WebKitWebView* view) {
    // A later page load, such as a reload, must not start a second script that would overwrite
    // g_status.
    if (g_started) return;
    g_started = true;
    // Dumped JSON is also a valid JavaScript literal, so quotes and backslashes in the paths
    // arrive escaped.
    const nlohmann::json paths{{"outside", g_paths.outside.string()},
                               {"inside", g_paths.inside.string()},
                               {"picked", g_paths.picked.string()}};
    const std::string script = "const PATHS = " + paths.dump() + ";\n" + kProbe;
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   onProbe, nullptr);
  };
  // Passes an argument count of 1 so the host sees just the program name and does not take
  // CONFIG_DIR for an argument of its own.
  int status = hostgtk::runDesktopHost(1, argv, std::move(options));
  std::printf("event loop ended\n");
  // A failure of the host itself outranks the result of the checks.
  return status != 0 ? status : g_status;
}
