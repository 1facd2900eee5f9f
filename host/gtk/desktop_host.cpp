/*
 * Shows the page in a GTK window with a WebKit view and carries its commands to the host services.
 * runDesktopHost claims the single instance and runs the GTK loop; activation then builds the
 * window, services, worker pool and view around one shared Host. A command arrives as a request on
 * the ipc scheme, is checked in the scheme callback, dispatched on a worker, and answered through
 * the main context. Events go the other way, as script evaluated in the view. Teardown must end
 * the pool before the services, because queued commands still use them.
 */
#include "desktop_host.h"

#include "bridge_script.h"
#include "gtk_dialogs.h"
#include "gtk_window_control.h"
#include "host/app/single_instance.h"
#include "host/updater/installer.h"
#include "host/assets/asset_server.h"
#include "host/assets/cloud_address.h"
#include "host/bridge/app_identity.h"
#include "host/bridge/host_services.h"
#include "host/bridge/system_families.h"
#include "host/bridge/worker_pool.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hostgtk {

namespace {

using hostbridge::Json;

// State shared by the callbacks, which receive it as a raw pointer, so it must outlive the loop
// and every source or signal that carries it. runDesktopHost owns it. window and view are borrowed
// from GTK and become null when the window is destroyed.
struct Host {
  DesktopOptions options;
  std::unique_ptr<hostbridge::HostServices> services;
  std::unique_ptr<hostbridge::WorkerPool> pool;
  std::unique_ptr<hostassets::AssetServer> assets;  // made once the options are known
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<GtkWindowControl> window_control;
  std::shared_ptr<GtkDialogs> dialogs;
  std::shared_ptr<hostupdater::FolderInstaller> installer;
  int exit_code = 0;
  bool restart = false;
  std::string failure;  // why the window could not be created
  // Last size reported to the page, before scaling; starting at zero makes the first configure
  // event count as a change.
  int last_width = 0, last_height = 0;
  std::unique_ptr<hostapp::InstanceLock> instance;  // held while this is the running instance
};

// A null text matches nothing, so callers can pass WebKit's strings without testing them first.
bool startsWith(const char* text, const std::string& prefix) {
  return text != nullptr && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

// Runs `fn` on the main thread (now, when already there).
void onMainThread(std::function<void()> fn) {
  // The callable moves to the heap because it may run after this function has returned; the
  // destroy notify frees it.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The address is captured by value because the launch may happen after the caller has gone on. A
// failed launch is dropped: the error is freed and the caller hears nothing.
void openExternally(const std::string& uri) {
  onMainThread([uri] {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
  });
}

void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
             const std::map<std::string, std::string>& headers) {
  // The body is moved to the heap and GBytes points into it without copying; the string is deleted
  // when the last reference to the bytes goes.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // WebKit gets the bare type and the header keeps the full value: "text/plain; charset=utf-8"
  // gives "text/plain". Without a semicolon find() returns npos and the whole text is kept.
  std::string mime = content_type.substr(0, content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(soup_headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(soup_headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  // The response takes ownership of soup_headers, so they are not freed below; the other three
  // objects are, since only this function's own references are dropped.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page and the ipc scheme are different origins, so without this header the page's fetch could
// not read an answer. Refusals carry it too.
const std::map<std::string, std::string>& ipcHeaders() {
  static const std::map<std::string, std::string> headers = {
      {"Access-Control-Allow-Origin", hostassets::kAppOrigin}};
  return headers;
}

std::string envelopeText(const Json& envelope) {
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw, and a command's answer would be lost.
  return envelope.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The envelope has no "ok" key, which is how the page's invoke() knows to reject with the message.
void respondEnvelope(WebKitURISchemeRequest* request, int status, const std::string& code, const std::string& message) {
  Json envelope{{"error", message}, {"code", code}};
  respond(request, status, "application/json", envelopeText(envelope), ipcHeaders());
}

void onAppScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // An exception must not unwind through WebKit's C frames, so a failure in serve() becomes a 500
  // answer here.
  try {
    hostassets::AssetResponse asset = host->assets->serve(path != nullptr ? path : "/");
    respond(request, asset.status, asset.content_type, std::move(asset.body), asset.headers);
  } catch (const std::exception& e) {
    respond(request, 500, "text/plain; charset=utf-8", e.what(), {});
  }
}

// A request without a body gives an empty string, which onIpcScheme turns into an empty argument
// object. The stream is owned here and has to be released.
std::string readBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Accepts commands only from our own web view, showing a page of our own origin.
void onIpcScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  const std::string app_prefix = std::string(hostassets::kAppOrigin) + "/";
  WebKitWebView* sender = webkit_uri_scheme_request_get_web_view(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The sender must be the host's view and its current address must be under the app origin. A
  // missing Origin header is accepted, but one that is present must match exactly. Once the window
  // is destroyed host->view is null, so every request is refused.
  if (sender == nullptr || sender != host->view || !startsWith(webkit_web_view_get_uri(sender), app_prefix) ||
      (origin != nullptr && std::strcmp(origin, hostassets::kAppOrigin) != 0)) {
    respondEnvelope(request, 403, hostbridge::kNotAllowed, "commands are accepted only from the application's own page");
    return;
  }
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    respondEnvelope(request, 405, hostbridge::kInvalidArgs, "commands are sent with POST");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Drops the leading slash and undoes the page's encodeURIComponent: "/plugin%3Awindow%7Cclose"
  // becomes "plugin:window|close". A malformed escape gives null, hence an empty command name,
  // which still goes to the router.
  char* unescaped = g_uri_unescape_string(path != nullptr && path[0] == '/' ? path + 1 : "", nullptr);
  std::string command = unescaped != nullptr ? unescaped : "";
  g_free(unescaped);

  std::string body = readBody(request);
  // Parsing with exceptions off returns a discarded value for bad JSON, which is tested next; an
  // empty body counts as {}.
  Json args = body.empty() ? Json::object() : Json::parse(body, nullptr, false);
  if (args.is_discarded()) {
    respondEnvelope(request, 200, hostbridge::kInvalidArgs, "the arguments of " + command + " are not valid JSON");
    return;
  }

  // This reference keeps the request alive while the worker runs; it is given back in the destroy
  // notify of the Finish record, so it is released whether or not the answer was sent.
  g_object_ref(request);
  auto router = host->services->router;
  host->pool->post([router, request, command, args = std::move(args)] {
    hostbridge::InvokeContext context;
    context.window_label = hostbridge::kMainWindowLabel;
    // Runs on a worker, so a slow command does not hold up the window.
    std::string text = router->dispatchText(command, args, context).envelopeText();
    // WebKit objects belong to the main thread: the answer is finished there. If the loop has
    // already ended, the destroy notify releases the request.
    struct Finish {
      WebKitURISchemeRequest* request;
      std::string text;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* f = static_cast<Finish*>(data);
          // The HTTP status is 200 whatever the envelope holds; the page tells success from
          // failure by its "ok" or "error" key.
          respond(f->request, 200, "application/json", std::move(f->text), ipcHeaders());
          return G_SOURCE_REMOVE;
        },
        new Finish{request, std::move(text)},
        [](gpointer data) {
          auto* f = static_cast<Finish*>(data);
          g_object_unref(f->request);
          delete f;
        });
  });
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // The cast below is valid only for these two decision types, so others must leave here. FALSE
  // hands the decision back to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool own = startsWith(uri, std::string(hostassets::kAppOrigin) + "/");
  // An own page may load in this view. An own page asking for a new window falls through and is
  // ignored, so no second window opens.
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // Other addresses never load inside the window; links go to the system's handler.
  if (uri != nullptr && hostbridge::ShellFamily::isOpenableLink(uri)) openExternally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (event == WEBKIT_LOAD_FINISHED && host->options.on_page_loaded) host->options.on_page_loaded(view);
}

// Returns a reference the caller must release. The host pointer is registered with the schemes
// without a destroy notify, so it must stay valid as long as requests can arrive.
WebKitWebContext* makeWebContext(Host* host) {
  std::string data = (host->options.folders.data / "webview").string();
  std::string cache = (host->options.folders.cache / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {hostassets::kAppScheme, hostassets::kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    // CORS has to be enabled on the scheme for the page's cross-origin fetch to ipc to be allowed.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, hostassets::kAppScheme, onAppScheme, host, nullptr);
  webkit_web_context_register_uri_scheme(context, hostassets::kIpcScheme, onIpcScheme, host, nullptr);
  return context;
}

// Delivers events to the page's handlers, on the main thread, while the page is ours.
class PageEventSink : public hostbridge::EventSink {
 public:
  explicit PageEventSink(Host* host) : host_(host), attached_(std::make_shared<std::atomic<bool>>(true)) {}
  void detach() { attached_->store(false); }
  void deliver(std::int64_t handler, const Json& message) override {
    // Handler 7 with message {"a":1} becomes a call of __deliver(7, {"a":1}). The guard in front
    // makes the script do nothing in a page that has no bridge.
    std::string script = "window.__OSTRA_INTERNALS__ && window.__OSTRA_INTERNALS__.__deliver(" +
                         std::to_string(handler) + ", " + envelopeText(message) + ");";
    // The members are copied out so that the closure does not hold `this`: the sink may be gone by
    // the time the closure runs.
    Host* host = host_;
    auto attached = attached_;
    onMainThread([host, attached, script] {
      if (!attached->load() || host->view == nullptr) return;
      webkit_web_view_evaluate_javascript(host->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }

 private:
  Host* host_;
  std::shared_ptr<std::atomic<bool>> attached_;
};

gboolean onConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  int scale = gtk_widget_get_scale_factor(widget);
  // Configure events also come when the window merely moves, so only a changed size goes on.
  if ((width != host->last_width || height != host->last_height) && host->services) {
    host->last_width = width;
    host->last_height = height;
    // GTK sizes are logical while the event carries device pixels: 800 by 600 at scale 2 is sent
    // as 1600 by 1200.
    host->services->events->emit(hostbridge::kResizedEvent, Json{{"width", width * scale}, {"height", height * scale}});
  }
  return FALSE;
}

// The control and dialogs are shared with the platform hooks and can outlive the window, so they
// are detached before the pointers are cleared. Callbacks test window and view for null
// afterwards.
void onWindowDestroy(GtkWidget*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->window_control) host->window_control->detach();
  if (host->dialogs) host->dialogs->detach();
  host->window = nullptr;
  host->view = nullptr;
}

// The order matters: services and pool must exist before the view loads its page, because the
// page's first command uses both. An exception from here is caught in onActivate.
void createMainWindow(Host* host) {
  GtkWidget* window = gtk_application_window_new(host->app);
  host->window = GTK_WINDOW(window);
  // focus_main_window finds the window by this label. The copy belongs to the window and is freed
  // with it.
  g_object_set_data_full(G_OBJECT(window), "tavimor-label", g_strdup(host->options.manifest.window.label.c_str()),
                         g_free);
  const hostbridge::WindowConfig& config = host->options.manifest.window;
  gtk_window_set_title(host->window, config.title.c_str());
  gtk_window_set_default_size(host->window, config.width, config.height);
  gtk_window_set_decorated(host->window, config.decorations);
  gtk_window_set_resizable(host->window, config.resizable);
  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroy), host);
  g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), host);

  host->window_control = std::make_shared<GtkWindowControl>(host->window);
  host->dialogs = std::make_shared<GtkDialogs>(host->window);
  host->installer = std::make_shared<hostupdater::FolderInstaller>(host->options.folders.local_data / "updates");
  hostbridge::PlatformHooks hooks;
  hooks.window = host->window_control;
  // Dialogs given in the options take precedence over the GTK ones.
  hooks.dialogs = host->options.dialogs ? host->options.dialogs : host->dialogs;
  hooks.installer = host->installer;
  hooks.open_url = openExternally;
  // Commands run on workers, so quitting is passed to the main context. The code is stored before
  // the quit because runDesktopHost reads it once the loop has ended.
  hooks.exit = [host](int code) {
    onMainThread([host, code] {
      host->exit_code = code;
      g_application_quit(G_APPLICATION(host->app));
    });
  };
  hooks.restart = [host] {
    onMainThread([host] {
      host->restart = true;
      g_application_quit(G_APPLICATION(host->app));
    });
  };
  host->services = std::make_unique<hostbridge::HostServices>(
      hostbridge::buildHostServices(host->options.manifest, host->options.folders, std::move(hooks)));
  auto sink = std::make_shared<PageEventSink>(host);
  host->services->events->setSink(sink);
  // hardware_concurrency() may return 0 when the count is unknown; max turns 0 or 1 into 2 and
  // leaves 8 as 8.
  host->pool = std::make_unique<hostbridge::WorkerPool>(std::max(2u, std::thread::hardware_concurrency()));

  WebKitWebContext* context = makeWebContext(host);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string scripts = std::string(kBridgeScript) + hostbridge::familyInitScript();
  // Injected at document start so the bridge exists before the page's own scripts run, and into
  // the top frame only, so embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // Both properties can be set only at construction, so the context and the content manager have
  // to be complete by now. The view keeps its own references, which is why ours are dropped next.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  host->view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), host);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), host);
  gtk_container_add(GTK_CONTAINER(window), view);

  // The manifest's page is index.html, which "/" serves; the client's routes start at "/".
  std::string page = config.url == "index.html" ? "/" : "/" + config.url;
  // A start_path in the options replaces the manifest's page and is appended as it is, so it needs
  // its own leading slash.
  std::string start = std::string(hostassets::kAppOrigin) +
                      (host->options.start_path.empty() ? page : host->options.start_path);
  webkit_web_view_load_uri(host->view, start.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
}

gboolean focusOnMap(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(widget));
  return FALSE;
}

// First launch creates the window; a second launch lands here in the running process.
void onActivate(GtkApplication* app, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->window != nullptr) {
    focus_main_window(app, {}, {});
    return;
  }
  // Exceptions must not cross GTK's C signal code. The message is kept, the loop is ended, and
  // runDesktopHost throws it again after teardown.
  try {
    createMainWindow(host);
  } catch (const std::exception& e) {
    host->failure = e.what();
    g_application_quit(G_APPLICATION(host->app));
  }
}

// A later launch handed over through the socket beside the lock.
gboolean onHandOver(gint, GIOCondition, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (std::optional<std::string> message = host->instance->acceptHandOver()) {
    std::vector<std::string> parts = hostapp::splitHandOver(*message);
    // The first part is the sender's working directory and the rest are its arguments, in the
    // order handOverToRunning passes them.
    const std::string cwd = parts.front();
    parts.erase(parts.begin());
    // Before activation, or after the window is destroyed, there is nothing to focus and the
    // message is dropped.
    if (host->window != nullptr) focus_main_window(host->app, parts, cwd);
  }
  return G_SOURCE_CONTINUE;
}

// A later launch: hands over to the running instance and ends without a window. The desktop
// bus carries the hand-over where the running instance is on it; otherwise the socket.
int handOverToRunning(GtkApplication* app, const DesktopOptions& options, int argc, char** argv) {
  GError* error = nullptr;
  // Registration can succeed without finding another instance on the bus; this process is then not
  // remote, and the socket is tried instead, as it is when registration fails.
  if (g_application_register(G_APPLICATION(app), nullptr, &error) &&
      g_application_get_is_remote(G_APPLICATION(app))) {
    // Activates the running instance over the bus and returns.
    return g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, argv);
  }
  g_clear_error(&error);
  char* cwd = g_get_current_dir();
  // Skips the program name: with argc 3 two arguments are sent, and with argc 0 the range is
  // empty.
  std::string message = hostapp::handOverMessage(cwd, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  g_free(cwd);
  if (hostapp::handOver(options.folders.config, options.application_id, message)) return 0;
  std::cerr << options.manifest.product_name << " is already running but did not answer; no second window was opened.\n";
  return 1;
}

}  // namespace

void focus_main_window(GtkApplication* app, const std::vector<std::string>&, const std::string&) {
  // The second launch's arguments and working directory are discarded: nothing acts on them.
  for (GList* w = gtk_application_get_windows(app); w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), "tavimor-label"));
    // Windows without a label, or with another one, are passed over, so the manifest's label must
    // equal kMainWindowLabel for the main window to be found.
    if (label == nullptr || std::strcmp(label, hostbridge::kMainWindowLabel) != 0) continue;
    gtk_window_deiconify(window);
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
      // Focus can only go to a mapped window: once more when it is.
      g_signal_connect(window, "map-event", G_CALLBACK(focusOnMap), nullptr);
    }
    gtk_window_present(window);
  }
}

