#pragma once
// The HTTP server under the local cloud's routes, hardened against slow and idle clients: a
// connection must deliver its request headers within a deadline, each later read and write has a
// time-out, one client address holds a bounded number of connections, and connections are served
// by a pool that grows with them, so a few slow clients never hold up the others. Each connection
// carries one request.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace localcloud {

struct ConnectionLimits {
  std::chrono::milliseconds header_deadline{5000};  // from accept to the end of the headers
  std::chrono::milliseconds read_timeout{5000};     // each read of the body
  std::chrono::milliseconds write_timeout{5000};    // each write of the answer
  std::size_t per_address = 100;                    // open connections of one client address
  std::size_t workers = 512;                        // connections served at once
  int backlog = 512;                                // connections waiting to be accepted
};

// Thread-safety: connections are served on the pool's threads; the per-address counts have
// their own lock.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});
  // Binds 127.0.0.1 (port 0: chosen by the system) and answers the bound port, or -1.
  int bindLoopback(int port);

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool stopped() const { return svr_sock_ == INVALID_SOCKET; }

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> open_;
};

}  // namespace localcloud
