/*
 * Takes operation requests as values or as text, passes them to the dispatcher and prints the
 * answers. The request forms check the shape first, so a malformed request is answered with
 * INVALID_REQUEST and never reaches an operation. An answer is an envelope that may come with its
 * result already printed, and text() joins the two without printing that result again. Pure
 * operations bypass the dispatcher and use a registry of their own.
 */
#include "core.h"

#include "rpc/dispatcher.h"
#include "util/js_json.h"

#include <chrono>
#include <stdexcept>
#include <unistd.h>

namespace core {

Environment nativeEnvironment() {
  Environment environment;
  // Wall-clock time in milliseconds since the Unix epoch, so it can jump when the system clock is
  // changed.
  environment.now_ms = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  environment.random_bytes = [](uint8_t* out, std::size_t size) {
    // A request for 600 bytes is filled as 256, 256 and 88. A failure throws, so the caller never
    // goes on with a partly filled buffer.
    while (size > 0) {
      std::size_t chunk = size < 256 ? size : 256;  // getentropy's limit per call
      if (getentropy(out, chunk) != 0) throw std::runtime_error("no source of secure random bytes");
      out += chunk;
      size -= chunk;
    }
  };
  return environment;
}

Core::Core(std::unique_ptr<db::Backend> backend, Environment environment)
    : dispatcher_(std::make_unique<Dispatcher>(std::move(backend), std::move(environment))) {}

// Defined here because unique_ptr needs the complete Dispatcher type to delete it.
Core::~Core() = default;

Json Core::call(const std::string& op, const Json& args) { return dispatcher_->call(op, args); }

namespace {

bool isRequest(const Json& request) {
  // The order matters: indexing a const object is only valid once the key is known to exist.
  return request.is_object() && request.contains("op") && request["op"].is_string();
}

Json invalidRequest() {
  return Json{{"error", "A core request needs an operation name."}, {"code", "INVALID_REQUEST"}, {"tables", Json::array()}};
}

const Json& requestArguments(const Json& request) {
  // Static because a reference is returned, which must outlive this call.
  static const Json no_arguments = Json::array();
  return request.contains("args") ? request["args"] : no_arguments;
}

}  // namespace

bool Answer::wroteTables() const {
  // An envelope without a result counts as no write, even if it has a tables member.
  if (!envelope.is_object() || !envelope.contains("result")) return false;
  auto tables = envelope.find("tables");
  return tables != envelope.end() && tables->is_array() && !tables->empty();
}

namespace {

// The envelope's members around its result, as toJsJson prints them.
void appendMembers(std::string& out, const Json& envelope, bool beforeResult) {
  bool seenResult = false;
  // The second pass starts with a comma because the result already stands in front of it. For
  // members code, result, tables, the first pass writes code and the second writes tables.
  bool first = beforeResult;
  for (auto it = envelope.begin(); it != envelope.end(); ++it) {
    if (it.key() == "result") {
      seenResult = true;
      continue;
    }
    if (seenResult == beforeResult) continue;
    if (!first) out += ',';
    first = false;
    appendJsString(out, it.key());
    out += ':';
    appendJsJson(out, it.value());
  }
}

}  // namespace

// Works on a copy, since the other overload moves the printed result out of its object.
std::string Answer::text() const& { return Answer(*this).text(); }

std::string Answer::text() && {
  if (!result_text) return toJsJson(envelope);
  std::string before = "{";
  appendMembers(before, envelope, true);
  if (before.size() > 1) before += ',';
  before += "\"result\":";
  // result_start is the offset at which the result begins in this text. With only a result in
  // front, the prefix is the 10 characters {"result": so a bare [1] with offset 0 gets them
  // inserted, while text already starting with them at offset 10 is left alone.
  std::string out = std::move(*result_text);
  // Written in front already when the writer knew it; otherwise put there, moving the list.
  if (out.compare(0, result_start, before) != 0 || result_start != before.size()) out.replace(0, result_start, before);
  appendMembers(out, envelope, false);
  out += '}';
  return out;
}

Json Core::callRequest(const Json& request) {
  if (!isRequest(request)) return invalidRequest();
  return call(request["op"].get<std::string>(), requestArguments(request));
}

Answer Core::answer(const std::string& op, const Json& args) { return dispatcher_->answer(op, args); }

Answer Core::answerRequest(const Json& request) {
  if (!isRequest(request)) return Answer{invalidRequest(), std::nullopt};
  return answer(request["op"].get<std::string>(), requestArguments(request));
}

Answer Core::answerRequestText(std::string_view request) {
  // With exceptions off, bad JSON comes back as a discarded value, which is tested before use.
  Json parsed = Json::parse(request.begin(), request.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return Answer{Json{{"error", "A core request must be JSON."}, {"code", "INVALID_REQUEST"}}, std::nullopt};
  return answerRequest(parsed);
}

Json Core::callPure(const std::string& op, const Json& args) {
  // Built on the first call and reused by later ones; the language makes this initialisation safe
  // across threads.
  static const Registry registry = [] {
    Registry all;
    registerAllOperations(all);
    return all;
  }();
  return core::callPure(registry, op, args);
}

Json Core::operations() const { return dispatcher_->operations(); }

}  // namespace core
