/*
 * Answers a URL path with a body, a content type and, for HTML, a security policy. serve()
 * normalizes the path, then either builds the cloud address script in memory or walks the
 * fallbacks of resolveAssetPath against the embedded files; a refused path and a failed lookup
 * both end as 404. The content type follows the file found, not the path asked for, and decides
 * whether the policy header is added.
 */
#include "asset_server.h"

#include "cloud_address.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace hostassets {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> percentDecode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // An escape needs two more characters: "%2" at the end is refused, while "a%2Fb" becomes
    // "a/b".
    if (i + 2 >= in.size()) return std::nullopt;
    int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string freshNonce() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // 16 bytes give 24 base64 characters; the length macro also counts the closing zero, so the
  // array converts to a string as it is.
  char b64[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, bytes, sizeof bytes, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

}  // namespace

std::optional<std::string> normalizeRequestPath(const std::string& url_path) {
  // Decoding comes before the checks so that "%2e%2e" is seen as ".." and "%5c" as a backslash. It
  // runs once: "%252e" stays the literal text "%2e".
  auto decoded = percentDecode(url_path);
  if (!decoded) return std::nullopt;
  std::string path = *decoded;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) return std::string("index.html");
  // No segment may climb out or be empty: the lookup is exact, but refuse such paths outright.
  std::size_t start = 0;
  // The bound is inclusive so that a slash still at the end, as in "a/" left from "a//", yields a
  // last empty segment and is refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

std::optional<std::string> resolveAssetPath(const std::string& normalized,
                                            const std::function<bool(const std::string&)>& exists) {
  // For "orders" this tries orders, orders.html, orders/index.html and index.html; the last lets
  // an unknown path open the start page with status 200.
  for (const std::string& candidate :
       {normalized, normalized + ".html", normalized + "/index.html", std::string("index.html")}) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string contentTypeFor(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".xml", "application/xml"},
      {".pdf", "application/pdf"},
  };
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto slash = lower.rfind('/');
  auto dot = lower.rfind('.');
  // A dot counts only after the last slash: "v1.2/readme" has no extension, while "app.min.JS"
  // gives ".js".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = lower.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (ext == e) return type;
    }
  }
  return "application/octet-stream";
}

// The arguments are pasted in unescaped, so none may hold a semicolon, which would start a new
// directive. Empty ones add nothing.
std::string contentSecurityPolicy(const std::string& script_hashes, const std::string& nonce,
                                  const std::string& cloud_origin) {
  // The host's own scheme is named beside 'self' so the custom origin is admitted either way.
  const std::string self = std::string("'self' ") + kAppOrigin;
  std::string script_src = self + " 'wasm-unsafe-eval'";
  if (!nonce.empty()) script_src += " 'nonce-" + nonce + "'";
  if (!script_hashes.empty()) script_src += " " + script_hashes;
  // The one cloud this window talks to, and no other address: a page that fell to an injected
  // script still cannot send the till's token or data anywhere else.
  std::string connect_src = self + " " + kIpcOrigin + " ipc: http://ipc.localhost";
  if (!cloud_origin.empty()) connect_src += " " + cloud_origin;
#ifdef TAVIMOR_DEV_TEST_HOST
  connect_src += std::string(" http://") + TAVIMOR_DEV_TEST_HOST;
#endif
  return "default-src " + self + "; script-src " + script_src + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " data: blob: https:; font-src " + self +
         " data:; media-src " + self + " blob:; worker-src " + self + " blob:; connect-src " + connect_src +
         "; frame-src 'none'; object-src 'none'; base-uri " + self + "; form-action " + self;
}

// cloud_origin_ reads the member, since the parameter has been moved from; that depends on
// cloud_api_url_ being declared before it. Only a reference to files is kept, so it must outlive
// the server.
AssetServer::AssetServer(const EmbeddedFiles& files, std::string cloud_api_url)
    : files_(files),
      cloud_api_url_(std::move(cloud_api_url)),
      cloud_origin_(cloud_api_url_.empty() ? std::string() : originOf(cloud_api_url_)) {}

AssetResponse AssetServer::serve(const std::string& url_path) const {
  AssetResponse response;
  auto normalized = normalizeRequestPath(url_path);
  // Checked before the lookup, so a configured address takes precedence over an embedded
  // cloud-config.js.
  if (normalized && *normalized == kCloudConfigPath && !cloud_api_url_.empty()) {
    response.content_type = contentTypeFor(*normalized);
    // dump() adds the quotes and escapes that make the address a script string.
    response.body = "globalThis.TAVIMOR_CLOUD_API_URL = " + nlohmann::json(cloud_api_url_).dump() + ";\n";
    return response;
  }
  std::optional<std::string> resolved;
  if (normalized) {
    resolved = resolveAssetPath(*normalized, [this](const std::string& p) { return files_.find(p) != nullptr; });
  }
  if (!resolved) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "not found";
    return response;
  }
  // find cannot return null here: the resolver accepted this name through the same find on
  // unchanging data.
  const EmbeddedFile& file = *files_.find(*resolved);
  response.content_type = contentTypeFor(*resolved);
  response.body = files_.read(file);
  if (response.content_type.rfind("text/html", 0) == 0) {
    response.headers["Content-Security-Policy"] =
        contentSecurityPolicy(std::string(file.script_hashes), freshNonce(), cloud_origin_);
  }
  return response;
}

}  // namespace hostassets
