#include "sync_noise.h"

namespace core {

bool isExpectedSyncNoise(const std::string& message) {
  for (const char* noise : {"This tab is read-only because", "Failed to fetch", "Load failed", "Unauthenticated"})
    if (message.find(noise) != std::string::npos) return true;
  return false;
}

}  // namespace core
