#pragma once
// The product's fixed identity, compiled in: the host reads no configuration of its own.
namespace hostbridge {

inline constexpr const char* kProductName = "Tavimor";
inline constexpr const char* kProductVersion = "0.0.43";
inline constexpr const char* kBundleIdentifier = "com.orlenvale.tavimor";
inline constexpr const char* kMainWindowLabel = "main";

}  // namespace hostbridge
