#include "guarded_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace localcloud {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a stopping server does not wait for a slow client.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// A thread for each connection being served, up to a bound: a slow client holds only its own.
// Threads stay for the server's life once started.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(std::size_t max_threads) : max_threads_(max_threads) {}

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, and nothing left to serve
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

std::string addressOf(int sock, int& port, bool peer) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  int got = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size)
                 : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
  port = 0;
  if (got != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  return text;
}

// A connection's socket with deadlines: the request headers must be in by the header deadline;
// after them each read and each write has its own time-out.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int sock, const ConnectionLimits& limits, std::function<bool()> stopped)
      : sock_(sock),
        limits_(limits),
        header_deadline_(Clock::now() + limits.header_deadline),
        stopped_(std::move(stopped)) {}

  bool is_readable() const override { return wait(POLLIN, readDeadline()); }
  bool is_writable() const override { return wait(POLLOUT, Clock::now() + limits_.write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (!wait(POLLIN, readDeadline())) return -1;
    ssize_t got;
    do got = recv(sock_, ptr, size, 0);
    while (got < 0 && errno == EINTR);
    if (got > 0 && !headers_in_) noteHeaderBytes(ptr, static_cast<size_t>(got));
    return got;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, Clock::now() + limits_.write_timeout)) return -1;
    ssize_t sent;
    do sent = send(sock_, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = addressOf(sock_, port, true); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = addressOf(sock_, port, false); }
  socket_t socket() const override { return sock_; }

 private:
  Clock::time_point readDeadline() const {
    return headers_in_ ? Clock::now() + limits_.read_timeout : header_deadline_;
  }

  bool wait(short events, Clock::time_point deadline) const {
    for (;;) {
      if (stopped_()) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd watched{sock_, events, 0};
      int ready = poll(&watched, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kWaitSlice)).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  // The headers end at the first empty line; the bytes may arrive split anywhere.
  void noteHeaderBytes(const char* bytes, size_t size) {
    for (size_t i = 0; i < size && !headers_in_; ++i) {
      tail_ = (tail_ << 8) | static_cast<unsigned char>(bytes[i]);
      if ((tail_ & 0xFFFFFFFFu) == 0x0D0A0D0Au || (tail_ & 0xFFFFu) == 0x0A0Au) headers_in_ = true;
    }
  }

  int sock_;
  const ConnectionLimits& limits_;
  Clock::time_point header_deadline_;
  std::function<bool()> stopped_;
  bool headers_in_ = false;
  uint32_t tail_ = 0;
};

// An answer for a connection turned away: sent without waiting, then the connection is closed
// once the client has had a moment to stop sending (closing with unread bytes resets it).
void turnAway(int sock) {
  static const std::string body = R"({"message":"Too many connections from this address."})";
  static const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(sock, SHUT_WR);
  char discard[4096];
  auto until = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < until) {
    pollfd watched{sock, POLLIN, 0};
    if (poll(&watched, 1, 50) > 0 && recv(sock, discard, sizeof discard, MSG_DONTWAIT) <= 0) break;
  }
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [workers = limits_.workers] { return new GrowingPool(workers); };
}

int GuardedServer::bindLoopback(int port) {
  int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  // The library listens with a backlog of 5: a burst of connections beyond it waits for the
  // client's retransmissions, seconds, before the accept loop even sees it.
  if (bound > 0) ::listen(svr_sock_, limits_.backlog);
  return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  int port = 0;
  const std::string address = addressOf(sock, port, true);
  bool admitted;
  {
    std::lock_guard lock(mutex_);
    std::size_t& open = open_[address];
    admitted = open < limits_.per_address;
    if (admitted) ++open;
  }
  bool served = false;
  if (admitted) {
    DeadlineStream stream(sock, limits_, [this] { return stopped(); });
    bool closed = false;
    // One request per connection: an idle kept-alive connection would hold up SIGTERM, and
    // loopback connections cost next to nothing.
    served = process_request(stream, true, closed, nullptr);
  } else {
    turnAway(sock);
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  if (admitted) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(address);
    if (--found->second == 0) open_.erase(found);
  }
  return served;
}

}  // namespace localcloud
