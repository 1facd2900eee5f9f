/*
 * Fetches a whole body into memory with libcurl and reports progress through two callbacks.
 * httpGet checks the address, then runs a blocking transfer on its own curl handle; onData
 * collects the bytes in a Transfer on httpGet's stack and calls back on the same thread. The
 * result code and status are judged only after the handle is released.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace hostupdater {

namespace {

struct Transfer {
  std::string body;
  bool started = false;
  CURL* curl = nullptr;
  const std::function<void(std::optional<std::uint64_t>)>* on_length;
  const std::function<void(std::size_t)>* on_chunk;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->started) {
    t->started = true;
    // libcurl reports -1 when the length is unknown, which becomes nullopt below.
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (*t->on_length) (*t->on_length)(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  t->body.append(data, n);
  if (*t->on_chunk) (*t->on_chunk)(n);
  // libcurl takes any other count as a write error and ends the transfer.
  return n;
}

}  // namespace

bool isAllowedUpdateUrl(const std::string& url) {
  if (url.rfind("https://", 0) == 0 && url.size() > 8) return true;
  // The ending colon or slash closes the host name, so a longer name that begins with localhost
  // does not match.
  for (const char* loopback : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                               "http://[::1]:", "http://[::1]/"}) {
    if (url.rfind(loopback, 0) == 0) return true;
  }
  return false;
}

std::string httpGet(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_length,
                    const std::function<void(std::size_t)>& on_chunk) {
  if (!isAllowedUpdateUrl(url)) throw HttpError("update addresses must use https: " + url);
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw HttpError("the download could not start");
  Transfer t;
  t.curl = curl;
  t.on_length = &on_length;
  t.on_chunk = &on_chunk;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may go to https only, even when the first address was plain http on loopback.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw HttpError(std::string("the download failed: ") + curl_easy_strerror(rc));
  if (status != 200) throw HttpError("the update server answered " + std::to_string(status));
  // An empty body does not reach onData, so the length callback gets its one call here, with 0.
  if (!t.started && on_length) on_length(0);
  return std::move(t.body);
}

}  // namespace hostupdater
