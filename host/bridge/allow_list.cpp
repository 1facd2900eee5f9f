/*
 * Holds, per window label, a set of full command names and answers exact membership questions
 * about it. A static table groups bare command names by family; manifest() expands it into full
 * names and feeds them through allow() under the main window's label. The lookups then read the
 * same map. A command absent from the table gets false from allows(), whether or not some family
 * implements it.
 */
#include "allow_list.h"

#include "app_identity.h"

#include <sstream>

namespace hostbridge {

// The first command for a label creates that label's set. Adding the same command again changes
// nothing, so size() counts distinct names.
void AllowList::allow(const std::string& window_label, const std::string& full_command) {
  by_window_[window_label].insert(full_command);
}

// Uses find() because operator[] would insert an empty set for an unknown label, which a const
// method that several threads may call must not do. The match is on the whole, case-sensitive
// string: allowing "plugin:fs|read" does not admit "plugin:fs|read_dir".
bool AllowList::allows(const std::string& window_label, const std::string& full_command) const {
  auto window = by_window_.find(window_label);
  return window != by_window_.end() && window->second.count(full_command) > 0;
}

std::size_t AllowList::size(const std::string& window_label) const {
  auto window = by_window_.find(window_label);
  return window == by_window_.end() ? 0 : window->second.size();
}

namespace {

// One row per family: the family and its allowed commands, separated by spaces.
struct Row {
  const char* family;
  // The compiler joins adjacent literals, so every continued piece must end in a space; without it
  // the last name of one line and the first of the next would fuse into a single unknown command.
  const char* commands;
};

// The os family has no allowed command on purpose: the page gets the operating-system type
// from an injected script instead.
const Row kAllowed[] = {
    {"app",
     "bundle_type identifier name register_listener remove_listener "
     "supports_multiple_windows ostra_version version"},
    {"event", "emit emit_to listen unlisten"},
    {"window",
     "activity_name available_monitors close current_monitor cursor_position "
     "get_all_windows inner_position inner_size internal_toggle_maximize "
     "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
     "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "minimize monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor scene_identifier start_dragging theme title toggle_maximize"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"image", "from_bytes from_path new rgba size"},
    {"resources", "close"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend "
     "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled "
     "set_icon set_text text"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template "
     "set_icon_with_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible"},
    {"dialog", "open save"},
    {"fs",
     "copy_file create exists fstat ftruncate lstat mkdir open read read_dir "
     "read_file read_text_file read_text_file_lines read_text_file_lines_next remove "
     "rename seek stat truncate unwatch watch write write_file write_text_file"},
    {"process", "restart"},
    {"shell", "open"},
    {"sql", "close execute load select"},
    {"updater", "check download download_and_install install"},
    // The business core's one entry (the desktop home of the core).
    {"core", "call"},
};

}  // namespace

AllowList AllowList::manifest() {
  AllowList list;
  for (const Row& row : kAllowed) {
    std::istringstream commands(row.commands);
    // Extraction by >> skips runs of whitespace, so no empty command name can be added. The sql
    // row, for instance, yields four entries, from "plugin:sql|close" to "plugin:sql|select".
    for (std::string command; commands >> command;) {
      list.allow(kMainWindowLabel, std::string("plugin:") + row.family + "|" + command);
    }
  }
  return list;
}

}  // namespace hostbridge
