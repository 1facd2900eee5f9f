/*
 * Installs each version into its own folder under a root and points a symbolic link named current
 * at it. install writes the program beside its final name, renames it into place and only then
 * moves the link, so currentProgram follows the link to a complete file. isSafeVersion guards the
 * folder name.
 */
#include "installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace hostupdater {

namespace fs = std::filesystem;

bool isSafeVersion(const std::string& version) {
  if (version.empty() || version.size() > 64 || version.find("..") != std::string::npos || version[0] == '.') {
    return false;
  }
  // A slash fails this test, so a version such as 1/2 cannot name a nested folder.
  for (char c : version) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') return false;
  }
  return true;
}

FolderInstaller::FolderInstaller(fs::path root) : root_(std::move(root)) {}

fs::path FolderInstaller::install(const std::string& version, const std::string& package) {
  if (!isSafeVersion(version)) throw std::runtime_error("the update's version cannot name a folder: " + version);
  fs::path folder = root_ / version;
  fs::create_directories(folder);
  fs::path program = folder / "tavimor";
  fs::path partial = folder / "tavimor.partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    if (!out.flush()) throw std::runtime_error("the update could not be written");
  }
  fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::rename(partial, program);
  // Switch "current" in one step.
  fs::path link = root_ / "current";
  fs::path next = root_ / "current.next";
  std::error_code ignored;
  // A link left by an interrupted install would make the creation below fail.
  fs::remove(next, ignored);
  // The target is the bare version, resolved relative to root_, so the link still works if the
  // whole root is moved.
  fs::create_directory_symlink(version, next);
  fs::rename(next, link);
  return program;
}

fs::path FolderInstaller::currentProgram() const {
  fs::path program = root_ / "current" / "tavimor";
  std::error_code ec;
  return fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0 ? program : fs::path();
}

}  // namespace hostupdater
