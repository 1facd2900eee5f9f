#pragma once
// The `event` command family and the hub that carries events to the page. A page handler is a
// number the page's bridge chose; the platform's EventSink calls it.
#include "command_family.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace hostbridge {

// Delivers {"event", "id", "payload"} to one page handler. Implementations marshal to their
// UI thread; they must be callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(std::int64_t handler, const Json& message) = 0;
};

// Thread-safety: any thread.
class EventHub {
 public:
  void setSink(std::shared_ptr<EventSink> sink);
  std::int64_t listen(const std::string& event, std::int64_t handler);
  void unlisten(std::int64_t id);
  // Delivers to every listener of `event`; answers how many there were.
  std::size_t emit(const std::string& event, const Json& payload);
  // To one handler (a command's own channel, e.g. update progress).
  void send(std::int64_t handler, const Json& message);

 private:
  struct Listener {
    std::string event;
    std::int64_t handler;
  };
  std::mutex mutex_;
  std::shared_ptr<EventSink> sink_;
  std::map<std::int64_t, Listener> listeners_;
  std::int64_t next_id_ = 1;
};

// The window's size changes reach the page under this name, payload {"width","height"}.
inline constexpr const char* kResizedEvent = "ostra://resize";

// Thread-safety: any thread.
class EventFamily : public CommandFamily {
 public:
  explicit EventFamily(std::shared_ptr<EventHub> hub);
  std::string name() const override { return "event"; }
  Json invoke(const std::string& command, const Json& args, const InvokeContext& context) override;

 private:
  std::shared_ptr<EventHub> hub_;
};

}  // namespace hostbridge
