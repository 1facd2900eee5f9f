// The desktop host's entry: the window over the per-user configuration folder.
#include "host/bridge/host_services.h"
#include "host/gtk/desktop_host.h"

int main(int argc, char** argv) {
  hostgtk::DesktopOptions options;
  options.config_dir = hostbridge::desktopConfigDir();
  return hostgtk::runDesktopHost(argc, argv, std::move(options));
}
