// The WebAssembly build's exports: unpack, call, pack. All logic lives in the core.
#include "../core.h"
#include "../db/sqlite_backend.h"
#include "../util/errors.h"
#include "../util/js_json.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// Wall-clock time of the page (performance.now() would be relative to the worker's start).
EM_JS(double, js_date_now, (), { return Date.now(); });

// The whole buffer in one call to the browser's cryptographic source: the C library's
// getentropy asks it once per byte, a round trip out of WebAssembly each time.
EM_JS(void, js_random_fill, (uint8_t * out, std::size_t size), {
  for (let at = 0; at < size; at += 65536) {
    crypto.getRandomValues(HEAPU8.subarray(out + at, out + Math.min(size, at + 65536)));
  }
});

namespace {

std::unique_ptr<core::Core> instance;
core::db::SqliteBackend* backend = nullptr;  // owned by `instance`
std::string last_answer;
// Whether the last call committed a change (a success naming tables), so the worker knows the
// image needs a save without reading the answer text it passes on to the page.
bool last_answer_wrote = false;
// The page writes each request here (UTF-8, its length given with the call): one copy in,
// with no terminator to scan for.
std::string request_buffer;
core::db::ImageView last_image;
bool last_export_failed = false;

// Bytes from the browser's cryptographic source, fetched a pool at a time: each fetch leaves
// WebAssembly, and a sale line asks for a few ids. Bytes handed out are wiped from the pool.
void takeRandomBytes(uint8_t* out, std::size_t size) {
  static std::array<uint8_t, 4096> pool;
  static std::size_t used = pool.size();
  while (size > 0) {
    if (used == pool.size()) {
      js_random_fill(pool.data(), pool.size());
      used = 0;
    }
    std::size_t chunk = std::min(size, pool.size() - used);
    std::memcpy(out, pool.data() + used, chunk);
    std::memset(pool.data() + used, 0, chunk);
    used += chunk;
    out += chunk;
    size -= chunk;
  }
}

core::Environment browserEnvironment() {
  core::Environment environment;
  environment.now_ms = [] { return static_cast<int64_t>(js_date_now()); };
  environment.random_bytes = takeRandomBytes;
  return environment;
}

const char* answer(const core::Json& value) {
  last_answer = core::toJsJson(value);
  last_answer_wrote = false;
  return last_answer.c_str();
}

// The last image handed out has been copied out by now: its memory goes back to the heap.
void releaseImage() {
  if (backend) backend->releaseSnapshot();
  last_image = {};
}

// One request {"op", "args"} as JSON text.
const char* callRequestText(const char* begin, const char* end) {
  releaseImage();
  if (!instance) return answer(core::Json{{"error", "The database is not open."}, {"code", "DATABASE_NOT_OPEN"}});
  // Large lists come back as text written straight from the database, spliced in unchanged.
  core::Answer answered = instance->answerRequestText(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  last_answer = std::move(answered).text();
  last_answer_wrote = answered.wroteTables();
  return last_answer.c_str();
}

}  // namespace

extern "C" {

// Opens the database from a SQLite file image (or a new one when size is 0), replacing any
// open database. The caller keeps ownership of the image bytes.
EMSCRIPTEN_KEEPALIVE const char* tavimor_open(const uint8_t* image, int size) {
  releaseImage();
  try {
    auto opened = core::db::SqliteBackend::fromImage(image, static_cast<std::size_t>(size));
    core::db::SqliteBackend* raw = opened.get();
    auto fresh = std::make_unique<core::Core>(std::move(opened), browserEnvironment());
    instance = std::move(fresh);
    backend = raw;
    return answer(core::Json{{"result", true}});
  } catch (const core::DomainError& error) {
    return answer(core::Json{{"error", error.what()}, {"code", error.code()}});
  } catch (const std::exception& error) {
    return answer(core::Json{{"error", error.what()}, {"code", "INTERNAL_ERROR"}});
  }
}

// One request {"op", "args"}; the answer JSON stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tavimor_call(const char* request) {
  return callRequestText(request, request + std::strlen(request));
}

// Room for a request of `size` bytes, valid until the next request_buffer call.
// Null when there is no memory for it.
EMSCRIPTEN_KEEPALIVE char* tavimor_request_buffer(int size) {
  if (size < 0) return nullptr;
  try {
    request_buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return request_buffer.data();
}

// tavimor_call on the first `size` bytes of the request buffer.
EMSCRIPTEN_KEEPALIVE const char* tavimor_call_buffer(int size) {
  // Never past the buffer: a wrong size reads less, which then fails as JSON.
  std::size_t length = std::min(static_cast<std::size_t>(std::max(size, 0)), request_buffer.size());
  return callRequestText(request_buffer.data(), request_buffer.data() + length);
}

// The byte length of the last answer, so the page decodes it without scanning for its end.
EMSCRIPTEN_KEEPALIVE int tavimor_answer_size() { return static_cast<int>(last_answer.size()); }

// 1 when the last call succeeded and named the tables it changed, 0 otherwise.
EMSCRIPTEN_KEEPALIVE int tavimor_answer_wrote() { return last_answer_wrote ? 1 : 0; }

// One pure request {"op", "args"}, answered without any database: the page's own copy of the
// module calls only this, before (and without) any tavimor_open. Same envelope as tavimor_call.
EMSCRIPTEN_KEEPALIVE const char* tavimor_call_pure(const char* request) {
  core::Json parsed = core::Json::parse(request, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("op") || !parsed["op"].is_string())
    return answer(core::Json{{"error", "A core request must be JSON with an operation name."}, {"code", "INVALID_REQUEST"}});
  static const core::Json no_arguments = core::Json::array();
  return answer(core::Core::callPure(parsed["op"].get<std::string>(),
                                     parsed.contains("args") ? parsed["args"] : no_arguments));
}

// The database image, put together for the caller to copy out before its next call, which
// frees it. Null with size 0 when the database is empty; the size is -1 when the image could
// not be read (never to be stored as an empty database).
EMSCRIPTEN_KEEPALIVE const uint8_t* tavimor_export() {
  last_export_failed = false;
  try {
    last_image = backend ? backend->snapshot() : core::db::ImageView{};
  } catch (const std::exception&) {
    last_image = {};
    last_export_failed = true;
  }
  return last_image.data;
}

EMSCRIPTEN_KEEPALIVE int tavimor_export_size() { return last_export_failed ? -1 : static_cast<int>(last_image.size); }

}  // extern "C"
