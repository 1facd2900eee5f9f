#pragma once
// The one cloud API address the window may reach: the run command names it at start
// (TAVIMOR_CLOUD_URL), otherwise the build's. The page is told it through /cloud-config.js
// and the content security policy admits its origin and no other.
#include <string>

namespace hostassets {

// `setting` (null or empty: `fallback`) as the API address: an https address, or http on
// 127.0.0.1, localhost or [::1]; an origin alone gets "/api/v1", a trailing "/" is dropped.
// Anything else throws std::invalid_argument with the sentence to show. Only plain host, port
// and path characters pass, so the result is safe inside a policy header and a script string.
std::string cloudApiUrl(const char* setting, const std::string& fallback);

// "scheme://host[:port]" of an address cloudApiUrl accepted.
std::string originOf(const std::string& url);

}  // namespace hostassets
