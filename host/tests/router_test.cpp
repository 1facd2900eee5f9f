// The command router over the real services: a real SQLite file in a temporary folder.
#include "host/bridge/host_services.h"
#include "host/bridge/system_families.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

using hostbridge::Json;

class RouterTest : public ::testing::Test {
 protected:
  hosttest::TempDir dir;
  hostbridge::HostServices services = hostbridge::buildHostServices(dir.path());

  hostbridge::Outcome call(const std::string& name, const Json& args, const std::string& window = "main") {
    hostbridge::InvokeContext context;
    context.window_label = window;
    return services.router->dispatch(name, args, context);
  }
};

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

TEST_F(RouterTest, RegistersFamiliesInStartUpOrder) {
  std::vector<std::string> expected = {"single-instance", "shell", "sql", "updater", "process",
                                       "os", "fs", "dialog", "app", "core"};
  EXPECT_EQ(services.router->familyNames(), expected);
  EXPECT_THROW(services.router->addFamily(std::make_shared<hostbridge::OsFamily>()), std::logic_error);
}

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
  EXPECT_EQ(outcome.code, hostbridge::kUnknownCommand);
  EXPECT_EQ(outcome.message, "command plugin:window|minimize not found");
}

TEST_F(RouterTest, HostCommandsCheckTheirArgumentAndAnswerNull) {
  struct Case {
    const char* command;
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
        EXPECT_NE(outcome.message.find(c.command), std::string::npos) << outcome.message;
      }
    }
  }
  EXPECT_EQ(call("set_nav_bar_light", Json::object()).message,
            "invalid argument `isLight` for command `set_nav_bar_light`: expected a boolean");
}

TEST_F(RouterTest, AppIdentity) {
  EXPECT_EQ(call("plugin:app|version", nullptr).value, "0.0.43");
  EXPECT_EQ(call("plugin:app|name", nullptr).value, "Tavimor");
}

TEST_F(RouterTest, CoreCallWritesThroughTheSharedPool) {
  hostbridge::Outcome set =
      call("plugin:core|call", {{"op", "setSystemConfig"}, {"args", Json::array({"k", {{"a", 1}}})}});
  ASSERT_TRUE(set.ok) << set.message;
  hostbridge::Outcome get = call("plugin:core|call", {{"op", "getSystemConfig"}, {"args", Json::array({"k"})}});
  ASSERT_TRUE(get.ok) << get.message;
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
  EXPECT_EQ(Json::parse(rows.value[0]["value"].get<std::string>()), Json({{"a", 1}}));
}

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
      EXPECT_NE(outcome.code, hostbridge::kInvalidArgs);
      EXPECT_FALSE(outcome.code.empty());
    }
  }
  EXPECT_EQ(call("plugin:core|nope", Json::object()).code, hostbridge::kNotAllowed);
}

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
  std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(hostbridge::desktopConfigDir(), std::filesystem::path("/tmp/somewhere/com.orlenvale.tavimor"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // relative values are ignored by the XDG rules
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
  EXPECT_EQ(hostbridge::desktopConfigDir(),
            std::filesystem::path(std::getenv("HOME")) / ".config" / "com.orlenvale.tavimor");
  if (saved != nullptr) setenv("XDG_CONFIG_HOME", restore.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
