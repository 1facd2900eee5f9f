// Held sales: what a hold stores, what a recall rebuilds against the current catalogue and the
// services, and who may hold, recall or discard. Also the services read the recall relies on.
#include "checkout_fixture.h"

#include <string>

namespace {

using checkouttest::CheckoutTest;
using core::Json;

// Gives each test a small shop with VAT at 7.5 %: two products, one active service and two
// customers. Tests build cart lines with cartLine and serviceCartLine, or by hand where a line
// must differ from today's catalogue, wrap them with holdRequest, then go through hold and recall.
// The totals written out in the tests follow from the prices and the rate set here, so changing
// one means reworking the other.
class Held : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    setting("vat_percentage", 7.5);
    product("p1", 100, 10);
    product("p2", 450, 10);
    service("s1", 5000, 1, "Consultation");
    customer("c1");
    // Written straight to the table so that last_name is NULL: the customer name test expects the
    // held sale to read just "Ada".
    exec("INSERT INTO customers (id, first_name, last_name, store_id) VALUES ('ada', 'Ada', NULL, ?)",
         Json::array({checkouttest::kStore}));
  }
  void service(const std::string& id, double price, int active, const std::string& name,
               const Json& store = checkouttest::kStore, const Json& category = nullptr, const Json& code = nullptr) {
    // A null store is written as store_id NULL, which is how a service shared by the stores looks.
    // _deleted is left to the table, so a test that needs another value updates the row
    // afterwards.
    exec("INSERT INTO services (id, store_id, name, code, category, price, is_active) VALUES (?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, store, name, code, category, price, active}));
  }
  // A cart line as the till builds it from the point-of-sale list.
  Json cartLine(const std::string& productId, double quantity) {
    for (const Json& product : ok("getProductsWithStock", Json::array()))
      if (product["id"] == productId) {
        Json line = core::Core::callPure("buildNewCartItem", Json::array({product, nullptr}))["result"];
        // The builder is not told the quantity, so quantity and subtotal are overwritten together:
        // p1 at 100 taken twice gives 2 and 200. Setting only one of them would hold a line that
        // contradicts itself.
        line["quantity"] = quantity;
        line["subtotal"] = line["unit_price"].get<double>() * quantity;
        return line;
      }
    // ADD_FAILURE marks the test failed without ending it, so a null line still has to be
    // returned.
    ADD_FAILURE() << "no product " << productId;
    return Json();
  }
  Json serviceCartLine(const std::string& serviceId, double quantity) {
    // With activeOnly left out the list holds active services only, so an inactive id ends in the
    // failure below. The builder takes the quantity itself, so nothing needs correcting afterwards
    // as in cartLine.
    for (const Json& s : ok("getServices", Json::array({Json{{"storeId", checkouttest::kStore}}})))
      if (s["id"] == serviceId) return core::Core::callPure("buildNewServiceCartItem", Json::array({s, quantity}))["result"];
    ADD_FAILURE() << "no service " << serviceId;
    return Json();
  }
  static Json holdRequest(const Json& cart) {
    // The plainest request: no discount, no reward, no reseller terms and a null customer, which
    // means a walk-in. Tests overwrite only the fields they are about.
    return Json{{"cart", cart},         {"discount", 0},        {"discountType", "fixed"}, {"redeemedOption", nullptr},
                {"isResellerSale", false}, {"markupType", nullptr}, {"customerId", nullptr}};
  }
  // Keeps only the id. A test that checks rewardDropped has to call holdTransaction itself.
  std::string hold(const Json& req) { return ok("holdTransaction", Json::array({req}))["id"].get<std::string>(); }
  // A recall that succeeds deletes the held row, so an id can be recalled once, and whatever a
  // test needs from the row must be read before.
  Json recall(const std::string& id) { return ok("recallHeldTransaction", Json::array({id})); }
  // Key order aside.
  static nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }
};

