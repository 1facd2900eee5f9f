#pragma once
// Server stamps: ISO-8601 UTC instants with milliseconds, strictly increasing across the
// server's life (kept in its file), on a clock that tests may move forward or back.
#include <cstdint>
#include <string>

namespace localcloud {

// "2024-05-01T09:30:00.123Z" for milliseconds since the epoch.
std::string formatIso(int64_t epoch_ms);
int64_t wallClockMs();

// Thread-safety: none; used under the server's lock.
class ServerClock {
 public:
  ServerClock(int64_t last_stamp_ms, int64_t offset_ms) : last_(last_stamp_ms), offset_(offset_ms) {}
  // The moved clock's time, for expiries; may repeat or go back when the clock is moved.
  int64_t now() const { return wallClockMs() + offset_; }
  // A new stamp, later than every stamp handed out before.
  int64_t tick();
  int64_t last() const { return last_; }
  int64_t offset() const { return offset_; }
  void setOffset(int64_t offset_ms) { offset_ = offset_ms; }

 private:
  int64_t last_;
  int64_t offset_;
};

}  // namespace localcloud
