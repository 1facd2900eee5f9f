// The command router over the real services: a real SQLite file in a temporary folder.
#include "core/util/js_json.h"
#include "host/bridge/fs_scope.h"
#include "host/bridge/host_services.h"
#include "host/bridge/system_families.h"
#include "host/bridge/updater_family.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

using hostbridge::Json;

// Checks the bridge between page and host through its public calls. The fixture builds the real
// services in a fresh temporary folder for each test, and its call method sends a command name,
// JSON arguments and a window label through the router, as the page would. The answer is an
// Outcome, either a value or a code with a message, and the tests pin down which stage refuses
// what: name parsing, allow-list, family lookup or argument check. Tests without the fixture cover
// the pieces that need no router, such as the file scope, version order, manifest, envelope text
// and configuration folder.
class RouterTest : public ::testing::Test {
 protected:
  // Declared before services because members are built in order and destroyed in reverse: the
  // folder exists when the services open it and outlives them.
  hosttest::TempDir dir;
  hostbridge::HostServices services = hostbridge::buildHostServices(dir.path());

  // Uses "main" unless told otherwise, as that is the label the allow-list has entries for. Pass
  // another label to see a refusal by window.
  hostbridge::Outcome call(const std::string& name, const Json& args, const std::string& window = "main") {
    hostbridge::InvokeContext context;
    context.window_label = window;
    return services.router->dispatch(name, args, context);
  }
};

// The same total is expected of the built manifest in HostManifest, so a command added to the list
// changes both tests. A label without entries counts as 0 and is not an error.
TEST(AllowList, HoldsTheManifestsCommandsForMainOnly) {
  hostbridge::AllowList list = hostbridge::AllowList::manifest();
  EXPECT_EQ(list.size("main"), 133u);  // the manifest's 132 plus the core's one entry
  EXPECT_EQ(list.size("other"), 0u);
}

struct AllowCase {
  const char* command;
  const char* window;
  bool allowed;
};

// Names are compared character by character: a trailing space, other letter case or a "*" does not
// match. A listed command is also bound to its window, so plugin:sql|load passes on main and fails
// on settings.
TEST(AllowList, ExactLookup) {
  const AllowCase cases[] = {
      {"plugin:sql|load", "main", true},
      {"plugin:sql|execute", "main", true},
      {"plugin:sql|select", "main", true},
      {"plugin:sql|close", "main", true},
      {"plugin:core|call", "main", true},
      {"plugin:app|version", "main", true},
      {"plugin:app|name", "main", true},
      {"plugin:window|minimize", "main", true},
      {"plugin:window|toggle_maximize", "main", true},
      {"plugin:window|close", "main", true},
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|is_maximized", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:os|platform", "main", false},
      {"plugin:os|os_type", "main", false},
      {"plugin:os|arch", "main", false},
      {"plugin:sql|load", "settings", false},
      {"plugin:sql|load ", "main", false},
      {"PLUGIN:sql|load", "main", false},
      {"plugin:sql|*", "main", false},
  };
  hostbridge::AllowList list = hostbridge::AllowList::manifest();
  for (const auto& c : cases) {
    EXPECT_EQ(list.allows(c.window, c.command), c.allowed) << c.command << " on " << c.window;
  }
}

// The order is part of the expectation, not just the set of names. "window" is absent, which the
// test on unregistered families relies on. Adding a second family under the name "os" must throw
// rather than replace the first.
TEST_F(RouterTest, RegistersFamiliesInStartUpOrder) {
  std::vector<std::string> expected = {"single-instance", "shell", "sql", "updater", "process", "os",
                                       "fs", "dialog", "app", "event", "path", "core"};
  EXPECT_EQ(services.router->familyNames(), expected);
  EXPECT_THROW(services.router->addFamily(std::make_shared<hostbridge::OsFamily>()), std::logic_error);
}

