// The tavimor-cli contract, run as a real process over a real configuration folder.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CliRun {
  int exit_code;
  std::vector<std::string> lines;
};

CliRun runCli(const std::vector<std::string>& args, const std::string& env = "") {
  std::string command = env + " " + quote(TAVIMOR_CLI_PATH);
  for (const auto& a : args) command += " " + quote(a);
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  CliRun run{-1, {}};
  if (pipe == nullptr) return run;
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

std::string storedValue(const std::filesystem::path& db, const std::string& key) {
  sqlite3* handle = nullptr;
  std::string value = "<missing>";
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT value FROM system_configs WHERE key = ?1", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return value;
}

TEST(Cli, WritesAndReadsBackInOneProcess) {
  hosttest::TempDir dir;
  CliRun run = runCli({"--config-dir", dir.path().string(), "invoke",
                    "plugin:core|call", R"({"op":"setSystemConfig","args":["k",{"a":1}]})",
                    "plugin:core|call", R"({"op":"getSystemConfig","args":["k"]})"});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  Json second = Json::parse(run.lines[1]);
  EXPECT_EQ(second["ok"]["result"], Json::parse(R"({"a":1})"));
  EXPECT_EQ(Json::parse(storedValue(dir.path() / "tavimor.db", "k")), Json::parse(R"({"a":1})"));
}

TEST(Cli, FailuresPrintAnErrorLineAndStillExitZero) {
  hosttest::TempDir dir;
  CliRun run = runCli({"--config-dir", dir.path().string(), "invoke",
                    "plugin:core|call", R"({"op":"noSuchOperation","args":[]})",
                    "plugin:window|set_title", R"({"title":"x"})",
                    "set_nav_bar_light", R"({})",
                    "no_such_command", R"({})",
                    "request_pin_widget", R"({"extra":1})",
                    "plugin:app|version", R"({})"});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 6u);
  const char* expected_codes[] = {nullptr, "NOT_ALLOWED", "INVALID_ARGS", "UNKNOWN_COMMAND"};
  for (int i = 0; i < 4; ++i) {
    Json line = Json::parse(run.lines[i]);
    ASSERT_TRUE(line.contains("error")) << run.lines[i];
    EXPECT_TRUE(line["error"].is_string());
    EXPECT_TRUE(line["code"].is_string());
    if (expected_codes[i] != nullptr) EXPECT_EQ(line["code"], expected_codes[i]) << run.lines[i];
  }
  EXPECT_EQ(run.lines[4], R"({"ok":null})");
  EXPECT_EQ(run.lines[5], R"({"ok":"0.0.43"})");
}

TEST(Cli, NumbersPrintAsJavaScriptDoes) {
  hosttest::TempDir dir;
  CliRun run = runCli({"--config-dir", dir.path().string(), "invoke",
                    "plugin:core|call", R"({"op":"setSystemConfig","args":["n",2.0]})",
                    "plugin:core|call", R"({"op":"getSystemConfig","args":["n"]})"});
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_NE(run.lines[1].find(R"("result":2,)"), std::string::npos) << run.lines[1];
}

TEST(Cli, BadUsageExitsNonZeroAndRunsNothing) {
  hosttest::TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--config-dir"},
      {"--config-dir", dir.path().string()},
      {"--config-dir", dir.path().string(), "run"},
      {"--config-dir", dir.path().string(), "invoke"},
      {"--config-dir", dir.path().string(), "invoke", "plugin:app|version"},
      {"--config-dir", dir.path().string(), "invoke", "plugin:core|call",
       R"({"op":"setSystemConfig","args":["k",1]})", "plugin:app|version", "{not json"},
  };
  for (const auto& args : cases) {
    CliRun run = runCli(args);
    EXPECT_NE(run.exit_code, 0) << args.size();
    EXPECT_TRUE(run.lines.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tavimor.db"));
}

TEST(Cli, WithoutConfigDirUsesTheDesktopFolder) {
  hosttest::TempDir home;
  CliRun run = runCli({"invoke", "plugin:core|call", R"({"op":"setSystemConfig","args":["where",true]})"},
                   "XDG_CONFIG_HOME=" + quote(home.path().string()));
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(storedValue(home.path() / "com.orlenvale.tavimor" / "tavimor.db", "where"), "true");
}

}  // namespace
