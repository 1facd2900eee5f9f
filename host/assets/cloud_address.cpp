/*
 * Validates and normalizes the API address, and cuts out its origin. cloudApiUrl matches the whole
 * text against kAddress, lowers scheme and host, trims the path and then allows plain http only
 * for a loopback host; originOf relies on the resulting form.
 */
#include "cloud_address.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

namespace hostassets {

namespace {

const std::regex kAddress(R"(^(https?)://([a-z0-9.-]+|\[::1\])(:[0-9]{1,5})?(/[A-Za-z0-9._~/-]*)?$)",
                          std::regex::icase);

// Compares exactly, so the host must already be lower case, and the IPv6 form keeps its brackets.
bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string cloudApiUrl(const char* setting, const std::string& fallback) {
  const std::string address = setting != nullptr && *setting != '\0' ? setting : fallback;
  std::smatch parts;
  if (std::regex_match(address, parts, kAddress)) {
    const std::string scheme = lower(parts[1]);
    const std::string host = lower(parts[2]);
    std::string path = parts[4];
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (scheme == "https" || isLoopback(host)) return scheme + "://" + host + parts[3].str() + (path.empty() ? "/api/v1" : path);
  }
  throw std::invalid_argument("TAVIMOR_CLOUD_URL must be an https:// address, or http:// on this machine (127.0.0.1, localhost or [::1]); got \"" +
                              address + "\".");
}

std::string originOf(const std::string& url) {
  const auto host_start = url.find("://");
  if (host_start == std::string::npos) return url;
  // Skipping the three characters of "://" makes the first slash found the start of the path.
  const auto path_start = url.find('/', host_start + 3);
  return path_start == std::string::npos ? url : url.substr(0, path_start);
}

}  // namespace hostassets
