#pragma once
// What the sync push sends beside its changes so the cloud can tell a healthy till from a
// drifting one, and the one repair it runs first. Each builder answers null when it has
// nothing to say or fails: telemetry never stops a push.
#include "../rpc/call_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace core::crash {

// A table fingerprint is built at most once per this many milliseconds per core session.
inline constexpr int64_t TABLE_FINGERPRINT_INTERVAL_MS = 900000;

// {batch_count, quantity_sum, value_sum} over the store's live batches.
Json buildStockFingerprint(CallContext& context, const std::optional<std::string>& store_id);
// {tables: [{t, r, v, p}]} for every store-scoped table but the audit log.
Json buildTableFingerprint(CallContext& context, const std::optional<std::string>& store_id);
// {queue_depth, oldest_queued_seconds, delivered_ages, stuck}.
Json buildQueueStateReport(CallContext& context, const std::optional<std::string>& store_id, const Json& delivered_ages);

// A queue row's last error as one of a few stable reasons the cloud can count.
std::string canonicaliseReason(const std::string& reason);

// Gives a store-less product queued for its first push the one store its batches and
// movements name, when the device holds several stores; answers how many it repaired.
int64_t attributeStorelessProductsFromEvidence(CallContext& context);

}  // namespace core::crash
