#pragma once
// The session's signed-in user as the sales flows need it: who records a change, and which
// rights they hold. Kept apart so a return, a held sale and a redemption check rights alike.
#include "../rpc/call_context.h"

#include <string>

namespace core::sales {

struct SignedInUser {
  std::string id;
  Json user;   // {id, role}
  Json group;  // the user's permission group, or null

  bool holds(const char* key) const;
};

// The live user the session names; refuses (NOT_SIGNED_IN) with `sentence` when there is none.
SignedInUser requireSignedInUser(CallContext& context, const std::string& sentence);
// Refuses (PERMISSION_DENIED) with `sentence` unless the user holds `key`.
void requirePermission(const SignedInUser& user, const char* key, const std::string& sentence);

}  // namespace core::sales
