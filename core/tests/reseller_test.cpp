// Reseller commission: the markup rule as the page calls it, and redemption with its refusals.
#include "checkout_fixture.h"

#include <string>

namespace {

using checkouttest::CheckoutTest;
using core::Json;

// Checks the commission arithmetic through a pure call that takes its figures as arguments, then
// redemption against sales made through the checkout. The fixture seeds the rate and a product;
// its sell signs a cashier in, makes the sale and leaves admin-1 signed in, and redeem passes a
// request on and hands back the raw answer, result or error. The later tests lean on that session:
// whoever is signed in at the redeem call decides both the permission and the name recorded.
// Refusals are judged by comparing whole sales rows before and after.
TEST(ResellerAmounts, TheTillsMarkupRule) {
  struct Case {
    const char* name;
    Json lines;
    Json isResellerSale;
    Json markupType;
    double percentage;
    double markup, commission;
  };
  // In the first case (1100 − 1000) × 3 = 300 and (480 − 500) × 1 = −20 give 280, so a line under
  // list lowers the sum. It is the sum that stops at 0, as the second case shows with −20.
  const Case cases[] = {
      {"100 over list × 3 and 20 under × 1 at 10 %",
       Json::parse(R"([{"unitPrice":1100,"listPrice":1000,"quantity":3},{"unitPrice":480,"listPrice":500,"quantity":1}])"),
       true, "reseller", 10, 280, 28},
      {"every line below list", Json::parse(R"([{"unitPrice":90,"listPrice":100,"quantity":2}])"), true, "reseller", 10, 0, 0},
      {"a store markup earns no commission", Json::parse(R"([{"unitPrice":600,"listPrice":100,"quantity":1}])"), true,
       "store", 10, 500, 0},
      {"not a reseller sale", Json::parse(R"([{"unitPrice":600,"listPrice":100,"quantity":1}])"), false, nullptr, 10, 0, 0},
      {"a line without a list price adds nothing", Json::parse(R"([{"unitPrice":600,"quantity":1}])"), true, "reseller", 10,
       0, 0},
      {"no markup type counts as a reseller agent", Json::parse(R"([{"unitPrice":110,"listPrice":100,"quantity":1}])"),
       true, nullptr, 12.5, 10, 1.25},
  };
  for (const Case& c : cases) {
    Json answer = core::Core::callPure("computeResellerAmounts",
                                       Json::array({c.lines, c.isResellerSale, c.markupType, c.percentage}));
    ASSERT_TRUE(answer.contains("result")) << c.name << ": " << answer.dump();
    EXPECT_EQ(answer["result"]["resellerMarkup"], c.markup) << c.name;
    EXPECT_EQ(answer["result"]["resellerCommissionAmount"], c.commission) << c.name;
  }
  // Here the lines hold a bare number and the last two arguments are absent; the answer is an
  // error code, not an exception.
  EXPECT_EQ(core::Core::callPure("computeResellerAmounts", Json::array({Json::array({1}), true}))["code"],
            "INVALID_ARGUMENT");
}

class Redemption : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    setting("reseller_commission_percentage", 10);
    product("p1", 1000, 20);
  }
  // Sells 2 units at 2000 over a list price of 1000, so a reseller sale carries a markup of 2000
  // and, at 10 %, a commission of 200. An empty markupType gives an ordinary sale of 1 unit at
  // list price instead.
  std::string sell(const std::string& markupType, const std::string& cashier = "admin-1") {
    ok("setCurrentUser", Json::array({cashier}));
    Json req = request(Json::array({line("p1", 2, 2000, 1000)}), 4000, "card", "");
    if (!markupType.empty()) {
      req["isResellerSale"] = true;
      req["markupType"] = markupType;
    } else {
      req["cart"] = Json::array({line("p1", 1, 1000)});
      req["total"] = 1000;
    }
    if (cashier != "admin-1") exec("UPDATE users SET role = 'manager' WHERE id = ?", Json::array({cashier}));
    std::string id = pay(req)["saleId"].get<std::string>();
    // Marked-up prices need a right the sales staff role lacks; the role only lends it for the sale.
    if (cashier != "admin-1") exec("UPDATE users SET role = 'sales_staff' WHERE id = ?", Json::array({cashier}));
    ok("setCurrentUser", Json::array({"admin-1"}));
    return id;
  }
  Json redeem(const Json& request) { return call("redeemResellerCommission", Json::array({request})); }
};

