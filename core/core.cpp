#include "core.h"

#include "rpc/dispatcher.h"

#include <chrono>
#include <stdexcept>
#include <unistd.h>

namespace core {

Environment nativeEnvironment() {
  Environment environment;
  environment.now_ms = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  environment.random_bytes = [](uint8_t* out, std::size_t size) {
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

Core::~Core() = default;

Json Core::call(const std::string& op, const Json& args) { return dispatcher_->call(op, args); }

Json Core::callRequest(const Json& request) {
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
    return Json{{"error", "A core request needs an operation name."}, {"code", "INVALID_REQUEST"}, {"tables", Json::array()}};
  static const Json no_arguments = Json::array();
  return call(request["op"].get<std::string>(), request.contains("args") ? request["args"] : no_arguments);
}

Json Core::callPure(const std::string& op, const Json& args) {
  static const Registry registry = [] {
    Registry all;
    registerAllOperations(all);
    return all;
  }();
  return core::callPure(registry, op, args);
}

Json Core::operations() const { return dispatcher_->operations(); }

}  // namespace core
