#pragma once
// The copies a desktop reset keeps beside the database file ("<name>-discarded-<time>.db"):
// kept for support, but only the newest few, so repeated resets cannot fill the disk.
#include <cstddef>
#include <filesystem>

namespace hostbridge {

inline constexpr std::size_t kKeptDiscardedCopies = 5;

// Given the copy just written, removes the oldest copies of the same database beyond `keep`.
// Copies are told apart by the time in their names, which sorts as text. Failures to remove
// one copy are ignored: the reset itself has already succeeded.
void pruneDiscardedCopies(const std::filesystem::path& newest_copy, std::size_t keep = kKeptDiscardedCopies);

}  // namespace hostbridge
