#pragma once
// The one table from operation names to handlers. Registering a name twice fails at start-up.
#include "../util/json.h"
#include "call_context.h"

#include <map>
#include <string>

namespace core {

// Write runs in one transaction; Maintenance is refused where writes are, but runs outside a
// transaction and manages its own (for statements such as VACUUM that cannot run inside one).
enum class OperationKind { Read, Write, Maintenance };

using Handler = Json (*)(CallContext& context, const Json& args);

// A read-only inspection session may look, never change: the dispatcher refuses every Write
// and Maintenance operation during one, unless the operation keeps a rule of its own for it
// (it then answers without changing anything, or it is a repair support staff may make).
enum class DuringInspection { Refused, OwnRule };

struct Operation {
  OperationKind kind;
  Handler handler;
  DuringInspection during_inspection = DuringInspection::Refused;
};

// Thread-safety: filled once before the first call, read-only afterwards.
class Registry {
 public:
  void add(const std::string& name, OperationKind kind, Handler handler,
           DuringInspection during_inspection = DuringInspection::Refused);
  const Operation* find(const std::string& name) const;
  const std::map<std::string, Operation>& all() const { return operations_; }

 private:
  std::map<std::string, Operation> operations_;
};

// Each business area adds its operations here.
void registerAllOperations(Registry& registry);

}  // namespace core
