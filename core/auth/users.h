#pragma once
// The till's local accounts as sign-in sees them. PINs arrive and leave as bcrypt hashes; the
// core never compares them.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::auth {

inline constexpr const char* kDefaultAdminId = "default-admin";

// Trimmed and lower-cased, as identifiers are compared and counted.
std::string normaliseIdentifier(const std::string& identifier);

// Active, live users whose e-mail (when the identifier holds "@") or username equals the
// identifier, case-insensitively. The built-in administrator is left out once the device has
// held any other user, unless `include_default_admin`.
Json findUsersByIdentifier(CallContext& context, const std::string& identifier, bool include_default_admin = false);

// Whether a user other than the built-in administrator was ever stored on this device.
bool deviceHeldAnotherUser(CallContext& context);

// Stores the built-in first-run administrator with the given PIN hash. Refused once the device
// has held another user or while it holds any live user.
void createDefaultAdmin(CallContext& context, const Json& user);

Json getUserPin(CallContext& context, const std::string& id);
void updateUserPin(CallContext& context, const std::string& id, const Json& pin);
// False (and a console line) when the hash could not be stored.
bool migrateLegacyPinToHash(CallContext& context, const std::string& id, const Json& pin);
Json getUserAutoLockDuration(CallContext& context, const std::string& id);
void updateUserAutoLockDuration(CallContext& context, const std::string& id, double minutes);
int64_t getStaffCount(CallContext& context);

bool checkIsAdmin(const std::string& role);
bool checkCanFactoryReset(const std::string& role);

}  // namespace core::auth
