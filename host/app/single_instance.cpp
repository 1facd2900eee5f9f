/*
 * Lets one process per folder and id hold a file lock, while later ones pass it a message over a
 * Unix socket. The lock alone decides who is first; the socket only carries messages. A sender
 * writes its text, closes its writing side and waits for a one-byte acknowledgement. The holder
 * has to keep calling the accepting method, since nothing here listens in the background.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

namespace hostapp {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// Bounds the reading of one whole message. The sender waits twice as long for its answer, which
// leaves the holder time to get round to accepting.
constexpr int kAnswerTimeoutMs = 1000;
constexpr char kAcknowledged = '1';

// The socket beside the lock, or an abstract name derived from the lock's path when that
// path is too long for a socket address.
sockaddr_un socketAddress(const fs::path& folder, const std::string& id, fs::path& file, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / (id + ".sock")).string();
  // Strictly less, because the terminator needs a byte as well.
  if (path.size() < sizeof(address.sun_path)) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    file = path;
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return address;
  }
  uint64_t hash = 1469598103934665603ull;  // FNV-1a of the lock's path
  for (unsigned char c : (folder / (id + ".lock")).string()) hash = (hash ^ c) * 1099511628211ull;
  // At most 40 + 1 + 20 characters, which fits the address. Copying from the second byte leaves
  // the leading zero that marks a Linux abstract name.
  const std::string name = id.substr(0, 40) + "-" + std::to_string(hash);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // An empty path tells callers that there is no file to unlink or chmod.
  file.clear();
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// Asks the kernel who is at the other end; a failed query counts as a different user.
bool sameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Waits up to `timeout_ms` for `fd` to be ready for `events`.
bool ready(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do rc = poll(&p, 1, timeout_ms);
  while (rc < 0 && errno == EINTR);
  // Hang-ups and errors also count as ready; the recv that follows reports them.
  return rc > 0;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// an error instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

InstanceLock::InstanceLock(int lock_fd, int listen_fd, fs::path socket_file)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_file_(std::move(socket_file)) {}

// The socket file goes before the lock is released; otherwise a successor could bind its own file
// and have it deleted here.
InstanceLock::~InstanceLock() {
  close(listen_fd_);
  if (!socket_file_.empty()) unlink(socket_file_.c_str());
  close(lock_fd_);  // releases the lock
}

// Returns at once when nobody is waiting, as the listening socket does not block. An empty message
// is still a message, distinct from nothing.
std::optional<std::string> InstanceLock::acceptHandOver() {
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string message;
  bool complete = false;
  if (sameUser(fd)) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    char buffer[4096];
    while (message.size() <= kMaxMessageBytes) {
      // The deadline covers the whole message, so a peer sending a byte at a time cannot extend
      // it.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !ready(fd, POLLIN, static_cast<int>(left))) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Only the sender's end of stream completes a message; a timeout, an error or too much data
      // discards what was read.
      if (n == 0) complete = true;
      if (n <= 0) break;
      message.append(buffer, static_cast<std::size_t>(n));
    }
    if (complete) writeAll(fd, &kAcknowledged, 1);
  }
  close(fd);
  if (!complete) return std::nullopt;
  return message;
}

InstanceClaim claimInstance(const fs::path& folder, const std::string& id) {
  InstanceClaim claim;
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path lock_path = folder / (id + ".lock");
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return claim;
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno. Only this value means another holder; other
    // failures leave the role as the claim started.
    const bool taken = errno == EWOULDBLOCK;
    close(lock_fd);
    if (taken) claim.role = InstanceRole::kSecond;
    return claim;
  }
  // Holding the lock: a socket file left by a process that ended without cleaning up is ours
  // to replace.
  fs::path socket_file;
  socklen_t length = 0;
  sockaddr_un address = socketAddress(folder, id, socket_file, length);
  if (!socket_file.empty()) unlink(socket_file.c_str());
  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd, 8) != 0) {
    // Giving up the lock as well lets another process try to become first.
    if (listen_fd >= 0) close(listen_fd);
    close(lock_fd);
    return claim;
  }
  if (!socket_file.empty()) chmod(socket_file.c_str(), 0600);
  claim.role = InstanceRole::kFirst;
  claim.lock.reset(new InstanceLock(lock_fd, listen_fd, socket_file));
  return claim;
}

bool handOver(const fs::path& folder, const std::string& id, const std::string& message,
              std::chrono::milliseconds patience) {
  fs::path socket_file;
  socklen_t length = 0;
  sockaddr_un address = socketAddress(folder, id, socket_file, length);
  const auto deadline = Clock::now() + patience;
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      char answer = 0;
      // The order matters: check the peer's user before sending, then shut down writing, because
      // the holder acknowledges only after seeing the end of the stream.
      bool acknowledged = sameUser(fd) && writeAll(fd, message.data(), message.size()) &&
                          shutdown(fd, SHUT_WR) == 0 && ready(fd, POLLIN, kAnswerTimeoutMs * 2) &&
                          recv(fd, &answer, 1, 0) == 1 && answer == kAcknowledged;
      close(fd);
      return acknowledged;
    }
    const int reason = errno;
    close(fd);
    // The holder may still be between taking the lock and listening.
    if ((reason != ENOENT && reason != ECONNREFUSED) || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string handOverMessage(const std::string& cwd, const std::vector<std::string>& args) {
  std::string message = cwd;
  for (const std::string& arg : args) message += "|" + arg;
  return message;
}

std::vector<std::string> splitHandOver(const std::string& message) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = message.find('|', start);
    // Without a further bar the count runs past the end and substr stops at the text's end.
    // "/tmp|-v" gives "/tmp" and "-v"; an empty message gives one empty part.
    parts.push_back(message.substr(start, bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

}  // namespace hostapp
