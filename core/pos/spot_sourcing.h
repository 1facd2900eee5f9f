#pragma once
// What sourcing a till item from outside earns: the estimate the spot-sourcing dialog shows
// while the cashier types. Pure arithmetic; nothing here reads storage or keeps state.

namespace core::pos {

struct SpotSourcingEstimate {
  double profit = 0;
  double margin = 0;  // percent of the selling price
};

// `requested` units sold at `sellingPrice`, the spot ones bought outside at `cost`. With a
// split, `shelfQuantity` of them come off the shelf: the cart keeps those on the shelf line at
// `shelfPrice`, bought at `startingCost` (the cost the line or product carried before this
// sourcing), and only the rest are sold at `sellingPrice`.
SpotSourcingEstimate estimateSpotSourcingProfit(double shelfPrice, double startingCost, double sellingPrice, double cost,
                                                double requested, double shelfQuantity, bool split);

}  // namespace core::pos
