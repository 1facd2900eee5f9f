#include "spot_sourcing.h"

namespace core::pos {

SpotSourcingEstimate estimateSpotSourcingProfit(double startingCost, double sellingPrice, double cost, double requested,
                                                double shelfQuantity, bool split) {
  SpotSourcingEstimate estimate;
  estimate.profit = split ? shelfQuantity * (sellingPrice - startingCost) + (requested - shelfQuantity) * (sellingPrice - cost)
                          : (sellingPrice - cost) * requested;
  // A free item has no margin to speak of, rather than a division by zero.
  estimate.margin = sellingPrice == 0 ? 0 : (sellingPrice - cost) / sellingPrice * 100;
  return estimate;
}

}  // namespace core::pos
