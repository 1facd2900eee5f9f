/*
 * Routes named events to numeric page handlers. `listen` and `unlisten` edit a map keyed by a
 * rising id, while `emit` and `send` copy what they need from the shared state under the mutex and
 * call the sink after releasing it. `EventFamily` checks the page's arguments and turns its
 * commands into calls on the shared hub. While no sink is set, messages are dropped without an
 * error.
 */
#include "event_family.h"

#include <vector>

namespace hostbridge {

void EventHub::setSink(std::shared_ptr<EventSink> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

std::int64_t EventHub::listen(const std::string& event, std::int64_t handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t id = next_id_++;
  listeners_[id] = Listener{event, handler};
  return id;
}

void EventHub::unlisten(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(id);
}

// The count is of matching listeners, not of deliveries, so it is the same when no sink is set.
std::size_t EventHub::emit(const std::string& event, const Json& payload) {
  std::vector<std::pair<std::int64_t, std::int64_t>> targets;
  std::shared_ptr<EventSink> sink;
  {
    // The lock covers only the copying. The mutex is not recursive, so a sink that called back
    // into the hub during delivery would otherwise deadlock; in return, a listener removed
    // meanwhile may still get this event.
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
    for (const auto& [id, l] : listeners_) {
      if (l.event == event) targets.emplace_back(id, l.handler);
    }
  }
  if (sink) {
    for (const auto& [id, handler] : targets) sink->deliver(handler, Json{{"event", event}, {"id", id}, {"payload", payload}});
  }
  return targets.size();
}

void EventHub::send(std::int64_t handler, const Json& message) {
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
  }
  if (sink) sink->deliver(handler, message);
}

EventFamily::EventFamily(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}

Json EventFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  const std::string full = "plugin:event|" + command;
  if (command == "listen") {
    std::string event = requireString(args, full, "event");
    return hub_->listen(event, requireInteger(args, full, "handler"));
  }
  if (command == "unlisten") {
    hub_->unlisten(requireInteger(args, full, "eventId"));
    return nullptr;
  }
  if (command == "emit" || command == "emit_to") {
    // One window: emitting to `main` and to everyone is the same.
    std::string event = requireString(args, full, "event");
    // A missing payload is delivered as null, so the message has its "payload" member either way.
    hub_->emit(event, args.contains("payload") ? args.at("payload") : Json());
    return nullptr;
  }
  throw unknownCommand(full);
}

}  // namespace hostbridge
