/*
 * Turns named commands with JSON arguments into calls on a shared SqlBridge and its results back
 * into JSON. The factory hands the bridge to a handler, whose invoke picks a branch by command
 * name, checks the arguments, then makes one bridge call. A SqlBridgeError raised there is
 * converted through errorCode, so callers get a string code with the message. The handler keeps no
 * state between calls besides its bridge pointer.
 */
#include "sql_family.h"

#include <utility>

namespace sqlbridge {

const char* errorCode(SqlBridgeError::Kind kind) {
  switch (kind) {
    case SqlBridgeError::Kind::Sql:
      return "SQL_ERROR";
    case SqlBridgeError::Kind::Migration:
      return "MIGRATION_ERROR";
    case SqlBridgeError::Kind::InvalidDbUrl:
      return "INVALID_DB_URL";
    case SqlBridgeError::Kind::DatabaseNotLoaded:
      return "DATABASE_NOT_LOADED";
    case SqlBridgeError::Kind::UnsupportedDatatype:
      return "UNSUPPORTED_DATATYPE";
    case SqlBridgeError::Kind::ConfigDir:
      return "CONFIG_DIR";
    case SqlBridgeError::Kind::FileOutsideScope:
      return "FORBIDDEN_PATH";
    case SqlBridgeError::Kind::TooLarge:
      return "TOO_LARGE";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new Kind lacks a code.
  return "SQL_ERROR";
}

namespace {

using hostbridge::Json;

class SqlFamily : public hostbridge::CommandFamily {
 public:
  explicit SqlFamily(std::shared_ptr<SqlBridge> bridge) : bridge_(std::move(bridge)) {}

  std::string name() const override { return "sql"; }

  Json invoke(const std::string& command, const Json& args, const hostbridge::InvokeContext&) override {
    // Arguments are read before anything runs, so an argument error changes nothing.
    try {
      if (command == "load") {
        return bridge_->load(hostbridge::requireString(args, command, "db"));
      }
      if (command == "execute") {
        std::string db = hostbridge::requireString(args, command, "db");
        std::string query = hostbridge::requireString(args, command, "query");
        const Json& values = hostbridge::requireArray(args, command, "values");
        ExecResult result = bridge_->execute(db, query, values);
        // Position carries the meaning: 3 changed rows and last id 17 give [3,17].
        return Json::array({result.rows_affected, result.last_insert_id});
      }
      if (command == "select") {
        std::string db = hostbridge::requireString(args, command, "db");
        std::string query = hostbridge::requireString(args, command, "query");
        const Json& values = hostbridge::requireArray(args, command, "values");
        return bridge_->select(db, query, values);
      }
      if (command == "close") {
        // Stays nullopt for null arguments, {} or {"db":null}; {"db":5} is refused before close
        // runs.
        std::optional<std::string> db;
        if (!args.is_null() && !args.is_object()) throw hostbridge::invalidArgument(command, "db", "a string");
        if (args.is_object() && args.contains("db") && !args.at("db").is_null()) {
          if (!args.at("db").is_string()) throw hostbridge::invalidArgument(command, "db", "a string");
          db = args.at("db").get<std::string>();
        }
        bridge_->close(db);
        return true;
      }
    } catch (const SqlBridgeError& error) {
      throw hostbridge::CommandError(errorCode(error.kind()), error.what());
    }
    // Every matched branch returns or throws, so only an unmatched name gets here.
    throw hostbridge::unknownCommand("plugin:sql|" + command);
  }

 private:
  // Shared ownership keeps the bridge, and so its pools, from being destroyed while this handler
  // exists.
  std::shared_ptr<SqlBridge> bridge_;
};

}  // namespace

std::unique_ptr<hostbridge::CommandFamily> makeSqlFamily(std::shared_ptr<SqlBridge> bridge) {
  return std::make_unique<SqlFamily>(std::move(bridge));
}

}  // namespace sqlbridge
