/*
 * Computes paths for the page as text, without checking that they exist or lie in any scope.
 * `invoke` handles the commands with their own argument shapes first, then reads one trimmed
 * "path" for basename, dirname and extname. The folder table is fixed at construction, and the
 * only outside state read here is the process's current folder, for a relative resolve.
 */
#include "path_family.h"

namespace hostbridge {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> pathList(const Json& args, const std::string& command) {
  const Json& paths = requireMember(args, command, "paths", "an array of strings");
  if (!paths.is_array()) throw invalidArgument(command, "paths", "an array of strings");
  std::vector<std::string> out;
  for (const Json& p : paths) {
    if (!p.is_string()) throw invalidArgument(command, "paths", "an array of strings");
    out.push_back(p.get<std::string>());
  }
  return out;
}

// Keeps at least one character, so "/a//" becomes "/a" but the root "/" survives.
std::string trimmed(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

PathFamily::PathFamily(AppFolders folders) : folders_(std::move(folders)) {}

Json PathFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  const std::string full = "plugin:path|" + command;
  if (command == "resolve_directory") {
    std::string dir = requireString(args, full, "directory");
    auto folder = namedFolder(folders_, dir);
    if (!folder) throw invalidArgument(full, "directory", "a known folder name");
    fs::path out = *folder;
    if (args.contains("path") && args.at("path").is_string()) out /= args.at("path").get<std::string>();
    return out.lexically_normal().string();
  }
  if (command == "join" || command == "resolve") {
    fs::path out;
    // `/=` starts afresh at an absolute element: "/a", "/b", "c" gives "/b/c".
    for (const std::string& p : pathList(args, full)) out /= p;
    // An empty list also counts as relative, so it resolves to the current folder itself; trimming
    // removes the slash the empty join leaves.
    if (command == "resolve" && out.is_relative()) out = fs::current_path() / out;
    return trimmed(out.lexically_normal().string());
  }
  if (command == "normalize") return trimmed(fs::path(requireString(args, full, "path")).lexically_normal().string());
  if (command == "is_absolute") return fs::path(requireString(args, full, "path")).is_absolute();
  // Trimmed first because "/a/b/" has an empty filename, while "/a/b" gives "b". An unknown
  // command also passes here, so without a "path" it reports the missing argument and not the
  // unknown name.
  fs::path path = trimmed(requireString(args, full, "path"));
  if (command == "basename") {
    std::string base = path.filename().string();
    if (args.contains("ext") && args.at("ext").is_string()) {
      std::string ext = args.at("ext").get<std::string>();
      // The extension goes only when something remains: "a.txt" with ".txt" gives "a", but a file
      // called ".txt" keeps its name.
      if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
    }
    return base;
  }
  // A bare name such as "file" has no parent and answers ".", while "/a" answers "/".
  if (command == "dirname") return path.has_parent_path() ? path.parent_path().string() : std::string(".");
  if (command == "extname") {
    std::string ext = path.extension().string();
    // Answers without the dot: "a.tar.gz" gives "gz". A name whose only dot is the first, such as
    // ".profile", has no extension and answers an empty string.
    return ext.empty() ? ext : ext.substr(1);
  }
  throw unknownCommand(full);
}

}  // namespace hostbridge
