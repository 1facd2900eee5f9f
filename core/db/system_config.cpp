#include "system_config.h"

#include "../rpc/arguments.h"
#include "../util/js_json.h"

namespace core::db {

namespace {

constexpr const char* kTable = "system_configs";

// The parsed value, or null when the key is missing or its text is not JSON.
Json getSystemConfig(CallContext& context, const Json& args) {
  std::string key = Arguments("getSystemConfig", args).at(0).text();
  Json rows = context.db().query("SELECT value FROM system_configs WHERE key = ?", Json::array({key}));
  if (rows.empty() || !rows[0]["value"].is_string()) return nullptr;
  Json parsed = Json::parse(rows[0]["value"].get<std::string>(), nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

Json setSystemConfig(CallContext& context, const Json& args) {
  Arguments given("setSystemConfig", args);
  std::string key = given.at(0).text();
  // Any JSON value is a setting; it is kept as its text, so every number stays exact.
  std::string text = toJsJson(given.at(1).json());
  std::string now = context.nowIso();
  auto& database = context.db();
  Json existing = database.query("SELECT key FROM system_configs WHERE key = ?", Json::array({key}));
  if (!existing.empty()) {
    database.execute("UPDATE system_configs SET value = ?, updated_at = ? WHERE key = ?",
                     Json::array({text, now, key}));
  } else {
    database.execute("INSERT INTO system_configs (key, value, updated_at) VALUES (?, ?, ?)",
                     Json::array({key, text, now}));
  }
  context.touch(kTable);
  return nullptr;
}

}  // namespace

void registerSystemConfigOperations(Registry& registry) {
  registry.add("getSystemConfig", OperationKind::Read, getSystemConfig);
  registry.add("setSystemConfig", OperationKind::Write, setSystemConfig);
}

}  // namespace core::db
