#pragma once
// The HTTP face of the local cloud: routes under /api/v1, the crash-report envelope
// endpoint, CORS for the till's origins, scripted answers and recorded requests, and the
// token-guarded /__admin/ test controls.
#include "cloud.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace localcloud {

class GuardedServer;

inline constexpr size_t kMaxBodyBytes = 32u * 1024 * 1024;

// One scripted answer for the next request to a path.
struct ScriptedAnswer {
  std::string path;
  std::string method;  // empty: any
  std::string action;  // "drop", "delay", "status", "html", "unauthorized"
  int status = 0;
  Json body;
  int64_t delay_ms = 0;
};

// Thread-safety: the route handlers run on httplib's worker threads; the recorded requests
// and scripts have their own lock, the cloud its own.
class Server {
 public:
  Server(Cloud& cloud, std::string admin_token);
  ~Server();
  // Binds 127.0.0.1 (port 0: chosen by the system) and answers the bound port.
  int bind(int port);
  // Serves until stop(); answers false when serving failed.
  bool run();
  void stop();

 private:
  void routeApi();
  void routeAdmin();
  bool playScript(const httplib::Request& req, httplib::Response& res);
  void record(const httplib::Request& req, int status);
  void beginRequest(const httplib::Request& req);
  void finishRequest();

  Cloud& cloud_;
  std::string admin_token_;
  std::unique_ptr<GuardedServer> http_;
  int port_ = 0;

  std::mutex control_mutex_;
  std::deque<ScriptedAnswer> scripts_;
  std::deque<Json> recorded_;
  int64_t next_seq_ = 1;
  // API requests whose answer may be out but which are not recorded yet: the recorded list
  // waits for them, so a test that reads it right after an answer sees that request.
  int in_flight_ = 0;
  std::condition_variable request_finished_;
};

}  // namespace localcloud
