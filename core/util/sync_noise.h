#pragma once
#include <string>

namespace core {

// Failures that come and go with the network or the tab's role; never worth a crash report.
bool isExpectedSyncNoise(const std::string& message);

}  // namespace core