// Shows where the two codes part. A well-formed plugin name that is not on the list gets
// kNotAllowed, even for the family "nosuch", because the list is asked before the family is looked
// up. A name without a plugin prefix that is no host command, or one with an empty family or
// command part such as "plugin:sql|", is kUnknownCommand.
TEST_F(RouterTest, RefusesWhatTheAllowListDoesNotHold) {
  struct Case {
    const char* command;
    const char* window;
    const char* code;
  };
  const Case cases[] = {
      {"plugin:window|set_title", "main", hostbridge::kNotAllowed},
      {"plugin:os|platform", "main", hostbridge::kNotAllowed},
      {"plugin:os|version", "main", hostbridge::kNotAllowed},
      {"plugin:sql|load", "other", hostbridge::kNotAllowed},
      {"plugin:core|call", "other", hostbridge::kNotAllowed},
      {"plugin:nosuch|thing", "main", hostbridge::kNotAllowed},
      {"no_such_command", "main", hostbridge::kUnknownCommand},
      {"plugin:", "main", hostbridge::kUnknownCommand},
      {"plugin:sql|", "main", hostbridge::kUnknownCommand},
      {"", "main", hostbridge::kUnknownCommand},
  };
  for (const auto& c : cases) {
    hostbridge::Outcome outcome = call(c.command, Json::object(), c.window);
    EXPECT_FALSE(outcome.ok) << c.command;
    EXPECT_EQ(outcome.code, c.code) << c.command;
    EXPECT_FALSE(outcome.message.empty()) << c.command;
  }
}

TEST_F(RouterTest, AllowedCommandOfAnUnregisteredFamilyIsUnknown) {
  // Window commands are allowed but the window family exists only beside a real window.
  hostbridge::Outcome outcome = call("plugin:window|minimize", Json::object());
  // The command passes the allow-list and fails at the family lookup, so it shares its code with
  // malformed names.
  EXPECT_EQ(outcome.code, hostbridge::kUnknownCommand);
  EXPECT_EQ(outcome.message, "command plugin:window|minimize not found");
}

// Argument types are strict: the text "true", the number 1 and null are no booleans, and an object
// is not accepted where JSON text is expected. Extra members are ignored, and a command that needs
// no argument also takes null in place of an object.
TEST_F(RouterTest, HostCommandsCheckTheirArgumentAndAnswerNull) {
  struct Case {
    const char* command;
    // Braces around name and value pairs make a JSON object, so {{"isLight", true}} is an object
    // with one member. A real array has to be spelled Json::array.
    Json args;
    bool ok;
  };
  const Case cases[] = {
      {"set_nav_bar_light", {{"isLight", true}}, true},
      {"set_nav_bar_light", {{"isLight", false}}, true},
      {"set_nav_bar_light", Json::object(), false},
      {"set_nav_bar_light", {{"isLight", "true"}}, false},
      {"set_nav_bar_light", {{"isLight", 1}}, false},
      {"set_nav_bar_light", {{"isLight", nullptr}}, false},
      {"set_nav_bar_light", Json::array({true}), false},
      {"write_widget_snapshot", {{"snapshotJson", "{}"}}, true},
      {"write_widget_snapshot", {{"snapshotJson", Json::object()}}, false},
      {"mirror_auth_token", {{"token", "abc"}}, true},
      {"mirror_auth_token", Json::object(), false},
      {"request_pin_widget", Json::object(), true},
      {"request_pin_widget", {{"extra", 1}, {"more", "x"}}, true},
      {"clear_mirrored_auth_token", {{"extra", true}}, true},
      {"clear_mirrored_auth_token", nullptr, true},
  };
  for (const auto& c : cases) {
    // Exempt from the allow-list: even a window with no capability reaches them.
    for (const char* window : {"main", "other"}) {
      hostbridge::Outcome outcome = call(c.command, c.args, window);
      EXPECT_EQ(outcome.ok, c.ok) << c.command << " " << c.args.dump();
      if (c.ok) {
        EXPECT_TRUE(outcome.value.is_null());
      } else {
        EXPECT_EQ(outcome.code, hostbridge::kInvalidArgs);
        // The message must name the command, as the code alone does not say which call had the bad
        // argument.
        EXPECT_NE(outcome.message.find(c.command), std::string::npos) << outcome.message;
      }
    }
  }
  // Pins the full wording for a missing argument: its name, the command and the expected type.
  EXPECT_EQ(call("set_nav_bar_light", Json::object()).message,
            "invalid argument `isLight` for command `set_nav_bar_light`: expected a boolean");
}

