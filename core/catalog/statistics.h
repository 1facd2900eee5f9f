#pragma once
// Stock statistics: one summary row over the active store's live products and their batches,
// read by the inventory badge, the overview and the dashboard.
#include "../rpc/call_context.h"
#include "../rpc/registry.h"

namespace core::catalog {

inline constexpr int kDefaultExpiryWarningDays = 90;

// `days` is the expiring-soon window after today's UTC date.
Json getStockBatchStats(CallContext& context, int days = kDefaultExpiryWarningDays);

void registerStatisticsOperations(Registry& registry);

}  // namespace core::catalog
