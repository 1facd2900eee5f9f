#pragma once
// The database side of the crash log: crash rows in `feedback`, one row per fingerprint
// while it waits for sync, repeats counted on it. The shell works out the message, stack,
// fingerprint and rate limits (it must work with no core running) and hands them in.
#include "../rpc/call_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core::crash {

inline constexpr const char* CRASH_REPORT_TABLE = "feedback";

// Where and on what the crash happened, as the page saw it.
struct CrashPage {
  std::string url;
  std::string user_agent;
  std::string platform;  // "ostra" inside the desktop host, "web" otherwise
  std::string timestamp;
  std::string device_id;
  std::string device_label;
  std::string fingerprint;
};

struct Crash {
  std::string message;
  std::string stack;
  bool is_fatal = false;
  Json context = Json::object();
  CrashPage page;
};

struct CrashLogged {
  std::string id;
  int64_t occurrence_count;
};

// Stores the crash, or counts it on the newest unsynced crash row with its fingerprint.
CrashLogged logCrash(CallContext& context, const Crash& crash);

// The row's content: header, device, context, stack, user agent and address, within the limits.
std::string crashContent(const Crash& crash);

// A crash kept in local storage while no database was open. `id`, when given, makes the
// insert happen once however often the same record is flushed.
struct PendingCrash {
  std::string id;
  std::string message;
  std::string stack;
  std::string url;
  std::string user_agent;
  std::string platform;
  std::string timestamp;
  bool is_fatal = false;
  std::string fingerprint;
};

// Inserts every record not already stored, in order; answers how many it inserted. Runs
// inside the caller's transaction, so either all of them land or none.
int64_t flushPendingCrashes(CallContext& context, const std::vector<PendingCrash>& records);

// True when the sync queue holds `feedback` rows that a user wrote, not crash rows.
bool hasPendingNonCrashFeedback(CallContext& context);

}  // namespace core::crash
