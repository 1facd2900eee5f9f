#pragma once
// The business core's one public entry. Every home (desktop host, WebAssembly worker,
// tavimor-cli, tests) builds a Core over a database back end and calls operations by name.
#include "db/backend.h"
#include "util/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// What the core needs of the world besides SQLite; supplied by the home.
struct Environment {
  std::function<int64_t()> now_ms;                              // Unix time in milliseconds
  std::function<void(uint8_t* out, std::size_t size)> random_bytes;  // cryptographic
};

// The clock and entropy of a native process.
Environment nativeEnvironment();

class Dispatcher;

// How an answer whose result is its first member begins, as Answer::text() prints it: a list
// written as text may start with it, so that the list is not moved to put it in front.
inline constexpr std::string_view kAnswerOpening = "{\"result\":";

// One call's answer as a home sends it on. A large list the operation wrote as JSON text stays
// text, never built into values: `envelope` then holds null under "result" in its place.
struct Answer {
  Json envelope;
  std::optional<std::string> result_text;
  // Bytes of result_text before the result: the answer's opening, when it was written first
  // (see kAnswerOpening).
  std::size_t result_start = 0;

  bool failed() const { return envelope.contains("error"); }
  // A success that names tables it changed (the database image needs saving).
  bool wroteTables() const;
  // The envelope as toJsJson prints it, with the result's text spliced in unchanged.
  std::string text() const&;
  // The same, built in the result text's own buffer: a large list is not copied again.
  std::string text() &&;
};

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

  // The same call for a home that sends the answer on as text: an operation that reads a large
  // list writes it as JSON text straight from the database. Answer::text() prints exactly
  // what toJsJson(call(op, args)) prints.
  Answer answer(const std::string& op, const Json& args);
  Answer answerRequest(const Json& request);
  // A request as JSON text, as the homes receive it; text that is not JSON is refused
  // (INVALID_REQUEST).
  Answer answerRequestText(std::string_view request);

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
