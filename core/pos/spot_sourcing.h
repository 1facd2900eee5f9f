#pragma once
// What sourcing a till item from outside earns: the estimate the spot-sourcing dialog shows
// while the cashier types. Pure arithmetic; nothing here reads storage or keeps state.

namespace core::pos {

struct SpotSourcingEstimate {
  double profit = 0;
  double margin = 0;  // percent of the selling price
};

// `requested` units sold at `sellingPrice`, the spot ones bought outside at `cost`. With a
// split, `shelfQuantity` of them come off the shelf at `startingCost` (the cost the line or
// product carried before this sourcing) and the rest are sourced outside.
SpotSourcingEstimate estimateSpotSourcingProfit(double startingCost, double sellingPrice, double cost, double requested,
                                                double shelfQuantity, bool split);

}  // namespace core::pos
