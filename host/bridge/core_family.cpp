#include "core_family.h"

#include "core/core.h"
#include "discarded_copies.h"

namespace hostbridge {

namespace {

const std::string kCall = "plugin:core|call";

// The operation a call names, in `op`, and its arguments.
const Json& unpackCall(const std::string& command, const Json& args, std::string& op) {
  if (command != "call") throw unknownCommand("plugin:core|" + command);
  op = requireString(args, kCall, "op");
  return requireArray(args, kCall, "args");
}

// A core failure rejects the command with its code and sentence.
void throwIfFailed(const Json& answer) {
  if (!answer.contains("error")) return;
  std::string code = answer.value("code", std::string("CORE_ERROR"));
  const Json& error = answer.at("error");
  throw CommandError(code, error.is_string() ? error.get<std::string>() : error.dump());
}

// The core answers the copy it kept beside the database; the files are the host's to tidy.
void afterCall(const std::string& op, const Json& answer) {
  if (op == "discardLocalDatabaseBlob" && answer.contains("result") && answer["result"].is_string())
    pruneDiscardedCopies(answer["result"].get<std::string>());
}

}  // namespace

CoreFamily::CoreFamily(std::shared_ptr<core::Core> core) : core_(std::move(core)) {}

Json CoreFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  std::string op;
  const Json& op_args = unpackCall(command, args, op);
  Json answer = core_->call(op, op_args);
  throwIfFailed(answer);
  afterCall(op, answer);
  return answer;
}

CommandResult CoreFamily::invokeResult(const std::string& command, const Json& args, const InvokeContext&) {
  std::string op;
  const Json& op_args = unpackCall(command, args, op);
  core::Answer answer = core_->answer(op, op_args);
  throwIfFailed(answer.envelope);
  afterCall(op, answer.envelope);
  return {Json(), std::move(answer).text()};
}

}  // namespace hostbridge
