#pragma once
// The `fs` command family: whole-file reads and writes, folders and metadata, every path
// checked against the scope first. Handle-based commands (open, read, seek, watch, ...) are
// allowed by the manifest but not offered: the client never calls them.
#include "command_family.h"
#include "fs_scope.h"

#include <memory>

namespace hostbridge {

// Thread-safety: any thread; the scope guards its own state.
class FsFamily : public CommandFamily {
 public:
  explicit FsFamily(std::shared_ptr<FsScope> scope);
  std::string name() const override { return "fs"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  std::shared_ptr<FsScope> scope_;
};

inline constexpr const char* kIoError = "IO_ERROR";

}  // namespace hostbridge