TEST_F(RouterTest, AppIdentity) {
  EXPECT_EQ(call("plugin:app|version", nullptr).value, "0.0.43");
  EXPECT_EQ(call("plugin:app|name", nullptr).value, "Tavimor");
}

// Writes through the core and reads back twice, once through the core and once with plain SQL, to
// prove that both work on one database file.
TEST_F(RouterTest, CoreCallWritesThroughTheSharedPool) {
  hostbridge::Outcome set =
      call("plugin:core|call", {{"op", "setSystemConfig"}, {"args", Json::array({"k", {{"a", 1}}})}});
  ASSERT_TRUE(set.ok) << set.message;
  hostbridge::Outcome get = call("plugin:core|call", {{"op", "getSystemConfig"}, {"args", Json::array({"k"})}});
  ASSERT_TRUE(get.ok) << get.message;
  // A core answer wraps its result and carries tables and events beside it, so the value is one
  // level down.
  EXPECT_EQ(get.value.at("result"), Json({{"a", 1}}));
  EXPECT_TRUE(get.value.contains("tables"));
  EXPECT_TRUE(get.value.contains("events"));

  // The page's sql commands reach the same database file.
  ASSERT_TRUE(call("plugin:sql|load", {{"db", "sqlite:tavimor.db"}}).ok);
  hostbridge::Outcome rows = call("plugin:sql|select", {{"db", "sqlite:tavimor.db"},
                                                        {"query", "SELECT value FROM system_configs WHERE key = $1"},
                                                        {"values", Json::array({"k"})}});
  ASSERT_TRUE(rows.ok) << rows.message;
  ASSERT_EQ(rows.value.size(), 1u);
  // The column holds JSON as text; parsing it first keeps the comparison independent of spacing.
  EXPECT_EQ(Json::parse(rows.value[0]["value"].get<std::string>()), Json({{"a", 1}}));
}

// The core's ready-made text has to match, byte for byte, what the value route would print. The
// inserted rows hold the spots where JSON writers tend to differ: quotes, a line break, characters
// beyond ASCII, NULL and numbers, where JavaScript prints 2.0 as 2.
TEST_F(RouterTest, CoreListsSentAsTextPrintAsTheirValuesDo) {
  // Runs first so that the products table exists before the plain INSERT below.
  ASSERT_TRUE(call("plugin:core|call", {{"op", "initDatabase"}, {"args", Json::array()}}).ok);
  ASSERT_TRUE(call("plugin:sql|load", {{"db", "sqlite:tavimor.db"}}).ok);
  ASSERT_TRUE(call("plugin:sql|execute",
                   {{"db", "sqlite:tavimor.db"},
                    {"query", "INSERT INTO products (id, name, generic_name, selling_price) VALUES "
                              "('p1', 'Zoë \"500\"', 'a\nb', 2.0), ('p2', '😀', NULL, 0.1)"},
                    {"values", Json::array()}})
                  .ok);
  // Lists the core writes as text, calls it answers as values, and failures.
  const Json cases[] = {
      {{"op", "getProductList"}, {"args", Json::array()}},
      {{"op", "getProductsWithStock"}, {"args", Json::array()}},
      {{"op", "getProductsWithStock"}, {"args", Json::array({Json::array({"p1"})})}},
      {{"op", "getSystemConfig"}, {"args", Json::array({"k"})}},
      {{"op", "noSuchOperation"}, {"args", Json::array()}},
      {{"op", "getProductList"}, {"args", Json::object()}},
  };
  for (const Json& args : cases) {
    // Left at its defaults, so the default window label must be one the allow-list admits for this
    // command.
    hostbridge::InvokeContext context;
    hostbridge::Outcome text = services.router->dispatchText("plugin:core|call", args, context);
    hostbridge::Outcome values = call("plugin:core|call", args);
    // Compares the printed text, which also catches differences in member order, number format and
    // escaping; the last check compares the parsed envelopes.
    EXPECT_EQ(text.envelopeText(), core::toJsJson(values.envelope())) << args.dump();
    // A core success is handed on as the core's answer text, never as values.
    EXPECT_EQ(text.text.has_value(), values.ok) << args.dump();
    EXPECT_EQ(text.envelope(), values.envelope()) << args.dump();
  }
}

