#pragma once
// The one file-system scope of every `fs` command: the application folders and everything
// beneath them, plus what the user picked in a dialog during this run.
#include "app_folders.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hostbridge {

// Thread-safety: any thread; picks are added under a lock.
class FsScope {
 public:
  explicit FsScope(const AppFolders& folders);

  // A picked file joins the scope as itself; a picked folder with everything beneath it.
  void addPicked(const std::filesystem::path& path, bool recursive);

  // The path a command may touch, with symbolic links of its existing part resolved. Throws
  // the forbidden-path CommandError for a relative path, any ".." segment, or a path outside.
  std::filesystem::path check(const std::string& command, const std::string& path) const;
  bool allows(const std::filesystem::path& path) const;

 private:
  // The resolved path when it lies inside the scope.
  std::optional<std::filesystem::path> resolveAllowed(const std::filesystem::path& path) const;

  struct Entry {
    std::filesystem::path path;
    bool recursive;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace hostbridge
