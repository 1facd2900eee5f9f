#pragma once
// Single instance without a desktop bus (the POSIX back end): an exclusive lock on
// "<folder>/<id>.lock" is the mutex, held for the life of the process and gone with it, even
// after a crash; beside it a local socket on which the holder takes the hand-overs of later
// launches. Both peers must run as the same user.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostapp {

struct InstanceClaim;

// The lock and the listening socket of the running instance. Thread-safety: one thread at a
// time (the window's main thread).
class InstanceLock {
 public:
  ~InstanceLock();  // releases the lock and removes the socket
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Readable when a later launch is waiting to hand over.
  int listenFd() const { return listen_fd_; }
  // Takes one waiting hand-over and acknowledges it: the message the later launch sent, or
  // nullopt when none was waiting, the peer is another user or it sent nothing in time.
  std::optional<std::string> acceptHandOver();

 private:
  friend InstanceClaim claimInstance(const std::filesystem::path&, const std::string&);
  InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_file);
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_file_;  // empty for an abstract socket
};

enum class InstanceRole {
  kFirst,      // this process holds the lock
  kSecond,     // another process holds it: hand over and end
  kUnguarded,  // the lock could not be set up here; run as if alone
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::kUnguarded;
  std::unique_ptr<InstanceLock> lock;  // set for kFirst
};

// Creates `folder` when missing, then tries the lock.
InstanceClaim claimInstance(const std::filesystem::path& folder, const std::string& id);

// Sends `message` to the instance holding the lock and waits for its acknowledgement, trying
// again until `patience` runs out while the holder is still setting up its socket.
bool handOver(const std::filesystem::path& folder, const std::string& id, const std::string& message,
              std::chrono::milliseconds patience = std::chrono::seconds(5));

// A later launch's working folder and arguments, joined with "|", and back.
std::string handOverMessage(const std::string& cwd, const std::vector<std::string>& args);
std::vector<std::string> splitHandOver(const std::string& message);

}  // namespace hostapp
