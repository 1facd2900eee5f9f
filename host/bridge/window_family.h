#pragma once
// The `window` command family over a platform's window. The platform back end (GTK here)
// implements WindowControl; the family only decodes and routes.
#include "command_family.h"

#include <memory>

namespace hostbridge {

// One native window. Implementations marshal to their UI thread as needed.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  virtual void toggleMaximize() = 0;
  virtual void close() = 0;
  virtual void startDragging() = 0;
  virtual bool isMaximized() = 0;
  virtual bool isMinimized() = 0;
  virtual bool isFocused() = 0;
  virtual bool isVisible() = 0;
  virtual std::string title() = 0;
  // Logical size and scale of the window's content.
  virtual Json innerSize() = 0;
  virtual double scaleFactor() = 0;
};

// Thread-safety: stateless beyond the WindowControl, which must be safe to call from any thread.
class WindowFamily : public CommandFamily {
 public:
  explicit WindowFamily(std::shared_ptr<WindowControl> window);
  std::string name() const override { return "window"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  std::shared_ptr<WindowControl> window_;
};

}  // namespace hostbridge
