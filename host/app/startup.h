#pragma once
// The host's start-up machinery, free of any window toolkit: panics and the crash hook, the
// runtime start routine, and the start-up thread that builds the manifest.
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace hostapp {

inline constexpr int kPanicExitCode = 101;

// An unrecoverable failure of the host itself. Carries where it was raised.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& message, std::source_location where);
  const std::string& location() const noexcept { return location_; }

 private:
  std::string location_;
};

[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

struct PanicInfo {
  std::string location;  // "file:line:column", or empty when unknown
  std::string message;
  // The standard description: the location, then the message.
  std::string description() const;
};

// The process-wide hook: when the logging filter admits errors, one error record (target and
// module `app_lib`) with "CRASH_PANIC: " and the description; otherwise nothing at all.
void crash_log_hook(const PanicInfo& info);

// Installs crash_log_hook as the only panic hook: as the terminate handler (a panic on any
// thread ends the process with exit code 101 and prints nothing), and for runtimeStart.
void installCrashHook();

// Runs `main` as the runtime start routine does: a panic or exception that reaches the top
// goes to the hook and the answer is exit code 101.
int runtimeStart(const std::function<int()>& main);

// Runs `build` on a fresh thread with an 8 MiB stack and waits for it. Cannot start the
// thread: panics "unable to create thread with 8MiB stack". `build` throws: one line on
// standard error and the process ends with exit code 101.
void runOnStartupThread(const std::function<void()>& build);

inline constexpr std::size_t kStartupStackBytes = 8u * 1024u * 1024u;

}  // namespace hostapp
