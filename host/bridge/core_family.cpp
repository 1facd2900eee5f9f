#include "core_family.h"

#include "core/core.h"
#include "discarded_copies.h"

namespace hostbridge {

CoreFamily::CoreFamily(std::shared_ptr<core::Core> core) : core_(std::move(core)) {}

Json CoreFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  if (command != "call") throw unknownCommand("plugin:core|" + command);
  const std::string full = "plugin:core|call";
  std::string op = requireString(args, full, "op");
  const Json& op_args = requireArray(args, full, "args");

  Json answer = core_->call(op, op_args);
  if (answer.contains("error")) {
    std::string code = answer.value("code", std::string("CORE_ERROR"));
    const Json& error = answer.at("error");
    throw CommandError(code, error.is_string() ? error.get<std::string>() : error.dump());
  }
  // The core answers the copy it kept beside the database; the files are the host's to tidy.
  if (op == "discardLocalDatabaseBlob" && answer["result"].is_string())
    pruneDiscardedCopies(answer["result"].get<std::string>());
  return answer;
}

}  // namespace hostbridge
