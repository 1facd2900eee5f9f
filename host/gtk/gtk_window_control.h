#pragma once
// WindowControl over a GtkWindow. Every call is carried out on the main thread.
#include "host/bridge/window_family.h"

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>

namespace hostgtk {

// Thread-safety: any thread; calls from workers are run on the main thread and waited for.
// After detach() (the window is gone) every call answers the window-not-found error.
class GtkWindowControl : public hostbridge::WindowControl {
 public:
  explicit GtkWindowControl(GtkWindow* window);
  void detach();

  void minimize() override;
  void toggleMaximize() override;
  void close() override;
  void startDragging() override;
  bool isMaximized() override;
  bool isMinimized() override;
  bool isFocused() override;
  bool isVisible() override;
  std::string title() override;
  hostbridge::Json innerSize() override;
  double scaleFactor() override;

 private:
  hostbridge::Json onMain(std::function<hostbridge::Json(GtkWindow*)> fn);
  GtkWindow* window_;  // touched on the main thread only
  std::shared_ptr<std::atomic<bool>> attached_;
};

}  // namespace hostgtk
