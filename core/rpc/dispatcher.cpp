/*
 * Turns an operation name and a list of arguments into one answer envelope, whether the operation
 * succeeds, is refused or throws. A call is first checked for a known name and a list; pure
 * operations then run straight away, and the others take the mutex, borrow a connection and work
 * through a fresh CallContext. The session, the catalog and the opened flag are shared between
 * calls and are used only under that mutex. What the context collected ends up in the envelope
 * next to the result.
 */
#include "dispatcher.h"

#include "../db/open.h"
#include "../db/writes.h"
#include "../util/errors.h"

#include <exception>
#include <optional>

namespace core {

namespace {

// A failure has no result key, which tells it from a success. It carries events only when the
// caller passes some.
Json failure(const std::string& code, const std::string& sentence, Json tables, Json events = Json::array()) {
  return Json{{"error", sentence}, {"code", code}, {"tables", std::move(tables)}, {"events", std::move(events)}};
}

constexpr const char* kReadOnlyTab =
    "This tab is read-only because Tavimor is already open in another tab or window. Switch to that tab, or close it, "
    "to make changes here.";

}  // namespace

Json callPure(const Registry& registry, const std::string& op, const Json& args) {
  const Operation* operation = registry.find(op);
  if (!operation) return failure("UNKNOWN_OPERATION", "Unknown operation \"" + op + "\".", Json::array());
  if (operation->kind != OperationKind::Pure)
    return failure("NOT_PURE", "The operation \"" + op + "\" needs the database, so it cannot run in the page's own core.",
                   Json::array());
  if (!args.is_array())
    return failure("INVALID_ARGUMENT", "The arguments of " + op + " must be a list.", Json::array());
  try {
    return Json{{"result", operation->pure(args)}, {"tables", Json::array()}, {"events", Json::array()}};
  } catch (const DomainError& error) {
    return failure(error.code(), error.what(), Json::array());
  } catch (const std::exception& error) {
    return failure("INTERNAL_ERROR", std::string("Something went wrong: ") + error.what(), Json::array());
  } catch (...) {
    return failure("INTERNAL_ERROR", "Something went wrong.", Json::array());
  }
}

// The registry is filled here, so a name registered twice throws out of the constructor. Schema
// and migrations wait for the first operation that is not pure.
Dispatcher::Dispatcher(std::unique_ptr<db::Backend> backend, Environment environment, Registrar registrar)
    : backend_(std::move(backend)), environment_(std::move(environment)) {
  registrar(registry_);
}

Json Dispatcher::call(const std::string& op, const Json& args) { return run(op, args, false).envelope; }

Answer Dispatcher::answer(const std::string& op, const Json& args) { return run(op, args, true); }

Answer Dispatcher::run(const std::string& op, const Json& args, bool as_text) {
  const Operation* operation = registry_.find(op);
  if (!operation) return {failure("UNKNOWN_OPERATION", "Unknown operation \"" + op + "\".", Json::array()), {}};

  if (!args.is_array())
    return {failure("INVALID_ARGUMENT", "The arguments of " + op + " must be a list.", Json::array()), {}};
  // A pure operation touches neither the database nor the session: it never waits for a call
  // in progress and never opens the database.
  if (operation->kind == OperationKind::Pure) return {callPure(registry_, op, args), {}};

  // The mutex is not recursive: a handler must not call back into call() or answer() for anything
  // but a pure operation.
  std::lock_guard lock(mutex_);
  Json tables = Json::array();
  Json events = Json::array();
  try {
    auto connection = backend_->acquire();
    db::Database database(*connection);
    CallContext context(database, environment_, session_, catalog_);
    context.setAnswersText(as_text);
    auto handle = [&]() -> OperationResult {
      if (operation->result_handler) return operation->result_handler(context, args);
      return operation->handler(context, args);
    };
    // opened_ is set last: if opening throws, it stays false and the next call tries again. Only
    // initDatabase can pass migration options, and only when it is the call that opens the
    // database.
    if (!opened_) {
      db::openDatabase(context, op == "initDatabase" ? db::migrationOptionsFrom(args) : db::MigrationOptions{});
      catalog_.clear();
      opened_ = true;
    }

    std::optional<OperationResult> result;
    // Maintenance is refused here as well as Write. The event is queued before the throw because
    // the DomainError branch below is what hands it to the caller.
    if (operation->kind != OperationKind::Read && !session_.writer) {
      events.push_back(Json{{"name", "tavim_db_read_only_write_blocked"}, {"detail", nullptr}});
      throw DomainError("READ_ONLY_TAB", kReadOnlyTab);
    }
    if (operation->kind != OperationKind::Read && operation->during_inspection == DuringInspection::Refused)
      db::assertWritable(context);
    if (operation->kind == OperationKind::Write) {
      // The handler finishes before the commit, and a failure in either rolls back and goes on to
      // the outer branches. The touched tables are copied out here because the context is gone by
      // then.
      database.begin();
      try {
        result.emplace(handle());
        database.commit();
      } catch (...) {
        database.rollback();
        // Events of a rolled-back write never happened; its tables are still refreshed.
        tables = context.touchedTables();
        throw;
      }
    } else {
      result.emplace(handle());
    }
    // Room for every key first: an object that grows copies what it holds (its keys are
    // const), and the result may be thousands of rows.
    Json answer = Json::object();
    // Five keys: result, tables and events, plus logs and crashes when there are any. A further
    // key needs a higher number.
    answer.get_ref<Json::object_t&>().reserve(5);
    // A result written as text keeps its place in the key order, as null.
    answer["result"] = std::move(result->value);
    answer["tables"] = context.touchedTables();
    answer["events"] = context.events();
    if (!context.logs().empty()) answer["logs"] = context.logs();
    if (!context.crashes().empty()) answer["crashes"] = context.crashes();
    std::optional<std::string> text;
    std::size_t start = 0;
    if (result->text) {
      text = std::move(result->text->text);
      start = result->text->start;
    }
    return {std::move(answer), std::move(text), start};
  } catch (const DomainError& error) {
    return {failure(error.code(), error.what(), std::move(tables), std::move(events)), {}};
  } catch (const std::exception& error) {
    return {failure("INTERNAL_ERROR", std::string("Something went wrong: ") + error.what(), std::move(tables)), {}};
  } catch (...) {
    return {failure("INTERNAL_ERROR", "Something went wrong.", std::move(tables)), {}};
  }
}

// Reads the registry without the mutex, since it no longer changes once the constructor is done.
Json Dispatcher::operations() const {
  Json list = Json::array();
  for (const auto& [name, operation] : registry_.all()) {
    const char* kind = operation.kind == OperationKind::Read    ? "read"
                       : operation.kind == OperationKind::Write ? "write"
                       : operation.kind == OperationKind::Pure  ? "pure"
                                                                : "maintenance";
    list.push_back(Json{{"name", name}, {"kind", kind}});
  }
  return list;
}

}  // namespace core
