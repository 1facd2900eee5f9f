// The tavimor-cli contract, run as a real process over a real configuration folder.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// exit_code is -1 when the command could not be started or did not end by a normal exit; lines
// holds standard output without the line ends.
struct CliRun {
  int exit_code;
  std::vector<std::string> lines;
};

// Runs the tool through the shell and collects its standard output. env is placed before the
// command unquoted, so that NAME=value settings take effect; callers must quote the values
// themselves.
CliRun runCli(const std::vector<std::string>& args, const std::string& env = "") {
  std::string command = env + " " + quote(TAVIMOR_CLI_PATH);
  for (const auto& a : args) command += " " + quote(a);
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  CliRun run{-1, {}};
  if (pipe == nullptr) return run;
  std::string out;
  std::array<char, 4096> buffer{};
  // Reads until the pipe closes before calling pclose(), so output longer than one buffer is
  // captured whole.
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

// Reads a setting directly from the database file, past the tool, to show what really reached the
// disk. The marker "<missing>" comes back when the file cannot be opened, the table is absent or
// no row matches. Opening read-only keeps the check from creating the file.
std::string storedValue(const std::filesystem::path& db, const std::string& key) {
  sqlite3* handle = nullptr;
  std::string value = "<missing>";
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT value FROM system_configs WHERE key = ?1", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      // Copied into value at once, because the column text is gone after sqlite3_finalize().
      if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  // Needed after a failed open as well, since SQLite may still have handed out a handle.
  sqlite3_close(handle);
  return value;
}

// Arguments after invoke come in pairs of command and JSON, and each pair prints one line. The
// second call reads what the first stored, and the file is then checked separately, so an answer
// from memory alone would not pass.
TEST(Cli, WritesAndReadsBackInOneProcess) {
  hosttest::TempDir dir;
  CliRun run = runCli({"--config-dir", dir.path().string(), "invoke",
                    "plugin:core|call", R"({"op":"setSystemConfig","args":["k",{"a":1}]})",
                    "plugin:core|call", R"({"op":"getSystemConfig","args":["k"]})"});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  Json second = Json::parse(run.lines[1]);
  EXPECT_EQ(second["ok"]["result"], Json::parse(R"({"a":1})"));
  // Both sides are parsed, so spacing in the stored text does not matter.
  EXPECT_EQ(Json::parse(storedValue(dir.path() / "tavimor.db", "k")), Json::parse(R"({"a":1})"));
}

// A failing command does not stop those after it: all six pairs print a line and the process still
// exits with 0. The failure is reported in the line itself, as a text and a code.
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
  // The first entry is nullptr because the code for an unknown operation is left open here; it
  // still has to be a string.
  const char* expected_codes[] = {nullptr, "NOT_ALLOWED", "INVALID_ARGS", "UNKNOWN_COMMAND"};
  for (int i = 0; i < 4; ++i) {
    Json line = Json::parse(run.lines[i]);
    ASSERT_TRUE(line.contains("error")) << run.lines[i];
    EXPECT_TRUE(line["error"].is_string());
    EXPECT_TRUE(line["code"].is_string());
    if (expected_codes[i] != nullptr) EXPECT_EQ(line["code"], expected_codes[i]) << run.lines[i];
  }
  // The unexpected argument "extra" is ignored rather than refused.
  EXPECT_EQ(run.lines[4], R"({"ok":null})");
  EXPECT_EQ(run.lines[5], R"({"ok":"0.0.43"})");
}

TEST(Cli, NumbersPrintAsJavaScriptDoes) {
  hosttest::TempDir dir;
  CliRun run = runCli({"--config-dir", dir.path().string(), "invoke",
                    "plugin:core|call", R"({"op":"setSystemConfig","args":["n",2.0]})",
                    "plugin:core|call", R"({"op":"getSystemConfig","args":["n"]})"});
  ASSERT_EQ(run.lines.size(), 2u);
  // The value goes in as 2.0 and must come out as 2. The comma in the searched text matters, since
  // "result":2 alone would also match 2.0.
  EXPECT_NE(run.lines[1].find(R"("result":2,)"), std::string::npos) << run.lines[1];
}

