#pragma once
// Fetching over HTTP(S) for the updater; libcurl on this platform.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace hostupdater {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Update traffic goes over https; plain http only to this machine (loopback test servers).
bool isAllowedUpdateUrl(const std::string& url);

// Thread-safety: one call per thread; calls on different threads are independent.
// `on_length` runs once before the first chunk (nullopt: unknown length); `on_chunk` per chunk.
// Throws HttpError on a transport failure or a status other than 200.
std::string httpGet(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_length = {},
                    const std::function<void(std::size_t)>& on_chunk = {});

}  // namespace hostupdater
