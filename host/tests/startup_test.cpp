// The host's start-up machinery: the crash hook, the runtime start routine and the start-up
// thread, each in a child process where it ends one.
#include "host/app/log.h"
#include "host/app/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

namespace {

TEST(CrashHook, EmitsOneErrorRecordWhenASinkListens) {
  std::vector<hostlog::Record> records;
  hostlog::setSink([&records](const hostlog::Record& r) { records.push_back(r); });
  // The level decides what reaches the sink: at Error the first record gets through, at Off the
  // second does not, so a count of 1 proves both.
  hostlog::setMaxLevel(hostlog::Level::Error);
  hostapp::crash_log_hook({"host/main.cpp:3:5", "boom"});
  hostlog::setMaxLevel(hostlog::Level::Off);
  hostapp::crash_log_hook({"x:1:1", "never seen"});  // the default filter admits nothing
  // The sink holds a reference to the local vector, so it is taken away before the vector goes out
  // of scope.
  hostlog::setSink(nullptr);
  ASSERT_EQ(records.size(), 1u);
  const hostlog::Record& r = records[0];
  EXPECT_EQ(r.level, hostlog::Level::Error);
  EXPECT_EQ(r.target, "app_lib");
  EXPECT_EQ(r.module_path, "app_lib");
  EXPECT_EQ(r.file, "src/lib");
  EXPECT_EQ(r.line, 125);
  EXPECT_EQ(r.message, "CRASH_PANIC: host/main.cpp:3:5:\nboom");
}

TEST(CrashHook, PanicCarriesItsLocation) {
  try {
    hostapp::panic("running the application failed");
    FAIL();
  } catch (const hostapp::Panic& p) {
    EXPECT_STREQ(p.what(), "running the application failed");
    EXPECT_NE(p.location().find("startup_test.cpp:"), std::string::npos) << p.location();
  }
}

TEST(CrashHookDeathTest, PanicAtTheTopExits101AndPrintsNothing) {
  // The threadsafe style runs the test binary afresh for the child, so threads of the parent
  // cannot leave a lock held in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        hostapp::installCrashHook();
        std::exit(hostapp::runtimeStart([]() -> int { hostapp::panic("boom"); }));
      },
      ::testing::ExitedWithCode(101), "^$");
}

TEST(CrashHookDeathTest, PanicOnAnotherThreadExits101AndPrintsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child would reach exit(0) only if it survived the worker's panic, and code 0 fails the
  // match on 101. The pattern is matched against standard error, which has to stay empty.
  EXPECT_EXIT(
      {
        hostapp::installCrashHook();
        std::thread([] { hostapp::panic("worker boom"); }).join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "^$");
}

TEST(StartupThread, RunsOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool ran = false;
  hostapp::runOnStartupThread([&] {
    pthread_attr_t attr;
    // A failed ASSERT leaves only this lambda; ran then stays false and the check after the call
    // fails the test.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Deep enough to overflow a small default stack.
    volatile char big[6 * 1024 * 1024];
    // Volatile writes to both ends keep the 6 MiB array on the stack, where it fits within the 8
    // MiB.
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(stack, 8u * 1024u * 1024u);
}

TEST(StartupThreadDeathTest, AFailedBuildWritesOneLineAndExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        hostapp::installCrashHook();
        hostapp::runOnStartupThread([] { hostapp::panic("manifest broken"); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "^building the application context panicked\n$");
}

}  // namespace