TEST_F(Redemption, CommissionPaidOutOrMarkupKeptByTheStore) {
  std::string sale = sell("reseller");
  clock_.advance(60'000);
  // No claimType is sent, yet "commission" is recorded below, so that is the default.
  Json answer = redeem({{"saleId", sale}, {"userId", "someone-else"}});
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  Json written = answer["result"];
  EXPECT_EQ(written["reseller_commission_redeemed"], 1);
  EXPECT_EQ(written["reseller_commission_redeemed_amount"], 200);
  EXPECT_EQ(written["reseller_commission_claim_type"], "commission");
  EXPECT_EQ(written["reseller_commission_redeemed_by"], "admin-1") << "the session's user, never the page's";
  Json stored = row("sales", sale);
  for (const auto& [key, value] : written.items()) EXPECT_EQ(stored[key], value) << key;
  Json audit = rows("SELECT action FROM audit_logs WHERE record_id = ? ORDER BY rowid", Json::array({sale}));
  EXPECT_EQ(audit.back()["action"], "RESELLER_COMMISSION_REDEEMED");

  Json before = rows("SELECT * FROM sales WHERE id = ?", Json::array({sale}));
  // A different claimType does not reopen a redeemed sale: the row must match the copy taken
  // before in every column.
  Json again = redeem({{"saleId", sale}, {"claimType", "store_claim"}});
  EXPECT_EQ(again["error"], "This commission has already been redeemed");
  EXPECT_EQ(rows("SELECT * FROM sales WHERE id = ?", Json::array({sale})), before);

  std::string claimed = sell("reseller");
  Json claim = redeem({{"saleId", claimed}, {"claimType", "store_claim"}})["result"];
  // The sale earned a commission of 200, but the store keeps the markup, so the amount paid out is
  // 0.
  EXPECT_EQ(claim["reseller_commission_redeemed_amount"], 0);
  EXPECT_EQ(claim["reseller_commission_claim_type"], "store_claim");

  // A store markup sale is claimed when it is made.
  EXPECT_EQ(redeem({{"saleId", sell("store")}})["error"], "This commission has already been redeemed");
}

TEST_F(Redemption, Refusals) {
  std::string byStaff = sell("reseller", "staff-1");
  std::string byAdmin = sell("reseller");
  std::string normal = sell("");
  // An empty user means nobody is signed in; an empty sentence means that the code alone is
  // checked.
  struct Case {
    const char* name;
    Json request;
    std::string user;
    std::string code;
    std::string sentence;
  };
  const Case cases[] = {
      {"an unknown sale", {{"saleId", "nope"}}, "admin-1", "NOT_FOUND", "Sale not found"},
      {"not a reseller sale", {{"saleId", normal}}, "admin-1", "NO_RESELLER_COMMISSION",
       "This sale has no reseller commission to redeem"},
      {"another claim type", {{"saleId", byAdmin}, {"claimType", "bonus"}}, "admin-1", "INVALID_ARGUMENT", ""},
      {"someone else's sale without administrator rights", {{"saleId", byAdmin}}, "staff-1", "PERMISSION_DENIED", ""},
      {"nobody signed in", {{"saleId", byAdmin}}, "", "NOT_SIGNED_IN", ""},
  };
  // Taken after the three sales and compared once after the whole loop, so a write by one refusal
  // shows up, though not which case made it.
  Json before = rows("SELECT * FROM sales ORDER BY rowid");
  for (const Case& c : cases) {
    ok("setCurrentUser", Json::array({c.user.empty() ? Json() : Json(c.user)}));
    Json answer = redeem(c.request);
    EXPECT_EQ(answer["code"], c.code) << c.name << ": " << answer.dump();
    if (!c.sentence.empty()) {
      EXPECT_EQ(answer["error"], c.sentence) << c.name;
    }
  }
  EXPECT_EQ(rows("SELECT * FROM sales ORDER BY rowid"), before);
  // byStaff goes last because this redemption succeeds and would alter the rows compared above.
  ok("setCurrentUser", Json::array({"staff-1"}));
  EXPECT_EQ(redeem({{"saleId", byStaff}})["result"]["reseller_commission_redeemed_by"], "staff-1")
      << "the sale's own cashier may redeem";
}

}  // namespace
