#pragma once
// The read side of sales: lists with their derived columns, one sale's details, the day's rows
// the daily close adds up, and the till's shelves of recently and commonly sold products.
// Every day range is a local calendar day, compared as instants whatever form a row stores.
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::records {

struct DayRange {
  std::optional<std::string> from;  // YYYY-MM-DD, local
  std::optional<std::string> to;
};

// Sales of the active store with every derived column, newest first: at most 500 when a bound
// is given, else 100; only `userId`'s sales when given.
Json getRecentSales(CallContext& context, const std::optional<std::string>& userId, const DayRange& range);
// The sale with `customer_name` and `item_count`, any store; null when there is none.
Json getSaleById(CallContext& context, const std::string& id);
Json getSaleByTransactionNumber(CallContext& context, const std::string& number);
// {items, returnsData, stockReconciliation, services}; NOT_FOUND for an unknown sale.
Json getTransactionDetails(CallContext& context, const std::string& saleId);
Json getSaleServices(CallContext& context, const std::string& saleId);
Json getSaleItemBatches(CallContext& context, const std::string& saleItemId);
double getPendingResellerCommissionTotal(CallContext& context);
Json getRecentlySoldProductIds(CallContext& context);
Json getCommonlySoldProductIds(CallContext& context);
// {salesToday, itemsToday, returnsToday, returnItemsToday} of one local day.
Json getDailyCloseData(CallContext& context, const std::string& day);
// The same day with only the columns the close adds up.
Json getDailyCloseFigures(CallContext& context, const std::string& day);
Json getSalesTotalsByPaymentMethod(CallContext& context, const std::string& day);
int64_t getTransactionCountByDate(CallContext& context, const std::string& day);

// total − refunded − (cost of the units sold − cost of the units returned); a line's cost is
// its `cost_price`, else `med_cost_price`, else 0.
double computeSaleProfit(const Json& sale, const Json& lines, double refunded);

// Units of one product returned against a sale, dealt over its lines in line order: each line
// takes at most its own quantity. `lines` must already be in (`created_at`, `id`) order.
void dealOutReturnedUnits(Json& lines, const Json& returnedByProduct);

}  // namespace core::records