// Each desktop reset keeps a copy beside the database; the oldest beyond five are removed,
// and files that are not such copies are left alone.
TEST(Cli, ResetsKeepOnlyTheNewestFiveDiscardedCopies) {
  hosttest::TempDir dir;
  // Two decoys: the first has the copies' prefix but another extension, the second the extension
  // but another prefix.
  std::ofstream(dir.path() / "tavimor-discarded-notes.txt") << "not a copy";
  std::ofstream(dir.path() / "other-discarded-2000-01-01T00-00-00.000Z.db") << "another database's copy";
  std::vector<std::string> args = {"--config-dir", dir.path().string(), "invoke"};
  std::vector<std::string> copies;
  // Each round stores its number and then resets, giving 7 times 2, or 14, commands. The number
  // tells later which state of the database a copy holds.
  for (int i = 0; i < 7; ++i) {
    args.push_back("plugin:core|call");
    args.push_back(R"({"op":"setSystemConfig","args":["reset",)" + std::to_string(i) + "]}");
    args.push_back("plugin:core|call");
    args.push_back(R"({"op":"discardLocalDatabaseBlob","args":[]})");
  }
  CliRun run = runCli(args);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 14u);
  // Resets answer at the odd indexes 1, 3 and so on up to 13, with the path of the copy they made.
  for (std::size_t i = 1; i < run.lines.size(); i += 2) {
    Json line = Json::parse(run.lines[i]);
    ASSERT_TRUE(line["ok"]["result"].is_string()) << run.lines[i];
    copies.push_back(std::filesystem::path(line["ok"]["result"].get<std::string>()).filename().string());
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("tavimor-discarded-", 0) == 0 && entry.path().extension() == ".db")
      left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Seven copies minus the two oldest leaves copies[2] to copies[6]. As the left side is sorted by
  // name, the names must also sort in order of creation.
  EXPECT_EQ(left, std::vector<std::string>(copies.begin() + 2, copies.end()));
  // The newest copy holds what the database held just before the last reset.
  EXPECT_EQ(storedValue(dir.path() / copies.back(), "reset"), "6");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "tavimor-discarded-notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "other-discarded-2000-01-01T00-00-00.000Z.db"));
}

// The last case has a valid write followed by a pair with broken JSON. Its write must not happen
// either, so the whole command line has to be checked before the first command runs; the absent
// database at the end proves it.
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

// Without the option, the folder is the application identifier under XDG_CONFIG_HOME, which points
// at a temporary directory here to keep the real configuration out of the test.
TEST(Cli, WithoutConfigDirUsesTheDesktopFolder) {
  hosttest::TempDir home;
  CliRun run = runCli({"invoke", "plugin:core|call", R"({"op":"setSystemConfig","args":["where",true]})"},
                   "XDG_CONFIG_HOME=" + quote(home.path().string()));
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(storedValue(home.path() / "com.orlenvale.tavimor" / "tavimor.db", "where"), "true");
}