TEST_F(Held, HoldThenRecallGivesBackTheSameCart) {
  Json cart = Json::array({cartLine("p1", 2), serviceCartLine("s1", 1), cartLine("p2", 1)});
  Json req = holdRequest(cart);
  req["discount"] = 10;
  req["discountType"] = "percentage";
  req["customerId"] = "c1";
  Json answer = ok("holdTransaction", Json::array({req}));
  EXPECT_EQ(answer["rewardDropped"], false);
  std::string id = answer["id"].get<std::string>();
  Json stored = row("held_transactions", id);
  EXPECT_EQ(stored["customer_name"], "Cust c1 Customer");
  // The lines are 200, 5000 and 450. VAT on 5085 is 381.375, and the sum of 5466.375 is stored
  // rounded to 5466.38.
  EXPECT_EQ(stored["total_amount"], 5466.38) << "5650 less 10 %, plus 7.5 % VAT on 5085";
  EXPECT_EQ(stored["discount"], 10);
  EXPECT_EQ(stored["discount_type"], "percentage");
  EXPECT_EQ(stored["is_reseller_sale"], 0);
  EXPECT_EQ(stored["markup_type"], nullptr);
  EXPECT_EQ(stored["store_id"], checkouttest::kStore);
  // items_json is text and is parsed first. core::Json keeps keys in the order they were added and
  // compares them that way; plain puts both sides in maps sorted by key. The order of the lines
  // themselves still counts.
  EXPECT_EQ(plain(Json::parse(stored["items_json"].get<std::string>())), plain(cart));
  EXPECT_EQ(ok("getHeldTransactionCount", Json::array()), 1);

  Json recalled = recall(id);
  EXPECT_EQ(plain(recalled["lines"]), plain(cart));
  EXPECT_EQ(recalled["discount"], 10);
  EXPECT_EQ(recalled["discountType"], "percentage");
  EXPECT_EQ(recalled["reseller"], nullptr);
  EXPECT_EQ(recalled["customerId"], "c1");
  EXPECT_EQ(recalled["droppedCount"], 0);
  EXPECT_EQ(recalled["productPricesChanged"], false);
  EXPECT_EQ(recalled["servicePricesChanged"], false);
  EXPECT_EQ(recalled["inactiveServices"], false);
  // row answers null when there is no such row. The recall removes the held sale and queues a
  // DELETE as its last change, so the removal can be pushed like any other change.
  EXPECT_EQ(row("held_transactions", id), Json());
  EXPECT_EQ(queueFor(id).back()["operation"], "DELETE");
  EXPECT_EQ(ok("getHeldTransactionCount", Json::array()), 0);

  // A reseller sale comes back with its flags.
  Json resellerReq = holdRequest(Json::array({cartLine("p1", 1)}));
  resellerReq["isResellerSale"] = true;
  resellerReq["markupType"] = "store";
  EXPECT_EQ(recall(hold(resellerReq))["reseller"], Json({{"isResellerSale", true}, {"markupType", "store"}}));
}

