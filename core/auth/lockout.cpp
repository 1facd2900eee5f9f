/*
 * Counts failed logins per subject and turns each count into a timed lock. The check and record
 * calls first expand the typed text into subjects, then read, upsert or delete their rows in
 * _login_lockouts. stateOf() merges those rows, so one locked subject locks the whole attempt. A
 * lock ends once its stored time has passed, but the passing of time does not reset the count.
 */
#include "lockout.h"

#include "users.h"

#include <algorithm>
#include <vector>

namespace core::auth {

namespace {

constexpr int64_t kFreeAttempts = 4;
constexpr int64_t kFirstLockMs = 30'000;
constexpr int64_t kLongestLockMs = 1'800'000;

// Typing "bob" for an account with id "u7" gives "identifier:bob" and "user:u7". An unknown name
// still has its identifier subject, so its failures are counted too.
std::vector<std::string> subjectsOf(CallContext& context, const std::string& identifier) {
  std::string typed = normaliseIdentifier(identifier);
  std::vector<std::string> subjects{"identifier:" + typed};
  if (typed.empty()) return subjects;
  for (const Json& user : findUsersByIdentifier(context, typed, /*include_default_admin=*/true))
    subjects.push_back("user:" + user["id"].get<std::string>());
  return subjects;
}

LockoutState stateOf(CallContext& context, const std::vector<std::string>& subjects) {
  LockoutState state;
  int64_t now = context.nowMillis();
  for (const auto& subject : subjects) {
    Json rows = context.db().query("SELECT locked_until FROM _login_lockouts WHERE subject = ?", Json::array({subject}));
    // A null locked_until belongs to a subject with failures but no lock yet.
    if (rows.empty() || !rows[0]["locked_until"].is_number()) continue;
    int64_t remaining = rows[0]["locked_until"].get<int64_t>() - now;
    if (remaining > 0) {
      state.locked = true;
      state.remaining_ms = std::max(state.remaining_ms, remaining);
    }
  }
  return state;
}

}  // namespace

int64_t lockoutLengthMs(int64_t failed_attempts) {
  if (failed_attempts <= kFreeAttempts) return 0;
  int64_t doublings = failed_attempts - kFreeAttempts - 1;
  // Five failures give 30 s and ten give 960 s; an eleventh would give 1,920 s and is capped at
  // 1,800 s. Returning here also keeps the shift small for huge counts.
  if (doublings >= 6) return kLongestLockMs;
  return std::min(kFirstLockMs << doublings, kLongestLockMs);
}

LockoutState checkLoginLockout(CallContext& context, const std::string& identifier) {
  return stateOf(context, subjectsOf(context, identifier));
}

AttemptRecord recordLoginFailure(CallContext& context, const std::string& identifier) {
  std::vector<std::string> subjects = subjectsOf(context, identifier);
  AttemptRecord record;
  record.state = stateOf(context, subjects);
  // Attempts made during a lock neither raise the count nor extend the lock.
  if (record.state.locked) return record;
  int64_t now = context.nowMillis();
  auto& database = context.db();
  for (const auto& subject : subjects) {
    Json rows = database.query("SELECT failed_attempts FROM _login_lockouts WHERE subject = ?", Json::array({subject}));
    int64_t failures = (rows.empty() || !rows[0]["failed_attempts"].is_number() ? 0 : rows[0]["failed_attempts"].get<int64_t>()) + 1;
    int64_t length = lockoutLengthMs(failures);
    Json until = length > 0 ? Json(now + length) : Json(nullptr);
    database.execute(
        "INSERT INTO _login_lockouts (subject, failed_attempts, locked_until, updated_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(subject) DO UPDATE SET failed_attempts = excluded.failed_attempts, locked_until = excluded.locked_until, "
        "updated_at = excluded.updated_at",
        Json::array({subject, failures, until, now}));
  }
  record.counted = true;
  record.state = stateOf(context, subjects);
  return record;
}

void recordLoginSuccess(CallContext& context, const std::string& identifier) {
  for (const auto& subject : subjectsOf(context, identifier))
    context.db().execute("DELETE FROM _login_lockouts WHERE subject = ?", Json::array({subject}));
}

}  // namespace core::auth
