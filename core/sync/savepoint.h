#pragma once
// One step of a larger transaction that may fail on its own: its writes are undone and the
// failure logged, while the rest of the transaction goes on. A disk failure still ends it all.
#include "../rpc/call_context.h"
#include "../util/errors.h"

#include <exception>
#include <string>

namespace core::sync {

template <class Body>
bool withSavepoint(CallContext& context, const std::string& failure_log, Body&& body) {
  auto& database = context.db();
  database.execute("SAVEPOINT sync_step");
  try {
    body();
    database.execute("RELEASE sync_step");
    return true;
  } catch (const StorageError&) {
    throw;
  } catch (const std::exception& error) {
    database.execute("ROLLBACK TO sync_step");
    database.execute("RELEASE sync_step");
    context.log("warn", failure_log + " " + error.what());
    return false;
  }
}

}  // namespace core::sync