TEST_F(Held, ARecalledAndChargedSaleReachesTheCloudWithTheHeldRowsWholeHistory) {
  Json cart = Json::array({cartLine("p1", 2)});
  std::string id = hold(holdRequest(cart));
  // Read before the recall, which deletes the row. Two p1 make 200, and with VAT 215; the price
  // does not change in between, so the same amount pays for the recalled lines.
  double total = row("held_transactions", id)["total_amount"].get<double>();
  Json recalled = recall(id);
  pay(request(recalled["lines"], total));

  // One push: every queued change of the held row, in order, and the INSERT carries the row.
  Json prepared = ok("preparePush", Json::array({true, {{"id", "run-1"}, {"storeId", checkouttest::kStore}}, nullptr}));
  std::vector<Json> shapedBatches;
  std::vector<std::string> operations;
  for (const Json& batch : prepared["batches"]) {
    Json shaped = ok("shapePushBatch", Json::array({batch}));
    for (const Json& change : shaped["changes"]) {
      // The charged sale queues rows of its own, and the batches carry those too. Only the held
      // row's changes are collected, in the order the push would send them.
      if (change["table_name"] != "held_transactions") continue;
      EXPECT_EQ(change["record_id"], id);
      operations.push_back(change["operation"]);
      if (change["operation"] == "INSERT") {
        EXPECT_TRUE(change["payload"]["items_json"].is_string()) << change.dump();
        EXPECT_EQ(change["payload"]["total_amount"], total);
      }
    }
    // Kept for the answers below, which are built from the shaped changes. The move has to wait
    // until the loop over those changes is done.
    shapedBatches.push_back(std::move(shaped));
  }
  // Both changes must go out, in this order. Were the DELETE sent first, the INSERT after it would
  // bring back a sale that is already charged.
  EXPECT_EQ(operations, (std::vector<std::string>{"INSERT", "DELETE"}));

  // The cloud's answer lists each record it took; both of the held row's queue rows settle.
  for (const Json& shaped : shapedBatches) {
    // The answer maps table to record to version. The held row's INSERT and DELETE share one table
    // and one id, so within a batch they fall on a single entry, and that entry has to settle both
    // queue rows.
    Json versions = Json::object();
    for (const Json& change : shaped["changes"])
      versions[change["table_name"].get<std::string>()][change["record_id"].get<std::string>()] = 1;
    ok("applyPushAnswer", Json::array({shaped, {{"success", true}, {"failed", Json::array()}, {"versions", versions}}}));
  }
  EXPECT_TRUE(queueFor(id).empty());
  EXPECT_TRUE(rows("SELECT 1 FROM _sync_queue").empty());
}

TEST_F(Held, CustomerNamesAndTheDroppedReward) {
  struct Case {
    const char* name;
    Json customerId;
    std::string stored;
  };
  // A missing last name must leave no trailing space, and a null customer gets a fixed label, so
  // the stored name can be shown without looking the customer up.
  for (const Case& c : {Case{"no last name", "ada", "Ada"}, Case{"walk-in", nullptr, "Walk-in Customer"}}) {
    Json req = holdRequest(Json::array({cartLine("p1", 1)}));
    req["customerId"] = c.customerId;
    EXPECT_EQ(row("held_transactions", hold(req))["customer_name"], c.stored) << c.name;
  }
  Json req = holdRequest(Json::array({cartLine("p2", 2)}));
  req["customerId"] = "c1";
  req["redeemedOption"] = {{"id", "r1"}, {"label", "500 off"}, {"pointsCost", 500}, {"discountValue", 500}};
  req["discount"] = 500;
  Json answer = ok("holdTransaction", Json::array({req}));
  EXPECT_EQ(answer["rewardDropped"], true);
  Json stored = row("held_transactions", answer["id"].get<std::string>());
  // The reward is not held, and its 500 discount goes with it: two p2 make 900, and 900 plus 7.5 %
  // is 967.5. Had the discount stayed, the total would be 430.
  EXPECT_EQ(stored["discount"], 0);
  EXPECT_EQ(stored["discount_type"], "fixed");
  EXPECT_EQ(stored["total_amount"], 967.5);

  // Only a null id means a walk-in. An id that matches no customer is refused, and so is an empty
  // cart.
  req["customerId"] = "ghost";
  EXPECT_EQ(call("holdTransaction", Json::array({req}))["code"], "CUSTOMER_NOT_FOUND");
  EXPECT_EQ(call("holdTransaction", Json::array({holdRequest(Json::array())}))["code"], "INVALID_ARGUMENT");
}

