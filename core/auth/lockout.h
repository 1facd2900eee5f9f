#pragma once
// Lock-out after wrong PINs, kept in the database per typed identifier and per account it
// names, so that username, e-mail and case variants share one count and clearing the browser's
// storage or reloading changes nothing.
#include "../rpc/call_context.h"

#include <cstdint>
#include <string>

namespace core::auth {

struct LockoutState {
  bool locked = false;
  int64_t remaining_ms = 0;
  Json toJson() const { return Json{{"locked", locked}, {"remainingMs", remaining_ms}}; }
};

// The lock length after `failed_attempts` failures: none for 1 to 4, then 30 s doubling up to 30 minutes.
int64_t lockoutLengthMs(int64_t failed_attempts);

// Locked while the identifier or any account it names is; the longest remaining time.
LockoutState checkLoginLockout(CallContext& context, const std::string& identifier);

struct AttemptRecord {
  bool counted = false;  // false: already locked, nothing counted (and no PIN may be compared)
  LockoutState state;    // after counting
};
// Counts one failure against the identifier and every account it names, unless locked.
AttemptRecord recordLoginFailure(CallContext& context, const std::string& identifier);

// Clears the identifier's count and those of the accounts it names.
void recordLoginSuccess(CallContext& context, const std::string& identifier);

}  // namespace core::auth
