#pragma once
// The rows a set-up flow writes when a device becomes a store's till: the store and its first
// administrator. Each runs inside the call's one transaction and checks everything before it
// writes, so a refusal leaves the database as it was.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::setup {

struct StoreFields {
  std::optional<std::string> id;  // the cloud's id, or (local master) a local store to reuse
  std::string name;
};

struct AdminFields {
  std::optional<std::string> id;  // the cloud user's id; a local master gets a new one
  Json first_name = nullptr;
  Json last_name = nullptr;
  std::string username;
  Json email = nullptr;  // text or null
  std::string pin;       // a bcrypt hash, never the digits
};

struct SetupRows {
  std::string store_id;
  std::string user_id;
  Json toJson() const { return Json{{"storeId", store_id}, {"userId", user_id}}; }
};

// The store and administrator that already exist in the cloud, written as synced rows with no
// queue or audit row (the cloud holds them). Refuses a missing id or name, a PIN that is not a
// bcrypt hash, and a store or user id the device already holds.
SetupRows writeNewBusinessSetup(CallContext& context, const StoreFields& store, const AdminFields& admin);

// A local administrator for a till whose cloud download brought no staff: a new shop, or the live
// local store named by `store.id`, and a new user, both unsynced and queued for push (the store
// first, so the cloud knows it before its user arrives).
SetupRows writeLocalMasterSetup(CallContext& context, const StoreFields& store, const AdminFields& admin);

}  // namespace core::setup
