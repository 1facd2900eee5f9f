/*
 * Searches a message for each phrase of a fixed list, case-sensitively, anywhere in the text.
 */
#include "sync_noise.h"

#include "core/app_constants.h"

namespace core {

bool isExpectedSyncNoise(const std::string& message) {
  for (const char* noise : constants::SYNC_NOISE)
    if (message.find(noise) != std::string::npos) return true;
  return false;
}

}  // namespace core