// Every case of the host's own commands and of the bridge's refusals, through the real runner.
TEST(Cli, HostCommandsAndRefusals) {
  hosttest::TempDir dir;
  struct Case {
    const char* command;
    const char* args;
    const char* code;  // nullptr: {"ok":null}
  };
  // isLight must be a real boolean: neither "yes" nor 0 is converted. Commands that need no
  // arguments ignore extra ones. A refused command answers NOT_ALLOWED, which is kept distinct
  // from UNKNOWN_COMMAND for a name that has no handler.
  const Case cases[] = {
      {"set_nav_bar_light", R"({"isLight":true})", nullptr},
      {"set_nav_bar_light", R"({"isLight":false})", nullptr},
      {"set_nav_bar_light", R"({})", "INVALID_ARGS"},
      {"set_nav_bar_light", R"({"isLight":"yes"})", "INVALID_ARGS"},
      {"set_nav_bar_light", R"({"isLight":0})", "INVALID_ARGS"},
      {"write_widget_snapshot", R"({"snapshotJson":"{}"})", nullptr},
      {"write_widget_snapshot", R"({"snapshotJson":{}})", "INVALID_ARGS"},
      {"mirror_auth_token", R"({"token":"t"})", nullptr},
      {"mirror_auth_token", R"({"token":1})", "INVALID_ARGS"},
      {"request_pin_widget", R"({})", nullptr},
      {"request_pin_widget", R"({"extra":1,"more":[1,2]})", nullptr},
      {"clear_mirrored_auth_token", R"({})", nullptr},
      {"clear_mirrored_auth_token", R"({"extra":"x"})", nullptr},
      {"no_such_command", R"({})", "UNKNOWN_COMMAND"},
      {"plugin:window|set_title", R"({"title":"x"})", "NOT_ALLOWED"},
      {"plugin:os|os_type", R"({})", "NOT_ALLOWED"},
      {"plugin:os|platform", R"({})", "NOT_ALLOWED"},
      {"plugin:os|arch", R"({})", "NOT_ALLOWED"},
      {"plugin:os|version", R"({})", "NOT_ALLOWED"},
      {"plugin:os|hostname", R"({})", "NOT_ALLOWED"},
      // Allowed, but of families the client never calls: the unknown-command answer.
      {"plugin:menu|new", R"({})", "UNKNOWN_COMMAND"},
      {"plugin:tray|set_title", R"({})", "UNKNOWN_COMMAND"},
      {"plugin:image|size", R"({})", "UNKNOWN_COMMAND"},
      {"plugin:webview|webview_size", R"({})", "UNKNOWN_COMMAND"},
      {"plugin:resources|close", R"({})", "UNKNOWN_COMMAND"},
  };
  // The cases share one process and are answered in order, so line i belongs to case i.
  std::vector<std::string> args = {"--config-dir", dir.path().string(), "invoke"};
  for (const auto& c : cases) {
    args.push_back(c.command);
    args.push_back(c.args);
  }
  CliRun run = runCli(args);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Json line = Json::parse(run.lines[i]);
    if (cases[i].code == nullptr) {
      EXPECT_EQ(run.lines[i], R"({"ok":null})") << cases[i].command << " " << cases[i].args;
    } else {
      EXPECT_EQ(line.value("code", ""), cases[i].code) << cases[i].command << " " << run.lines[i];
      if (std::string(cases[i].code) == "INVALID_ARGS") {
        // The message names the argument and the command.
        EXPECT_NE(line["error"].get<std::string>().find(cases[i].command), std::string::npos);
      }
    }
  }
  // Index 2 is the set_nav_bar_light case with empty arguments, so a row inserted above it must
  // shift this number.
  Json missing = Json::parse(run.lines[2]);
  EXPECT_EQ(missing["error"], "invalid argument `isLight` for command `set_nav_bar_light`: expected a boolean");
}

