/*
 * Thins out the dated copies lying beside a database, using file names alone to tell which belong
 * together and which are oldest.
 */
#include "discarded_copies.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace hostbridge {

namespace {

constexpr const char* kMarker = "-discarded-";

// "tavimor-discarded-2026-12-16T08-00-00.000Z.db" → "tavimor-discarded-"; empty for other names.
std::string copyPrefix(const std::string& name) {
  // Searching from the end keeps a database name that itself contains the marker whole.
  auto marker = name.rfind(kMarker);
  if (marker == std::string::npos || name.size() < 3 || name.compare(name.size() - 3, 3, ".db") != 0) return {};
  return name.substr(0, marker + std::char_traits<char>::length(kMarker));
}

}  // namespace

void pruneDiscardedCopies(const std::filesystem::path& newest_copy, std::size_t keep) {
  std::string prefix = copyPrefix(newest_copy.filename().string());
  // A path not named like a copy ends the work here, before anything is listed or removed.
  if (prefix.empty()) return;
  std::error_code error;
  std::vector<std::string> copies;
  for (std::filesystem::directory_iterator it(newest_copy.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (it->is_regular_file(error) && copyPrefix(name) == prefix) copies.push_back(name);
  }
  if (copies.size() <= keep) return;
  std::sort(copies.begin(), copies.end());  // oldest first: the time in the name sorts as text
  // With 7 copies and keep at 5, indexes 0 and 1 are removed. Adding keep to i avoids an unsigned
  // subtraction that could wrap.
  for (std::size_t i = 0; i + keep < copies.size(); ++i)
    std::filesystem::remove(newest_copy.parent_path() / copies[i], error);
}

}  // namespace hostbridge
