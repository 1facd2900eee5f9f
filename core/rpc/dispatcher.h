#pragma once
// Runs operations: one call at a time, each write in one transaction, every failure turned
// into exactly one answer. The only place where domain errors are caught.
#include "../core.h"
#include "registry.h"
#include "session.h"

#include <mutex>

namespace core {

// Thread-safety: call() may be invoked from any thread; calls are serialised by a mutex.
class Dispatcher {
 public:
  using Registrar = void (*)(Registry&);
  Dispatcher(std::unique_ptr<db::Backend> backend, Environment environment,
             Registrar registrar = registerAllOperations);
  Json call(const std::string& op, const Json& args);
  // The same call for a home that sends the answer on as text (see Core::answer).
  Answer answer(const std::string& op, const Json& args);
  Json operations() const;

 private:
  // The one place answers are built; `as_text` lets operations answer their result as text.
  Answer run(const std::string& op, const Json& args, bool as_text);

  Registry registry_;
  std::unique_ptr<db::Backend> backend_;
  Environment environment_;
  std::mutex mutex_;
  Session session_;
  db::Catalog catalog_;
  // Schema and migrations run once, before the first operation; a failed open is retried
  // by the next call.
  bool opened_ = false;
};

}  // namespace core