TEST_F(Held, RecallRepricesDropsAndTellsWhy) {
  // p3 lists at 120 today. Held lines with a list price of 100 play the part of sales held before
  // a price rise.
  product("p3", 120, 5);
  // A null list price leaves the original_unit_price key out altogether, which is the case the
  // recall has to handle. The name "Held ..." differs from the catalogue's, so a test can tell
  // which of the two came back.
  auto heldLine = [](const std::string& id, double unit, const Json& list) {
    Json line{{"id", id}, {"name", "Held " + id}, {"unit_price", unit}, {"quantity", 2}, {"subtotal", unit * 2}};
    if (!list.is_null()) line["original_unit_price"] = list;
    return line;
  };
  // A spot line has an id of its own, the product's id plus a suffix, so it can sit beside a shelf
  // line of the same product. The catalogue lookup therefore has to go by product_id.
  auto spot = [&](const std::string& product, double unit, const Json& list) {
    Json line = heldLine(product + ":spot_sourced", unit, list);
    line["product_id"] = product;
    line["is_spot_sourced"] = true;
    line["sourcing_cost"] = 70;
    return line;
  };
  auto serviceHeld = [&](const std::string& id, double unit) {
    Json line = heldLine(id, unit, unit);
    line["item_type"] = "service";
    return line;
  };
  struct Case {
    const char* name;
    Json line;
    bool reseller;
    Json expectedPrice;  // null: dropped
    Json expectedList;
    const char* notice;  // the flag the answer raises, or none
  };
  // Listed at 300 while the held quote is 250, so its case shows that an inactive service raises
  // inactiveServices alone and not servicePricesChanged as well.
  service("s-off", 300, 0, "Old treatment");
  // The reseller line was held at 150 over a list of 100, a markup of 50, so today's 120 gives
  // 170. The spot line at 130 over 120 keeps its 10 and stays at 130. Without a list price there
  // is no markup to work out, so the larger of 90 and 120 wins. Services keep the held price: 4000
  // stands although the catalogue asks 5000.
  const Case cases[] = {
      {"a deleted product is dropped", heldLine("gone", 100, 100), false, nullptr, nullptr, nullptr},
      {"a reseller line keeps its markup over the new list", heldLine("p3", 150, 100), true, 170, 120,
       "productPricesChanged"},
      {"a normal line takes the new price", heldLine("p3", 100, 100), false, 120, 120, "productPricesChanged"},
      {"an unchanged price raises nothing", heldLine("p3", 120, 120), false, 120, 120, nullptr},
      {"a spot line keeps its markup", spot("p3", 130, 120), false, 130, 120, nullptr},
      {"a spot line without a list price keeps the larger price", spot("p3", 90, nullptr), false, 120, 120,
       "productPricesChanged"},
      {"a service keeps its agreed price", serviceHeld("s1", 4000), false, 4000, 4000, "servicePricesChanged"},
      {"an inactive service keeps its quote", serviceHeld("s-off", 250), false, 250, 250, "inactiveServices"},
  };
  for (const Case& c : cases) {
    Json held = c.line;
    Json req = holdRequest(Json::array({held}));
    req["isResellerSale"] = c.reseller;
    req["markupType"] = c.reseller ? Json("reseller") : Json();
    std::string id = hold(req);
    Json recalled = recall(id);
    // Checks all three flags in every case, so a recall that raises the right one and another
    // besides still fails. A null notice expects all of them false.
    for (const char* flag : {"productPricesChanged", "servicePricesChanged", "inactiveServices"})
      EXPECT_EQ(recalled[flag], c.notice && std::string(c.notice) == flag) << c.name << " " << flag;
    // A dropped line is counted and leaves no trace in lines, so there is nothing further to
    // compare.
    if (c.expectedPrice.is_null()) {
      EXPECT_EQ(recalled["droppedCount"], 1) << c.name;
      EXPECT_TRUE(recalled["lines"].empty()) << c.name;
      continue;
    }
    ASSERT_EQ(recalled["lines"].size(), 1u) << c.name;
    const Json& line = recalled["lines"][0];
    EXPECT_EQ(line["id"], held["id"]) << c.name;
    EXPECT_EQ(line["unit_price"], c.expectedPrice) << c.name;
    EXPECT_EQ(line["original_unit_price"], c.expectedList) << c.name;
    EXPECT_EQ(line["quantity"], 2) << c.name;
    // The subtotal has to be worked out again from the new price: the reseller line was held at
    // 300 and comes back as 170 times 2, which is 340.
    EXPECT_EQ(line["subtotal"], c.expectedPrice.get<double>() * 2) << c.name;
  }

  // A split spot-sourced line comes back as its shelf part and its spot part, apart.
  Json shelf = heldLine("p3", 120, 120);
  Json spotPart = spot("p3", 130, 120);
  spotPart.erase("sourcing_cost");
  // Shelf and spot part belong to the same product, yet must come back as two lines in the held
  // order. Merging them by product would lose which units were sourced outside.
  Json recalled = recall(hold(holdRequest(Json::array({shelf, spotPart, serviceHeld("s1", 5000)}))));
  ASSERT_EQ(recalled["lines"].size(), 3u);
  EXPECT_EQ(recalled["lines"][0]["id"], "p3");
  EXPECT_EQ(recalled["lines"][0].contains("is_spot_sourced"), false);
  const Json& part = recalled["lines"][1];
  EXPECT_EQ(part["id"], "p3:spot_sourced");
  EXPECT_EQ(part["product_id"], "p3");
  EXPECT_EQ(part["is_spot_sourced"], true);
  EXPECT_EQ(part["sourcing_cost"], 40) << "the product's cost when the held line had none";
  // The held line names neither a payment source nor a partner, so the recall fills in these
  // defaults.
  EXPECT_EQ(part["sourcing_payment_source"], "cash_drawer");
  EXPECT_EQ(part["sourcing_partner"], "");
  EXPECT_EQ(recalled["lines"][2]["name"], "Consultation") << "the catalogue's name for an active service";
  EXPECT_EQ(recalled["lines"][2]["stock"], nullptr);
}

