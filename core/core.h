#pragma once
// The business core's one public entry. Every home (desktop host, WebAssembly worker,
// tavimor-cli, tests) builds a Core over a database back end and calls operations by name.
#include "db/backend.h"
#include "util/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace core {

// What the core needs of the world besides SQLite; supplied by the home.
struct Environment {
  std::function<int64_t()> now_ms;                              // Unix time in milliseconds
  std::function<void(uint8_t* out, std::size_t size)> random_bytes;  // cryptographic
};

// The clock and entropy of a native process.
Environment nativeEnvironment();

class Dispatcher;

// Thread-safety: call() may be invoked from any thread; calls run one at a time.
class Core {
 public:
  Core(std::unique_ptr<db::Backend> backend, Environment environment);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Runs one operation with positional arguments (a JSON array). Never throws.
  // Success: {"result": R, "tables": [...], "events": [...]}.
  // Failure: {"error": "the finished sentence", "code": "STABLE_CODE", "tables": [...]}.
  Json call(const std::string& op, const Json& args);

  // The same for a request {"op": NAME, "args": [...]}.
  Json callRequest(const Json& request);

  // A pure operation, answered without any database or session (the same envelope; any other
  // operation is refused with NOT_PURE). Usable before, and without, any Core.
  static Json callPure(const std::string& op, const Json& args);

  // Every registered operation name with its kind ("read" or "write"), for the client's
  // type check against the core.
  Json operations() const;

 private:
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace core
