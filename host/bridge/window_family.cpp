/*
 * Answers window commands by name: the label is checked first, then a chain of comparisons either
 * calls the shared WindowControl or returns a fixed value. Actions answer null and queries answer
 * a value, while a foreign label or an unknown command leaves as an exception. The WindowControl
 * is called on whatever thread called invoke().
 */
#include "window_family.h"

#include "app_identity.h"

namespace hostbridge {

WindowFamily::WindowFamily(std::shared_ptr<WindowControl> window) : window_(std::move(window)) {}

Json WindowFamily::invoke(const std::string& command, const Json& args, const InvokeContext& context) {
  // Commands may name a window; there is only `main`.
  if (args.is_object() && args.contains("label")) {
    const Json& label = args.at("label");
    if (!label.is_string()) throw invalidArgument("plugin:window|" + command, "label", "a string");
    if (label.get<std::string>() != kMainWindowLabel) {
      throw CommandError("WINDOW_NOT_FOUND", "window not found: " + label.get<std::string>());
    }
  }
  (void)context;
  // The comma operator runs the void call first and then yields nullptr, which becomes a JSON
  // null.
  if (command == "minimize") return window_->minimize(), nullptr;
  if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    return window_->toggleMaximize(), nullptr;
  }
  if (command == "close") return window_->close(), nullptr;
  if (command == "start_dragging") return window_->startDragging(), nullptr;
  if (command == "is_maximized") return window_->isMaximized();
  if (command == "is_minimized") return window_->isMinimized();
  if (command == "is_focused") return window_->isFocused();
  if (command == "is_visible") return window_->isVisible();
  if (command == "is_decorated") return false;
  if (command == "is_resizable" || command == "is_maximizable" || command == "is_minimizable" ||
      command == "is_closable" || command == "is_enabled") {
    return true;
  }
  if (command == "is_fullscreen" || command == "is_always_on_top") return false;
  if (command == "title") return window_->title();
  // Both sizes get the same answer, because WindowControl reports only the content's size.
  if (command == "inner_size" || command == "outer_size") return window_->innerSize();
  if (command == "scale_factor") return window_->scaleFactor();
  if (command == "get_all_windows") return Json::array({kMainWindowLabel});
  throw unknownCommand("plugin:window|" + command);
}

}  // namespace hostbridge