TEST_F(Held, AnUnreadableRowFailsTheRecallAndStays) {
  // Three ways to be unreadable: text that is not JSON, JSON that is not an array, and an array
  // whose entries are not objects. The rows are inserted directly because holdTransaction writes
  // the cart it was given.
  for (const char* items : {"not json", "{\"a\":1}", "[1, 2]"}) {
    exec("INSERT INTO held_transactions (id, items_json, total_amount, store_id) VALUES ('bad', ?, 0, ?)",
         Json::array({items, checkouttest::kStore}));
    Json answer = call("recallHeldTransaction", Json::array({"bad"}));
    EXPECT_EQ(answer["code"], "HELD_SALE_UNREADABLE") << items;
    EXPECT_NE(row("held_transactions", "bad"), Json()) << items;
    // Discarding must work without reading the items, or such a row could never be removed. It
    // also frees the id "bad" for the next round's INSERT.
    ok("discardHeldTransaction", Json::array({"bad"}));
    EXPECT_EQ(row("held_transactions", "bad"), Json());
  }
  EXPECT_EQ(call("recallHeldTransaction", Json::array({"bad"}))["code"], "NOT_FOUND");
}

TEST_F(Held, WhoMayHoldRecallAndDiscard) {
  std::string id = hold(holdRequest(Json::array({cartLine("p1", 1)})));
  Json before = rows("SELECT * FROM held_transactions");
  // Covers a signed-in user who lacks the permission and nobody signed in at all. The two must get
  // different codes, and neither may change the row, which the comparison with the earlier
  // snapshot proves.
  for (const Json& user : {Json("auditor-1"), Json()}) {
    ok("setCurrentUser", Json::array({user}));
    for (const auto& [op, args] : {std::pair<const char*, Json>{"holdTransaction", Json::array({holdRequest(Json::array({cartLine("p1", 1)}))})},
                                   {"recallHeldTransaction", Json::array({id})},
                                   {"discardHeldTransaction", Json::array({id})}}) {
      Json answer = call(op, args);
      EXPECT_EQ(answer["code"], user.is_null() ? "NOT_SIGNED_IN" : "PERMISSION_DENIED") << op;
    }
  }
  EXPECT_EQ(rows("SELECT * FROM held_transactions"), before);
  ok("setCurrentUser", Json::array({"staff-1"}));
  ok("discardHeldTransaction", Json::array({id}));
  EXPECT_EQ(row("held_transactions", id), Json());
  // Rows are read in the order they were written, so the last one belongs to the discard.
  Json audit = rows("SELECT action FROM audit_logs WHERE record_id = ? ORDER BY rowid", Json::array({id}));
  EXPECT_EQ(audit.back()["action"], "HARD_DELETE");
}

