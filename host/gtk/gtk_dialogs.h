#pragma once
// DialogService over GTK's native file chooser, run on the main thread.
#include "host/bridge/dialog_family.h"

#include <gtk/gtk.h>

namespace hostgtk {

// Thread-safety: call from worker threads; each dialog runs on the main thread and the
// caller waits for the user's answer. A dialog that can no longer run answers "cancelled".
class GtkDialogs : public hostbridge::DialogService {
 public:
  explicit GtkDialogs(GtkWindow* parent);
  void detach();
  std::optional<std::vector<std::string>> open(const hostbridge::DialogRequest& request) override;
  std::optional<std::string> save(const hostbridge::DialogRequest& request) override;

 private:
  std::optional<std::vector<std::string>> run(const hostbridge::DialogRequest& request, bool save);
  GtkWindow* parent_;  // main thread only
  std::shared_ptr<std::atomic<bool>> attached_;
};

}  // namespace hostgtk
