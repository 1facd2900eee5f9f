#pragma once
// The migration pass: a fixed sequence of idempotent steps that brings any older database
// up to the current columns, repairs data left by earlier builds and creates the read-path
// indexes. It runs after the schema on every open, in every home.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::db {

struct MigrationOptions {
  // The device's record that old transactions were cleared once. nullopt: the shell could
  // not tell (no local storage), which counts as already cleared.
  std::optional<bool> legacy_cleared_flag;
  // True when the schema was just created in an empty file.
  bool database_is_new = false;
};

// Every step catches its own failures and the pass goes on; logs go to the call's answer.
void runSchemaMigrations(CallContext& context, const MigrationOptions& options);

// Findings about leftovers of older builds: {clean, findings, retirable}.
Json diagnoseLegacySchema(CallContext& context);

// The marker, kept inside the database, that its old transactions were cleared (or that
// it never had any), so that losing the shell's storage can never empty it again.
inline constexpr const char* kLegacyClearedKey = "tavimor_cleared_legacy_v2";

// The marker, written by the database itself, that this device has ever held a user other
// than the built-in first-run administrator.
inline constexpr const char* kDeviceHeldUserKey = "tavimor_device_held_user";

}  // namespace core::db
