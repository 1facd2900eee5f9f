/*
 * Decides whether a path lies inside the application folders or a picked entry. `check` and
 * `allows` both go through `resolveAllowed`, which resolves the asked path and each entry before
 * comparing them; one throws on refusal, the other answers false. The entry list is the shared
 * state, read and extended under the mutex.
 */
#include "fs_scope.h"

#include "command_family.h"

namespace hostbridge {

namespace {

namespace fs = std::filesystem;

// `weakly_canonical` accepts a path whose last parts do not exist yet, as for a file about to be
// created.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

// Compares whole components, so "/a/bc" is not within "/a/b" although the text begins the same.
bool within(const fs::path& child, const fs::path& root) {
  auto c = child.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator
    if (c == child.end() || *c != *r) return false;
  }
  return true;
}

bool hasDotDot(const fs::path& p) {
  for (const auto& part : p) {
    if (part == "..") return true;
  }
  return false;
}

}  // namespace

FsScope::FsScope(const AppFolders& folders) {
  for (const fs::path& root : {folders.config, folders.data, folders.local_data, folders.cache, folders.log}) {
    entries_.push_back({root, true});
  }
}

void FsScope::addPicked(const fs::path& path, bool recursive) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({path, recursive});
}

std::optional<fs::path> FsScope::resolveAllowed(const fs::path& path) const {
  if (!path.is_absolute() || hasDotDot(path)) return std::nullopt;
  fs::path target = resolved(path);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& e : entries_) {
    fs::path root = resolved(e.path);
    if (target == root || (e.recursive && within(target, root))) return target;
  }
  return std::nullopt;
}

bool FsScope::allows(const fs::path& path) const { return resolveAllowed(path).has_value(); }

fs::path FsScope::check(const std::string& command, const std::string& path) const {
  std::optional<fs::path> target;
  // A C path ends at the first NUL, so a string holding one would be checked under one name and
  // opened under another.
  if (path.find('\0') == std::string::npos) target = resolveAllowed(fs::path(path));
  if (!target) throw CommandError(kForbiddenPath, "forbidden path: " + path + " (" + command + ")");
  return *target;
}

}  // namespace hostbridge