// Separates a badly shaped call from one the core itself rejects. op must be a string and args an
// array, and a missing args is refused, not read as empty. An unknown operation has the right
// shape, so it gets through to the core and returns with some other code.
TEST_F(RouterTest, CoreCallArgumentsAndFailures) {
  struct Case {
    Json args;
    const char* code;  // nullptr: a core error whose code the core chooses
  };
  const Case cases[] = {
      {Json::object(), hostbridge::kInvalidArgs},
      {{{"op", 3}, {"args", Json::array()}}, hostbridge::kInvalidArgs},
      {{{"op", "getSystemConfig"}}, hostbridge::kInvalidArgs},
      {{{"op", "getSystemConfig"}, {"args", Json::object()}}, hostbridge::kInvalidArgs},
      {{{"op", "noSuchOperation"}, {"args", Json::array()}}, nullptr},
  };
  for (const auto& c : cases) {
    hostbridge::Outcome outcome = call("plugin:core|call", c.args);
    EXPECT_FALSE(outcome.ok) << c.args.dump();
    EXPECT_FALSE(outcome.message.empty());
    if (c.code != nullptr) {
      EXPECT_EQ(outcome.code, c.code) << c.args.dump();
    } else {
      // Any code but kInvalidArgs will do, as long as there is one.
      EXPECT_NE(outcome.code, hostbridge::kInvalidArgs);
      EXPECT_FALSE(outcome.code.empty());
    }
  }
  // A command name missing from the list stops at the allow-list, before its arguments matter.
  EXPECT_EQ(call("plugin:core|nope", Json::object()).code, hostbridge::kNotAllowed);
}

// The updater family is registered and the command is allowed, but these services give it nothing
// to check with. The answer is therefore kUnsupported, which a caller can tell from an unknown
// command.
TEST_F(RouterTest, PendingFamiliesAnswerUnsupported) {
  hostbridge::Outcome outcome = call("plugin:updater|check", Json::object());
  EXPECT_EQ(outcome.code, hostbridge::kUnsupported);
}

TEST_F(RouterTest, ShellOpensOnlyLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true}, {"http://x", true},      {"mailto:a@b.c", true}, {"tel:123", true},
      {"file:///etc/passwd", false},  {"javascript:alert(1)", false}, {"https://", false}, {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(hostbridge::ShellFamily::isOpenableLink(url), ok) << url;
  // No opener outside the window: refused before anything runs.
  EXPECT_EQ(call("plugin:shell|open", {{"path", "file:///etc/passwd"}}).code, hostbridge::kNotAllowed);
  EXPECT_EQ(call("plugin:shell|open", {{"path", "https://example.com"}}).code, hostbridge::kUnsupported);
}