TEST_F(Held, TheListIsTheStoresNewestFirst) {
  // Only "old" and "new" should be listed. The other store's row and the deleted one carry the
  // latest dates, so either would come first if it slipped through. The two expected rows write
  // their dates in different forms, one with T and Z and one with a space.
  exec("INSERT INTO held_transactions (id, items_json, total_amount, created_at, store_id) VALUES "
       "('old', '[]', 1, '2026-01-01T10:00:00.000Z', ?), ('new', '[]', 2, '2026-03-01 10:00:00', ?), "
       "('other', '[]', 3, '2026-05-01T10:00:00.000Z', 'store-2')",
       Json::array({checkouttest::kStore, checkouttest::kStore}));
  exec("INSERT INTO held_transactions (id, items_json, total_amount, created_at, store_id, _deleted) VALUES "
       "('deleted', '[]', 4, '2026-06-01T10:00:00.000Z', ?, 1)",
       Json::array({checkouttest::kStore}));
  Json list = ok("getHeldTransactions", Json::array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "new");
  EXPECT_EQ(list[1]["id"], "old");
  EXPECT_EQ(ok("getHeldTransactionCount", Json::array()), 2);
  // With no active store the count spans the stores: old, new and other make 3, while the deleted
  // row still stays out.
  ok("setActiveStoreId", Json::array({nullptr}));
  EXPECT_EQ(ok("getHeldTransactionCount", Json::array()), 3);
}

TEST_F(Held, ServicesOfTheStoreAndSharedOnesByName) {
  service("shared", 100, 1, "Blood pressure check", nullptr, "Clinic", "SRV-BP");
  service("spa", 200, 1, "Deep tissue massage", checkouttest::kStore, "Spa", "SRV-SPA-01");
  service("off", 300, 0, "Hair styling", checkouttest::kStore, "Salon", nullptr);
  service("elsewhere", 400, 1, "Nail art", "store-2", "Salon", nullptr);
  service("deleted", 500, 1, "Ear piercing", checkouttest::kStore, "Clinic", nullptr);
  exec("UPDATE services SET _deleted = 1 WHERE id = 'deleted'");
  // A NULL in _deleted must count as not deleted; a plain comparison with 0 would lose the row,
  // since NULL equals nothing in SQL.
  exec("UPDATE services SET _deleted = NULL WHERE id = 'spa'");
  auto ids = [&](const Json& options) {
    Json names = Json::array();
    for (const Json& s : ok("getServices", Json::array({options}))) names.push_back(s["id"]);
    return names;
  };
  const Json store = checkouttest::kStore;
  // The order follows the names, not the ids: Blood pressure check, Consultation, Deep tissue
  // massage, and then Hair styling once inactive ones are asked for.
  EXPECT_EQ(ids({{"storeId", store}}), Json::array({"shared", "s1", "spa"}));
  EXPECT_EQ(ids({{"storeId", store}, {"activeOnly", false}}), Json::array({"shared", "s1", "spa", "off"}));
  // Without a store only the services that belong to no store are left.
  EXPECT_EQ(ids(nullptr), Json::array({"shared"}));
  EXPECT_EQ(ids({{"storeId", store}, {"category", "Clinic"}}), Json::array({"shared"}));
  // "all" switches the category filter off. The search is trimmed, ignores case and looks in the
  // code as well as the name: "srv-spa" finds SRV-SPA-01, "MASSAGE" finds the name.
  EXPECT_EQ(ids({{"storeId", store}, {"category", "all"}, {"search", "  srv-spa "}}), Json::array({"spa"}));
  EXPECT_EQ(ids({{"storeId", store}, {"search", "MASSAGE"}}), Json::array({"spa"}));
  EXPECT_EQ(call("getServices", Json::array({Json{{"activeOnly", "yes"}}}))["code"], "INVALID_ARGUMENT");
}

}  // namespace
