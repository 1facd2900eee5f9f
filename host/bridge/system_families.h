#pragma once
// The small command families: app identity, shell, process, os and single instance.
#include "command_family.h"

#include <functional>
#include <string>

namespace hostbridge {

// Thread-safety: immutable; any thread.
class AppFamily : public CommandFamily {
 public:
  std::string name() const override { return "app"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;
};

// Opens http, https, mailto and tel links with the system's default handler.
// Thread-safety: `opener` must be callable from any thread.
class ShellFamily : public CommandFamily {
 public:
  explicit ShellFamily(std::function<void(const std::string&)> opener);
  std::string name() const override { return "shell"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;
  static bool isOpenableLink(const std::string& url);

 private:
  std::function<void(const std::string&)> opener_;
};

// Restart and exit of the host process. Thread-safety: the callbacks must be callable from
// any thread; an empty callback answers the unsupported error.
class ProcessFamily : public CommandFamily {
 public:
  ProcessFamily(std::function<void(int)> exit, std::function<void()> restart);
  std::string name() const override { return "process"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  std::function<void(int)> exit_;
  std::function<void()> restart_;
};

// Operating-system facts. No os command is allowed for the page; the same facts reach it
// through osInitScript(). Thread-safety: immutable; any thread.
class OsFamily : public CommandFamily {
 public:
  std::string name() const override { return "os"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;
  static Json facts();
};

// Single instance: the platform back end does the work (a second launch focuses the running
// window); the page has no command of it. Thread-safety: immutable; any thread.
class SingleInstanceFamily : public CommandFamily {
 public:
  std::string name() const override { return "single-instance"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;
};

inline constexpr const char* kUnsupported = "UNSUPPORTED";

}  // namespace hostbridge
