/*
 * Carries out window operations and queries on the thread that owns the default main context.
 * Public methods wrap their GTK work in a lambda returning Json and pass it to onMain(), which
 * runs it directly when already on that thread, or queues a MainCall and waits for its promise.
 * Queries unwrap the Json into a plain value, and errors travel back through the same promise.
 * After detach() the shared flag turns further calls from workers into window-not-found errors, as
 * it does on the main thread.
 */
#include "gtk_window_control.h"

#include <chrono>
#include <future>

namespace hostgtk {

using hostbridge::Json;

namespace {

// Belongs to the main-loop source, which frees it through freeMainCall, so a call that runs after
// its caller gave up still finds its data.
struct MainCall {
  std::function<Json(GtkWindow*)> fn;
  GtkWindow* window;
  std::shared_ptr<std::atomic<bool>> attached;
  std::promise<Json> done;
};

gboolean runMainCall(gpointer data) {
  auto* call = static_cast<MainCall*>(data);
  try {
    // Checked again here because detach() may have happened between queueing and running, and the
    // stored window pointer must not be used after that.
    if (!call->attached->load()) throw hostbridge::CommandError("WINDOW_NOT_FOUND", "window not found: main");
    call->done.set_value(call->fn(call->window));
  } catch (...) {
    call->done.set_exception(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

void freeMainCall(gpointer data) { delete static_cast<MainCall*>(data); }

}  // namespace

GtkWindowControl::GtkWindowControl(GtkWindow* window)
    : window_(window), attached_(std::make_shared<std::atomic<bool>>(true)) {}

void GtkWindowControl::detach() { attached_->store(false); }

Json GtkWindowControl::onMain(std::function<Json(GtkWindow*)> fn) {
  if (!attached_->load()) throw hostbridge::CommandError("WINDOW_NOT_FOUND", "window not found: main");
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return fn(window_);
  auto* call = new MainCall{std::move(fn), window_, attached_, {}};
  std::future<Json> result = call->done.get_future();
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, runMainCall, call, freeMainCall);
  // The loop may already have ended (window closing): never wait forever.
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    throw hostbridge::CommandError("WINDOW_NOT_FOUND", "window not found: main");
  }
  return result.get();
}

void GtkWindowControl::minimize() {
  onMain([](GtkWindow* w) { gtk_window_iconify(w); return Json(); });
}

void GtkWindowControl::toggleMaximize() {
  onMain([](GtkWindow* w) {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
    return Json();
  });
}

void GtkWindowControl::close() {
  onMain([](GtkWindow* w) { gtk_window_close(w); return Json(); });
}

void GtkWindowControl::startDragging() {
  onMain([](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a seat or pointer there is nothing to drag with, so the request ends quietly with a
    // null result.
    if (pointer == nullptr) return Json();
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is the primary mouse button; x and y are root-window coordinates, as the call
    // expects.
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Json();
  });
}

bool GtkWindowControl::isMaximized() {
  return onMain([](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_is_maximized(w))); }).get<bool>();
}

bool GtkWindowControl::isMinimized() {
  return onMain([](GtkWindow* w) {
           GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
           // No GdkWindow exists until the widget is realized, which counts as not minimized.
           return Json(gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0);
         })
      .get<bool>();
}

bool GtkWindowControl::isFocused() {
  return onMain([](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_is_active(w))); }).get<bool>();
}

bool GtkWindowControl::isVisible() {
  return onMain([](GtkWindow* w) { return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))); })
      .get<bool>();
}

std::string GtkWindowControl::title() {
  return onMain([](GtkWindow* w) {
           const char* t = gtk_window_get_title(w);
           return Json(t != nullptr ? t : "");
         })
      .get<std::string>();
}

Json GtkWindowControl::innerSize() {
  return onMain([](GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    // GTK reports logical pixels; multiplying gives device pixels, so 800 by 600 at scale 2
    // becomes 1600 by 1200.
    return Json{{"width", width * scale}, {"height", height * scale}};
  });
}

double GtkWindowControl::scaleFactor() {
  return onMain([](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }).get<double>();
}

}  // namespace hostgtk