// The scope must go by whole path components and by where links lead, not by the start of the
// text. The cases are run before anything is picked, since picking widens the scope for good in
// this object.
TEST(HostFsScope, FoldersAndBelowOnly) {
  hosttest::TempDir dir;
  namespace fs = std::filesystem;
  // The cache and logs folders are not created below, yet paths in them are expected to be
  // allowed: a path need not exist to be inside the scope.
  hostbridge::AppFolders folders{dir.path() / "config", dir.path() / "data", dir.path() / "data",
                                 dir.path() / "cache", dir.path() / "data" / "logs"};
  fs::create_directories(folders.config);
  fs::create_directories(folders.data);
  fs::create_directories(dir.path() / "outside");
  fs::create_directories(dir.path() / "data2");
  // A link inside the scope that points out of it.
  fs::create_directory_symlink(dir.path() / "outside", folders.data / "escape");
  hostbridge::FsScope scope(folders);
  const std::pair<fs::path, bool> cases[] = {
      {folders.config, true},
      {folders.config / "tavimor.db", true},
      {folders.data / "a" / "b.json", true},
      {folders.cache / "x", true},
      {folders.data / "logs" / "today.log", true},
      {dir.path() / "outside" / "secret", false},
      {dir.path() / "data2" / "x", false},                 // a sibling sharing the prefix
      {folders.data / ".." / "outside" / "secret", false},  // climbing out
      {folders.data / "a" / ".." / "b", false},             // ".." refused even when it stays inside
      {folders.data / "escape" / "secret", false},          // through a symbolic link
      {"relative/file", false},
      {"/", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(scope.allows(path), ok) << path;
  // With false just the named file is admitted, and its neighbour other.json stays refused. With
  // true, further down, the folder is admitted with everything below it.
  scope.addPicked(dir.path() / "outside" / "picked.json", false);
  EXPECT_TRUE(scope.allows(dir.path() / "outside" / "picked.json"));
  EXPECT_FALSE(scope.allows(dir.path() / "outside" / "other.json"));
  scope.addPicked(dir.path() / "data2", true);
  EXPECT_TRUE(scope.allows(dir.path() / "data2" / "deep" / "x"));
}

// The paths in the first cases need not exist, as the results follow from the text: joining "/a",
// "b" and "../c" gives /a/b/../c, which folds to /a/c. extname returns the last part without its
// dot, so c.tar.gz gives gz, and normalize drops ".", doubled slashes and the trailing slash.
TEST_F(RouterTest, PathCommands) {
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  const Case cases[] = {
      {"basename", {{"path", "/a/b/c.json"}}, "c.json"},
      {"basename", {{"path", "/a/b/c.json"}, {"ext", ".json"}}, "c"},
      {"dirname", {{"path", "/a/b/c.json"}}, "/a/b"},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
      {"join", {{"paths", {"/a", "b", "../c"}}}, "/a/c"},
      {"normalize", {{"path", "/a/./b//c/"}}, "/a/b/c"},
      {"resolve_directory", {{"directory", "AppConfig"}}, services.folders.config.string()},
      {"resolve_directory", {{"directory", "AppData"}, {"path", "backups"}}, (services.folders.data / "backups").string()},
  };
  for (const auto& c : cases) {
    hostbridge::Outcome outcome = call(std::string("plugin:path|") + c.command, c.args);
    // Asserted rather than expected, because the value of a failed outcome has nothing to compare.
    ASSERT_TRUE(outcome.ok) << c.command << " " << outcome.message;
    EXPECT_EQ(outcome.value, c.expected) << c.command << " " << c.args.dump();
  }
  // An unknown directory name is an argument error, not an empty path.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "Nowhere"}}).code, hostbridge::kInvalidArgs);
}

// Records what would reach the page.
class RecordingSink : public hostbridge::EventSink {
 public:
  // Keeps messages in order of arrival under a lock, so deliveries from several threads would not
  // corrupt the list. The test reads seen without the lock, right after emit has returned.
  void deliver(std::int64_t handler, const Json& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(handler, message);
  }
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, Json>> seen;
};

// Two listeners on different events prove the routing: one emit must leave exactly one message,
// for handler 7 and not 8.
TEST_F(RouterTest, EventsReachTheirListenersOnly) {
  auto sink = std::make_shared<RecordingSink>();
  // Set before the first emit, as the sink is where messages for the page end up in this test.
  services.events->setSink(sink);
  hostbridge::Outcome first = call("plugin:event|listen", {{"event", "ostra://resize"}, {"handler", 7}});
  hostbridge::Outcome second = call("plugin:event|listen", {{"event", "other"}, {"handler", 8}});
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "ostra://resize"}, {"payload", {{"width", 10}}}}).ok);
  ASSERT_EQ(sink->seen.size(), 1u);
  EXPECT_EQ(sink->seen[0].first, 7);
  EXPECT_EQ(sink->seen[0].second["payload"]["width"], 10);
  EXPECT_EQ(sink->seen[0].second["event"], "ostra://resize");
  // Unlistening takes the id that listen returned, not the handler number 7 that the page chose.
  ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "ostra://resize"}, {"eventId", first.value}}).ok);
  // emit returns how many listeners it reached, so 0 shows that the listener is gone; the one on
  // "other" does not count here.
  EXPECT_EQ(services.events->emit("ostra://resize", Json()), 0u);
  EXPECT_EQ(call("plugin:event|listen", {{"event", "x"}}).code, hostbridge::kInvalidArgs);
}

