#pragma once
// The `path` command family: pure path arithmetic and the application folders by name.
#include "app_folders.h"
#include "command_family.h"

namespace hostbridge {

// Thread-safety: immutable; any thread.
class PathFamily : public CommandFamily {
 public:
  explicit PathFamily(AppFolders folders);
  std::string name() const override { return "path"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  AppFolders folders_;
};

}  // namespace hostbridge
