#pragma once
// The `dialog` command family: the native open and save dialogs. What the user picks joins
// the file-system scope for the rest of the run.
#include "command_family.h"
#include "fs_scope.h"

#include <memory>
#include <optional>
#include <vector>

namespace hostbridge {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// A platform's native dialogs. Implementations run the dialog on their UI thread and block
// the calling (worker) thread until the user answers. nullopt: cancelled.
class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual std::optional<std::vector<std::string>> open(const DialogRequest& request) = 0;
  virtual std::optional<std::string> save(const DialogRequest& request) = 0;
};

// Thread-safety: any thread.
class DialogFamily : public CommandFamily {
 public:
  DialogFamily(std::shared_ptr<DialogService> service, std::shared_ptr<FsScope> scope);
  std::string name() const override { return "dialog"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  std::shared_ptr<DialogService> service_;
  std::shared_ptr<FsScope> scope_;
};

}  // namespace hostbridge