// The options are checked before the back end is asked for: a numeric title gives kInvalidArgs
// although no dialog could be shown anyway.
TEST_F(RouterTest, DialogsNeedANativeBackEnd) {
  EXPECT_EQ(call("plugin:dialog|open", Json::object()).code, hostbridge::kUnsupported);
  EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"title", 3}}}}).code, hostbridge::kInvalidArgs);
}

// Parts are compared as numbers, so 0.0.100 is above 0.0.99, which a text comparison would
// reverse. Missing parts count as zero, making 1.0 equal to 1.0.0, and a version with a suffix
// such as -beta sorts below the plain one.
TEST(HostVersions, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {{"0.0.43", "0.0.43", 0}, {"0.0.44", "0.0.43", 1},  {"0.0.43", "0.1.0", -1},
                        {"1.0", "1.0.0", 0},      {"0.0.100", "0.0.99", 1}, {"1.0.0-beta", "1.0.0", -1}};
  for (const auto& c : cases) EXPECT_EQ(hostbridge::compareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// These values are fixed on purpose: a changed build setting, a new allowed command or another
// scope entry has to be changed here too. The window has no system decorations, so the page must
// supply its own title bar.
TEST(HostManifest, BuiltFromTheBuildSettings) {
  hostbridge::AppManifest m = hostbridge::build_app_context();
  EXPECT_EQ(m.product_name, "Tavimor");
  EXPECT_EQ(m.version, "0.0.43");
  EXPECT_EQ(m.identifier, "com.orlenvale.tavimor");
  EXPECT_EQ(m.window.label, "main");
  EXPECT_EQ(m.window.title, "Tavimor");
  EXPECT_EQ(m.window.url, "index.html");
  EXPECT_EQ(m.window.width, 1200);
  EXPECT_EQ(m.window.height, 800);
  EXPECT_FALSE(m.window.decorations);
  EXPECT_EQ(m.allowed.size("main"), 133u);
  EXPECT_EQ(m.fs_scope.size(), 5u);
  // The build's cloud: an https address on the fixed API path, what the window admits by default.
  EXPECT_TRUE(m.cloud_api_url.starts_with("https://") && m.cloud_api_url.ends_with("/api/v1")) << m.cloud_api_url;
  // Without deployment values the build has no updater; with them, one endpoint.
  if (m.updater.active) {
    // Asserted so that the test stops before indexing an empty list.
    ASSERT_EQ(m.updater.endpoints.size(), 1u);
    EXPECT_TRUE(m.updater.endpoints[0].ends_with("/updater.json"));
  } else {
    EXPECT_TRUE(m.updater.endpoints.empty());
  }
}

// Compares the exact text the page receives. "error" is expected ahead of "code", so Json must
// keep insertion order; an object sorted by key would print them the other way round. A null
// result still prints its "ok" member, so success without a value remains recognisable.
TEST(Envelope, Shapes) {
  hostbridge::Outcome ok{true, Json{{"x", 1}}, "", ""};
  EXPECT_EQ(ok.envelope().dump(), R"({"ok":{"x":1}})");
  hostbridge::Outcome failed{false, nullptr, "CODE", "It failed."};
  EXPECT_EQ(failed.envelope().dump(), R"({"error":"It failed.","code":"CODE"})");
  hostbridge::Outcome null_result{true, nullptr, "", ""};
  EXPECT_EQ(null_result.envelope().dump(), R"({"ok":null})");
}

TEST(ConfigDir, FollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied before the first setenv, which may invalidate the text that getenv points to; after
  // that, saved is used just to tell whether the variable was set.
  std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(hostbridge::desktopConfigDir(), std::filesystem::path("/tmp/somewhere/com.orlenvale.tavimor"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // relative values are ignored by the XDG rules
  // Makes sure HOME has a value, because the expected path below is built straight from getenv.
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
  EXPECT_EQ(hostbridge::desktopConfigDir(),
            std::filesystem::path(std::getenv("HOME")) / ".config" / "com.orlenvale.tavimor");
  // The environment belongs to the whole process, so later tests would see the changed value. The
  // checks above are EXPECT and not ASSERT, so a mismatch still reaches this line.
  if (saved != nullptr) setenv("XDG_CONFIG_HOME", restore.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
