#pragma once
// Serves the embedded client to the web view: the path rules with their fallbacks, the
// content type by extension, and the content security policy on every HTML page.
#include "embedded_files.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace hostassets {

struct AssetResponse {
  int status = 200;  // 200, or 404 after every fallback failed
  std::string content_type;
  std::string body;
  std::map<std::string, std::string> headers;
};

// The request path as the resolver sees it: trailing "/" removed, then the leading "/",
// empty → "index.html". Percent escapes are decoded; "." and ".." segments are refused (nullopt).
std::optional<std::string> normalizeRequestPath(const std::string& url_path);

// Exact path, then +".html", then +"/index.html", then "index.html"; nullopt if none exists.
std::optional<std::string> resolveAssetPath(const std::string& normalized,
                                            const std::function<bool(const std::string&)>& exists);

std::string contentTypeFor(const std::string& path);

// The policy for one HTML response: page hashes and a fresh nonce join script-src; the page
// may connect to its own origin, the command bridge and `cloud_origin` (none when empty).
std::string contentSecurityPolicy(const std::string& script_hashes, const std::string& nonce,
                                  const std::string& cloud_origin);

// The script the page loads before its own to learn the cloud address (cloud_address.h).
inline constexpr const char* kCloudConfigPath = "cloud-config.js";

// Thread-safety: immutable after construction; serve() may be called from any thread.
class AssetServer {
 public:
  // `cloud_api_url`: the address the page is told and whose origin the policy admits; empty
  // serves the embedded cloud-config.js and admits no cloud.
  explicit AssetServer(const EmbeddedFiles& files, std::string cloud_api_url = {});
  AssetResponse serve(const std::string& url_path) const;

 private:
  const EmbeddedFiles& files_;
  const std::string cloud_api_url_;
  const std::string cloud_origin_;
};

// The host's own local origin and the command bridge's endpoint.
inline constexpr const char* kAppScheme = "tavimor";
inline constexpr const char* kAppOrigin = "tavimor://localhost";
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kIpcOrigin = "ipc://localhost";

}  // namespace hostassets
