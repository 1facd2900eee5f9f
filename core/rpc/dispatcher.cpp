#include "dispatcher.h"

#include "../db/open.h"
#include "../util/errors.h"

#include <exception>

namespace core {

namespace {

Json failure(const std::string& code, const std::string& sentence, Json tables) {
  return Json{{"error", sentence}, {"code", code}, {"tables", std::move(tables)}};
}

}  // namespace

Dispatcher::Dispatcher(std::unique_ptr<db::Backend> backend, Environment environment, Registrar registrar)
    : backend_(std::move(backend)), environment_(std::move(environment)) {
  registrar(registry_);
}

void Dispatcher::openDatabase(db::Database& database) {
  if (opened_) return;
  db::applySchemaAndMigrations(database);
  opened_ = true;
}

Json Dispatcher::call(const std::string& op, const Json& args) {
  const Operation* operation = registry_.find(op);
  if (!operation) return failure("UNKNOWN_OPERATION", "Unknown operation \"" + op + "\".", Json::array());

  if (!args.is_array())
    return failure("INVALID_ARGUMENT", "The arguments of " + op + " must be a list.", Json::array());

  std::lock_guard lock(mutex_);
  Json tables = Json::array();
  try {
    auto connection = backend_->acquire();
    db::Database database(*connection);
    openDatabase(database);

    CallContext context(database, environment_);
    Json result;
    if (operation->kind == OperationKind::Write) {
      database.begin();
      try {
        result = operation->handler(context, args);
        database.commit();
      } catch (...) {
        database.rollback();
        tables = context.touchedTables();
        throw;
      }
    } else {
      result = operation->handler(context, args);
    }
    return Json{{"result", std::move(result)}, {"tables", context.touchedTables()}, {"events", context.events()}};
  } catch (const DomainError& error) {
    return failure(error.code(), error.what(), std::move(tables));
  } catch (const std::exception& error) {
    return failure("INTERNAL_ERROR", std::string("Something went wrong: ") + error.what(), std::move(tables));
  } catch (...) {
    return failure("INTERNAL_ERROR", "Something went wrong.", std::move(tables));
  }
}

Json Dispatcher::operations() const {
  Json list = Json::array();
  for (const auto& [name, operation] : registry_.all())
    list.push_back(Json{{"name", name}, {"kind", operation.kind == OperationKind::Write ? "write" : "read"}});
  return list;
}

}  // namespace core
