/*
 * Shows GTK's native file chooser on the thread that runs the default main context while a worker
 * waits for the outcome. open() and save() both go through run(), which copies the request into a
 * heap-allocated DialogCall, queues it and polls a future. The queued callback checks the shared
 * attached flag, builds the chooser in runDialog() and fulfils the promise. After detach(),
 * dialogs still queued answer as cancelled and waiting callers stop.
 */
#include "gtk_dialogs.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace hostgtk {

namespace {

using Answer = std::optional<std::vector<std::string>>;

// Everything one dialog needs, owned by the main-loop source, so it stays valid even after run()
// has stopped waiting. answered records that the callback ran, since a promise can be fulfilled
// only once.
struct DialogCall {
  hostbridge::DialogRequest request;
  bool save;
  GtkWindow* parent;
  std::shared_ptr<std::atomic<bool>> attached;
  std::promise<Answer> done;
  bool answered = false;
};

Answer runDialog(const DialogCall& call) {
  GtkFileChooserAction action = call.save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : call.request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      call.request.title.empty() ? nullptr : call.request.title.c_str(), call.parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, call.request.multiple && !call.save);
  if (call.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string& def = call.request.default_path;
  if (!def.empty()) {
    if (def.front() == '/' && !call.save) {
      gtk_file_chooser_set_current_folder(chooser, def.c_str());
    } else if (call.save) {
      // A save path is split at its last slash: "/home/a/b.db" opens the folder "/home/a" and
      // proposes the name "b.db", while a bare "b.db" sets just the name.
      auto slash = def.rfind('/');
      if (slash != std::string::npos && def.front() == '/') {
        gtk_file_chooser_set_current_folder(chooser, def.substr(0, slash).c_str());
      }
      gtk_file_chooser_set_current_name(chooser, def.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    }
  }
  for (const auto& f : call.request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  Answer answer;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      // The chooser hands over both the list and its strings, so they are freed separately after
      // copying.
      g_free(f->data);
    }
    g_slist_free(files);
    if (!paths.empty()) answer = std::move(paths);
  }
  g_object_unref(dialog);
  return answer;
}

}  // namespace

GtkDialogs::GtkDialogs(GtkWindow* parent) : parent_(parent), attached_(std::make_shared<std::atomic<bool>>(true)) {}

void GtkDialogs::detach() { attached_->store(false); }

Answer GtkDialogs::run(const hostbridge::DialogRequest& request, bool save) {
  auto* call = new DialogCall{request, save, parent_, attached_, {}, false};
  std::future<Answer> result = call->done.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<DialogCall*>(data);
        c->answered = true;
        try {
          c->done.set_value(c->attached->load() ? runDialog(*c) : Answer());
        } catch (...) {
          c->done.set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      call,
      [](gpointer data) {
        auto* c = static_cast<DialogCall*>(data);
        if (!c->answered) c->done.set_value(Answer());  // the loop ended first
        delete c;
      });
  // The loop may end (window closed) before the dialog runs: never wait forever.
  while (result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    // Checked about every 200 ms, so a detach while the dialog is pending releases the worker soon
    // after.
    if (!attached_->load()) return std::nullopt;
  }
  return result.get();
}

Answer GtkDialogs::open(const hostbridge::DialogRequest& request) { return run(request, false); }

std::optional<std::string> GtkDialogs::save(const hostbridge::DialogRequest& request) {
  Answer picked = run(request, true);
  if (!picked) return std::nullopt;
  // front() is valid because runDialog() turns an empty list into no answer at all.
  return picked->front();
}

}  // namespace hostgtk
