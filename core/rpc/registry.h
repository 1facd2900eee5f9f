#pragma once
// The one table from operation names to handlers. Registering a name twice fails at start-up.
#include "../util/json.h"
#include "call_context.h"
#include "operation_result.h"

#include <map>
#include <string>

namespace core {

// Write runs in one transaction; Maintenance is refused where writes are, but runs outside a
// transaction and manages its own (for statements such as VACUUM that cannot run inside one).
// Pure needs no database and no session: its answer depends on its arguments alone, so the page
// can run it in a database-less copy of the core on every keystroke.
enum class OperationKind { Read, Write, Maintenance, Pure };

using Handler = Json (*)(CallContext& context, const Json& args);
// A handler that may answer its result as JSON text (see CallContext::answerRows).
using ResultHandler = OperationResult (*)(CallContext& context, const Json& args);
using PureHandler = Json (*)(const Json& args);

// A read-only inspection session may look, never change: the dispatcher refuses every Write
// and Maintenance operation during one, unless the operation keeps a rule of its own for it
// (it then answers without changing anything, or it is a repair support staff may make).
enum class DuringInspection { Refused, OwnRule };

struct Operation {
  OperationKind kind;
  Handler handler;  // null for a pure operation
  DuringInspection during_inspection = DuringInspection::Refused;
  PureHandler pure = nullptr;  // set only for a pure operation
  ResultHandler result_handler = nullptr;  // set instead of `handler` by one that may answer text
};

// Thread-safety: filled once before the first call, read-only afterwards.
class Registry {
 public:
  void add(const std::string& name, OperationKind kind, Handler handler,
           DuringInspection during_inspection = DuringInspection::Refused);
  void add(const std::string& name, OperationKind kind, ResultHandler handler,
           DuringInspection during_inspection = DuringInspection::Refused);
  void addPure(const std::string& name, PureHandler handler);
  const Operation* find(const std::string& name) const;
  const std::map<std::string, Operation>& all() const { return operations_; }

 private:
  std::map<std::string, Operation> operations_;
};

// Each business area adds its operations here.
void registerAllOperations(Registry& registry);

// Runs a pure operation of `registry` without any database: the same answer envelope as a
// dispatcher call ({result, tables, events} or {error, code, tables, events}); a name that is
// not pure is refused (NOT_PURE). Never throws.
Json callPure(const Registry& registry, const std::string& op, const Json& args);

}  // namespace core
