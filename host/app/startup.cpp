/*
 * Turns uncaught failures into one log record and the exit code kPanicExitCode. runtimeStart, the
 * start-up thread and the terminate handler all reduce the current exception to a PanicInfo with
 * infoFor and pass it to crash_log_hook; they differ in how they end: a return value, std::exit or
 * std::_Exit.
 */
#include "startup.h"

#include "log.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace hostapp {

namespace {

std::string locationText(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

// Rethrows to learn the type. Panic is caught before std::exception because it derives from
// std::runtime_error and would otherwise lose its location; a null pointer, as when std::terminate
// is called with no exception in flight, gives "terminated".
PanicInfo infoFor(std::exception_ptr error) {
  PanicInfo info;
  try {
    if (error) std::rethrow_exception(error);
    info.message = "terminated";
  } catch (const Panic& p) {
    info.location = p.location();
    info.message = p.what();
  } catch (const std::exception& e) {
    info.message = e.what();
  } catch (...) {
    info.message = "unknown failure";
  }
  return info;
}

[[noreturn]] void onTerminate() {
  crash_log_hook(infoFor(std::current_exception()));
  // _Exit skips static destructors and atexit handlers, which could touch state that other threads
  // still use.
  std::_Exit(kPanicExitCode);
}

}  // namespace

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message), location_(locationText(where)) {}

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

std::string PanicInfo::description() const {
  return location.empty() ? message : location + ":\n" + message;
}

void crash_log_hook(const PanicInfo& info) {
  if (!hostlog::enabled(hostlog::Level::Error)) return;
  hostlog::log(hostlog::Record{hostlog::Level::Error, "app_lib", "app_lib", "src/lib", 125,
                               "CRASH_PANIC: " + info.description()});
}

void installCrashHook() { std::set_terminate(onTerminate); }

int runtimeStart(const std::function<int()>& main) {
  try {
    return main();
  } catch (...) {
    crash_log_hook(infoFor(std::current_exception()));
    return kPanicExitCode;
  }
}

void runOnStartupThread(const std::function<void()>& build) {
  // The thread gets a pointer to this local, so the frame must outlive it; pthread_join ensures
  // that and makes the write to failed visible here.
  struct Job {
    const std::function<void()>* build;
    bool failed = false;
  } job{&build};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) panic("unable to create thread with 8MiB stack");
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kStartupStackBytes);
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
          auto* j = static_cast<Job*>(data);
          // An exception leaving the thread's entry function would end in std::terminate, so it is
          // passed back as a flag.
          try {
            (*j->build)();
          } catch (...) {
            crash_log_hook(infoFor(std::current_exception()));
            j->failed = true;
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fputs("building the application context panicked\n", stderr);
    std::fflush(stderr);
    std::exit(kPanicExitCode);
  }
}

}  // namespace hostapp
