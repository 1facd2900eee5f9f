#pragma once
// Shared helpers of the SQL bridge's tests: a throw-away configuration folder, a bridge over
// it, and one calling interface over both ways in (in-process and the `sql` family).
#include "sql_bridge.h"
#include "sql_family.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace sqlbridge::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavimor-sql-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline BridgeOptions optionsFor(const std::filesystem::path& folder) {
  BridgeOptions options;
  options.config_dir = [folder]() -> std::optional<std::filesystem::path> { return folder; };
  return options;
}

// One answer: the result, or the rejection's message and stable code.
struct Outcome {
  bool ok = false;
  Json value;
  std::string message;
  std::string code;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.ok) return out << "{ok: " << outcome.value.dump() << "}";
  return out << "{error: " << outcome.message << ", code: " << outcome.code << "}";
}

// Calls a command ("load", "execute", "select", "close") with the page's JSON arguments.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual Outcome call(const std::string& command, const Json& args) = 0;

  Json ok(const std::string& command, const Json& args) {
    Outcome outcome = call(command, args);
    EXPECT_TRUE(outcome.ok) << command << " " << args.dump() << " -> " << outcome;
    return outcome.value;
  }
};

// Straight to SqlBridge's members; ExecResult written as the family writes it.
class InProcessCaller : public Caller {
 public:
  explicit InProcessCaller(std::shared_ptr<SqlBridge> bridge) : bridge_(std::move(bridge)) {}
  Outcome call(const std::string& command, const Json& args) override {
    Outcome outcome;
    try {
      if (command == "load") {
        outcome.value = bridge_->load(args.at("db").get<std::string>());
      } else if (command == "execute") {
        ExecResult r = bridge_->execute(args.at("db").get<std::string>(), args.at("query").get<std::string>(),
                                        args.at("values"));
        outcome.value = Json::array({r.rows_affected, r.last_insert_id});
      } else if (command == "select") {
        outcome.value = bridge_->select(args.at("db").get<std::string>(), args.at("query").get<std::string>(),
                                        args.at("values"));
      } else if (command == "close") {
        std::optional<std::string> db;
        if (args.contains("db") && !args.at("db").is_null()) db = args.at("db").get<std::string>();
        bridge_->close(db);
        outcome.value = true;
      } else {
        ADD_FAILURE() << "no such command " << command;
      }
      outcome.ok = true;
    } catch (const SqlBridgeError& error) {
      outcome.message = error.what();
      outcome.code = errorCode(error.kind());
    }
    return outcome;
  }

 private:
  std::shared_ptr<SqlBridge> bridge_;
};

// Through the family's invoke, JSON in and out: the path the page and tavimor-cli take.
class FamilyCaller : public Caller {
 public:
  explicit FamilyCaller(std::shared_ptr<SqlBridge> bridge) : family_(makeSqlFamily(std::move(bridge))) {}
  Outcome call(const std::string& command, const Json& args) override {
    Outcome outcome;
    try {
      // The page's arguments arrive as JSON text.
      outcome.value = Json::parse(family_->invoke(command, Json::parse(args.dump()), {}).dump());
      outcome.ok = true;
    } catch (const hostbridge::CommandError& error) {
      outcome.message = error.what();
      outcome.code = error.code();
    }
    return outcome;
  }
  hostbridge::CommandFamily& family() { return *family_; }

 private:
  std::unique_ptr<hostbridge::CommandFamily> family_;
};

}  // namespace sqlbridge::testing