// The file-system scope with a file planted outside it.
TEST(Cli, FsScopeWithPlantedFiles) {
  hosttest::TempDir root;
  namespace fs = std::filesystem;
  fs::path data = root.path() / "data" / "com.orlenvale.tavimor";
  fs::path config = root.path() / "config";
  fs::path documents = root.path() / "Documents";
  fs::create_directories(data);
  fs::create_directories(documents);
  { std::ofstream(data / "inside.txt") << "AB"; }
  { std::ofstream(documents / "secret.txt") << "secret"; }
  // The link lies inside the allowed folder but leads out of it, so a check of the path's text
  // alone would let "link/secret.txt" through.
  fs::create_directory_symlink(documents, data / "link");
  // Points the tool at the tree built above, so the allowed data folder is the temporary one and
  // not the user's own.
  const std::string env = "XDG_DATA_HOME=" + quote((root.path() / "data").string()) +
                          " XDG_CACHE_HOME=" + quote((root.path() / "cache").string());
  const std::string in = (data / "inside.txt").string();
  const std::string secret = (documents / "secret.txt").string();
  struct Case {
    const char* command;
    std::string args;
    std::string expected;  // the whole line, or a code
  };
  auto pathArg = [](const std::string& p) { return Json{{"path", p}}.dump(); };
  // Order matters: writing bytes.bin first fails with IO_ERROR because the configuration folder
  // does not exist yet, then mkdir creates it and the same write succeeds. A copy is refused
  // whether its source or its target lies outside. Data values must fit a byte, so 255 is accepted
  // and 256 is not.
  const Case cases[] = {
      {"plugin:fs|read_file", pathArg(in), R"({"ok":[65,66]})"},
      {"plugin:fs|read_text_file", pathArg(in), R"({"ok":"AB"})"},
      {"plugin:fs|exists", pathArg(in), R"({"ok":true})"},
      {"plugin:fs|read_file", pathArg(secret), "FORBIDDEN_PATH"},
      {"plugin:fs|read_text_file", pathArg(secret), "FORBIDDEN_PATH"},
      {"plugin:fs|exists", pathArg(secret), "FORBIDDEN_PATH"},
      {"plugin:fs|read_file", pathArg((data / ".." / ".." / ".." / "Documents" / "secret.txt").string()), "FORBIDDEN_PATH"},
      {"plugin:fs|read_file", pathArg(data.string() + "/../../../Documents/secret.txt"), "FORBIDDEN_PATH"},
      {"plugin:fs|read_file", pathArg((data / "link" / "secret.txt").string()), "FORBIDDEN_PATH"},
      {"plugin:fs|read_file", pathArg("inside.txt"), "FORBIDDEN_PATH"},
      {"plugin:fs|write_text_file", Json{{"path", secret}, {"data", "overwritten"}}.dump(), "FORBIDDEN_PATH"},
      {"plugin:fs|remove", pathArg(secret), "FORBIDDEN_PATH"},
      {"plugin:fs|copy_file", Json{{"fromPath", secret}, {"toPath", (data / "stolen.txt").string()}}.dump(), "FORBIDDEN_PATH"},
      {"plugin:fs|copy_file", Json{{"fromPath", in}, {"toPath", (documents / "leak.txt").string()}}.dump(), "FORBIDDEN_PATH"},
      {"plugin:fs|mkdir", Json{{"path", (data / "backups" / "2024").string()}, {"options", {{"recursive", true}}}}.dump(), R"({"ok":null})"},
      {"plugin:fs|write_text_file", Json{{"path", (data / "backups" / "2024" / "b.json").string()}, {"data", "{}"}}.dump(), R"({"ok":null})"},
      {"plugin:fs|write_file", Json{{"path", (config / "bytes.bin").string()}, {"data", {1, 2, 255}}}.dump(), "IO_ERROR"},
      {"plugin:fs|mkdir", pathArg(config.string()), R"({"ok":null})"},
      {"plugin:fs|write_file", Json{{"path", (config / "bytes.bin").string()}, {"data", {1, 2, 255}}}.dump(), R"({"ok":null})"},
      {"plugin:fs|read_file", pathArg((config / "bytes.bin").string()), R"({"ok":[1,2,255]})"},
      {"plugin:fs|write_file", Json{{"path", (config / "bad.bin").string()}, {"data", {256}}}.dump(), "INVALID_ARGS"},
      {"plugin:fs|open", pathArg(in), "UNKNOWN_COMMAND"},
  };
  std::vector<std::string> args = {"--config-dir", config.string(), "invoke"};
  for (const auto& c : cases) {
    args.push_back(c.command);
    args.push_back(c.args);
  }
  CliRun run = runCli(args, env);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A leading brace marks a full line to compare; otherwise the text is an error code.
    if (cases[i].expected.front() == '{') {
      EXPECT_EQ(run.lines[i], cases[i].expected) << i << " " << cases[i].command << " " << cases[i].args;
    } else {
      EXPECT_EQ(Json::parse(run.lines[i]).value("code", ""), cases[i].expected) << i << " " << run.lines[i];
    }
  }
  // The planted file is untouched, nothing leaked out, the allowed write landed.
  std::ifstream secret_in(secret);
  std::string secret_text((std::istreambuf_iterator<char>(secret_in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(secret_text, "secret");
  // A refusal must also come before any side effect, so neither refused copy may have left a file.
  EXPECT_FALSE(fs::exists(documents / "leak.txt"));
  EXPECT_FALSE(fs::exists(data / "stolen.txt"));
  EXPECT_TRUE(fs::exists(data / "backups" / "2024" / "b.json"));
}

}  // namespace

// SQL reaches only the application's folders and what the user picked in a dialog; one
// statement's value and answer are bounded. One process, so the pick lasts between calls.
TEST(Cli, SqlStaysInsideTheScopeAndWithinItsLimits) {
  hosttest::TempDir dir;
  const auto config = dir.path() / "config";
  const auto outside = dir.path() / "elsewhere";
  // Created up front, so that the refused statements cannot fail merely because the folder is
  // missing. The configuration folder is left for the tool to create.
  std::filesystem::create_directories(outside);
  const std::string chosen = (outside / "chosen-backup.db").string();
  auto execute = [](const std::string& query, const Json& values = Json::array()) {
    return Json{{"db", "sqlite:tavimor.db"}, {"query", query}, {"values", values}}.dump();
  };
  // The same VACUUM INTO appears twice, before and after the save dialog. The dialog is answered
  // with the path from --dialog-answer, and that pick turns the refusal into a success. ATTACH is
  // likewise tried outside and inside the configuration folder, and the last query asks for a
  // value of 100,000,000 bytes to exceed the size limit.
  CliRun run = runCli({"--config-dir", config.string(), "--dialog-answer", chosen, "invoke",
                       "plugin:sql|load", R"({"db":"sqlite:tavimor.db"})",
                       "plugin:sql|execute", execute("CREATE TABLE t (x); INSERT INTO t VALUES (7)"),
                       "plugin:sql|execute", execute("ATTACH '" + (outside / "a.db").string() + "' AS a"),
                       "plugin:sql|execute", execute("VACUUM INTO ?", Json::array({chosen})),
                       "plugin:sql|execute", execute("ATTACH '" + (config / "inside.db").string() + "' AS i"),
                       "plugin:dialog|save", R"({"options":{"title":"Save backup"}})",
                       "plugin:sql|execute", execute("VACUUM INTO ?", Json::array({chosen})),
                       "plugin:sql|select", execute("SELECT zeroblob(100000000)")});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 8u);
  std::vector<Json> out;
  for (const std::string& line : run.lines) out.push_back(Json::parse(line));
  EXPECT_TRUE(out[1].contains("ok")) << out[1];
  // Entries 2 and 3 are the ATTACH outside the folders and the VACUUM before the pick.
  for (std::size_t refused : {2u, 3u}) {
    EXPECT_EQ(out[refused].value("code", ""), "FORBIDDEN_PATH") << out[refused];
    EXPECT_NE(out[refused].value("error", "").find("lies outside the application's folders"), std::string::npos);
  }
  EXPECT_TRUE(out[4].contains("ok")) << out[4];
  EXPECT_EQ(out[5]["ok"], chosen);
  EXPECT_TRUE(out[6].contains("ok")) << out[6];
  EXPECT_EQ(out[7].value("code", ""), "TOO_LARGE") << out[7];
  EXPECT_FALSE(std::filesystem::exists(outside / "a.db"));
  EXPECT_TRUE(std::filesystem::exists(config / "inside.db"));
  // Opening the copy and finding the 7 shows that VACUUM INTO wrote a usable database and not just
  // a file.
  sqlite3* copy = nullptr;
  ASSERT_EQ(sqlite3_open_v2(chosen.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT x FROM t", -1, &statement, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 7);
  sqlite3_finalize(statement);
  sqlite3_close(copy);
}
