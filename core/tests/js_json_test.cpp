#include "util/js_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(JsNumber, PrintsAsJavaScriptDoes) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {2.0, "2"},          {-3.0, "-3"},          {0.0, "0"},           {-0.0, "0"},
      {2.5, "2.5"},        {0.1 + 0.2, "0.30000000000000004"},          {1e21, "1e+21"},
      {1e20, "100000000000000000000"},            {123456789012345680000.0, "123456789012345680000"},
      {1e-7, "1e-7"},      {1.5e-7, "1.5e-7"},    {0.000001, "0.000001"}, {1.25e-6, "0.00000125"},
      {1.005, "1.005"},    {-1234.5678, "-1234.5678"},                  {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::jsNumber(c.value), c.expected) << c.expected;
  EXPECT_EQ(core::jsNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(core::jsNumber(std::nan("")), "null");
}

TEST(JsJson, KeepsKeyOrderAndPrintsNumbersTheJavaScriptWay) {
  core::Json value = core::Json::parse(R"({"b":2.0,"a":[1,2.50,"x\n"],"c":null,"d":true})");
  EXPECT_EQ(core::toJsJson(value), R"({"b":2,"a":[1,2.5,"x\n"],"c":null,"d":true})");
}

TEST(JsJson, InvalidUtf8IsReplacedNotThrown) {
  core::Json value = std::string("a\xff");
  EXPECT_NO_THROW(core::toJsJson(value));
}

}  // namespace