// An unset variable reaches cloudApiUrl as null, beside the build's address. A refused address is
// printed and gives nullopt, leaving the caller to decide; other exceptions pass through.
std::optional<std::string> cloudApiUrlFromEnvironment(const std::string& build_address) {
  try {
    return hostassets::cloudApiUrl(std::getenv("TAVIMOR_CLOUD_URL"), build_address);
  } catch (const std::invalid_argument& refused) {
    std::cerr << refused.what() << std::endl;
    return std::nullopt;
  }
}

int runDesktopHost(int argc, char** argv, DesktopOptions options) {
  auto host = std::make_unique<Host>();
  host->options = std::move(options);
  // Reads the cloud address from host->options, so it has to follow the move above.
  host->assets = std::make_unique<hostassets::AssetServer>(hostassets::EmbeddedFiles::builtIn(),
                                                           host->options.cloud_api_url);
  // The single-instance mutex lives in the configuration folder, beside the database it guards.
  hostapp::InstanceClaim claim = hostapp::claimInstance(host->options.folders.config, host->options.application_id);
  host->app = gtk_application_new(host->options.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (claim.role == hostapp::InstanceRole::kSecond) {
    int status = handOverToRunning(host->app, host->options, argc, argv);
    g_object_unref(host->app);
    return status;
  }
  guint hand_over_watch = 0;
  // A process that is not the second may still come without a lock; it then runs without listening
  // on the socket.
  if (claim.lock) {
    host->instance = std::move(claim.lock);
    hand_over_watch = g_unix_fd_add(host->instance->listenFd(), G_IO_IN, onHandOver, host.get());
  }
  g_signal_connect(host->app, "activate", G_CALLBACK(onActivate), host.get());
  // Arguments are not ours to interpret; a second launch's arguments are discarded.
  int status = g_application_run(G_APPLICATION(host->app), argc > 0 ? 1 : 0, argv);
  // Only a nonzero code from the exit hook replaces the loop's own status.
  if (host->exit_code != 0) status = host->exit_code;
  // The watch holds a raw pointer to the host, so it must go before the host is freed.
  if (hand_over_watch != 0) g_source_remove(hand_over_watch);

  // Commands still running finish before the pools close.
  if (host->window_control) host->window_control->detach();
  // onWindowDestroy may have detached both already, so detach() has to tolerate a second call.
  if (host->dialogs) host->dialogs->detach();
  // Destroying the pool runs the tasks still queued and joins the threads, so no worker is left
  // when the services go.
  host->pool.reset();
  // What is needed after teardown is copied out now, because the host is gone by then.
  bool restart = host->restart;
  std::filesystem::path relaunch = host->installer ? host->installer->currentProgram() : std::filesystem::path();
  std::string failure = host->failure;
  host->services.reset();  // the SQL bridge closes every pool
  g_object_unref(host->app);
  // Also gives up the instance lock, which has to happen before execv so that the restarted
  // program can claim it.
  host.reset();
  if (!failure.empty()) throw std::runtime_error("running the application failed: " + failure);
  if (restart) {
    // An installed update takes over; otherwise this same program starts again.
    std::string program = relaunch.empty() ? std::string("/proc/self/exe") : relaunch.string();
    // The new program receives the program name and no other argument. execv returns only when it
    // fails, so the throw after it is the failure path.
    char* args[] = {argv[0], nullptr};
    execv(program.c_str(), args);
    throw std::runtime_error("running the application failed: the restart did not start");
  }
  return status;
}

}  // namespace hostgtk
