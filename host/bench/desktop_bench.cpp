// Round trips of one core call from the page: the page awaits plugin:core|call in a loop,
// through the real transport (fetch → ipc scheme → worker → core → main thread → promise).
// Prints calls per second and mean latency; runs with its own application id and folder.
//   tavimor-desktop-bench CONFIG_DIR [CALLS]
#include "host/gtk/desktop_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_calls = 2000;
bool g_started = false;
// Stays 1 unless a result was read and printed, so a window closed early counts as failure.
int g_status = 1;

// Body of an async function that receives `calls` as an argument. Each call is awaited before the
// next, so one is in flight at a time, and 100 untimed calls warm up each operation first.
const char* kLoop = R"JS(
  const invoke = window.__OSTRA_INTERNALS__.invoke;
  const measure = async (op, argsFor) => {
    for (let i = 0; i < 100; i++) await invoke('plugin:core|call', { op, args: argsFor(i) });
    const start = performance.now();
    for (let i = 0; i < calls; i++) await invoke('plugin:core|call', { op, args: argsFor(i) });
    return performance.now() - start;
  };
  const write = await measure('setSystemConfig', (i) => ['bench', { i }]);
  const read = await measure('getSystemConfig', () => ['bench']);
  return JSON.stringify({ calls, read, write });
)JS";

// Runs once the script's promise settles; a rejection arrives as a null value with an error. The
// window is closed on either outcome.
void onResult(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "benchmark failed: %s\n", error->message);
    g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    double read = 0, write = 0;
    int calls = 0;
    // JSON.stringify writes the keys in the order of the literal and without spaces, so this
    // format must change together with the object kLoop returns.
    if (std::sscanf(text, "{\"calls\":%d,\"read\":%lf,\"write\":%lf}", &calls, &read, &write) == 3 && calls > 0) {
      std::printf("desktop core round trip (page -> host -> core -> page), %d calls each\n", calls);
      // The times are totals in milliseconds: 2000 calls in 500 ms print as 4000 calls/s and a
      // mean of 0.250 ms.
      std::printf("  getSystemConfig: %.0f calls/s, mean %.3f ms\n", calls * 1000.0 / read, read / calls);
      std::printf("  setSystemConfig: %.0f calls/s, mean %.3f ms\n", calls * 1000.0 / write, write / calls);
      g_status = 0;
    } else {
      std::fprintf(stderr, "unexpected answer: %s\n", text);
    }
    g_free(text);
    g_object_unref(value);
  }
  gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavimor-desktop-bench CONFIG_DIR [CALLS]\n");
    return 2;
  }
  // atoi gives 0 for text that is not a number, which becomes 1 here.
  if (argc > 2) g_calls = std::max(1, std::atoi(argv[2]));
  hostgtk::DesktopOptions options;
  options.manifest = hostbridge::build_app_context();
  options.folders = hostbridge::desktopAppFolders(std::filesystem::path(argv[1]));
  options.application_id = "com.orlenvale.tavimor.bench";
  options.on_page_loaded = [](WebKitWebView* view) {
    // A later page load, such as a reload, must not start a second run.
    if (g_started) return;
    g_started = true;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The key becomes a variable name inside the script, so it must match the `calls` used in
    // kLoop.
    g_variant_dict_insert(&args, "calls", "i", g_calls);
    webkit_web_view_call_async_javascript_function(view, kLoop, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, onResult, nullptr);
  };
  // The count of 1 leaves the benchmark's own arguments out of what the host is told to read.
  int status = hostgtk::runDesktopHost(1, argv, std::move(options));
  return status != 0 ? status : g_status;
}
