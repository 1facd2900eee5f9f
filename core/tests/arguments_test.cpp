// The one argument reader: what each reading accepts, and the sentence of each refusal.
#include "rpc/arguments.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using core::Arguments;
using core::ArgumentValue;
using core::Json;

// The refusal's code and sentence, or "" when the reading was accepted.
std::string refusal(const std::function<void()>& read) {
  // An accepted reading returns "", which matches none of the expected sentences, so a refusal
  // that fails to happen shows up as a mismatch.
  try {
    read();
    return "";
  } catch (const core::DomainError& error) {
    // Checked here, so the code of every refusal is covered and the cases need to list only
    // sentences.
    EXPECT_EQ(error.code(), "INVALID_ARGUMENT");
    return error.what();
  }
}

TEST(Arguments, RefusalsNameTheOperationAndWhereTheValueSits) {
  Json args = Json::parse(R"(["x", 7, {"row": {"qty": "ten"}, "lines": [1, {"id": 2}]}, null])");
  Arguments given("markSynced", args);
  struct Case {
    std::function<void()> read;
    std::string sentence;
  };
  // Sentences count from one while the code counts from zero: at(2) is "Argument 3" and items()[1]
  // is "entry 2". Index 3 holds null and index 9 lies past the end, and a required reading refuses
  // both with the same wording as a wrong type.
  const Case cases[] = {
      {[&] { given.at(0).number(); }, "Argument 1 of markSynced must be a number."},
      {[&] { given.at(1).text(); }, "Argument 2 of markSynced must be text."},
      {[&] { given.at(2).field("row").field("qty").optionalNumber(); },
       "Argument 3, field \"row\", field \"qty\" of markSynced must be a number."},
      {[&] { given.at(2).field("lines").items()[0].object(); },
       "Argument 3, field \"lines\", entry 1 of markSynced must be an object."},
      {[&] { given.at(2).field("lines").items()[1].field("id").text(); },
       "Argument 3, field \"lines\", entry 2, field \"id\" of markSynced must be text."},
      {[&] { given.at(0).field("anything"); }, "Argument 1 of markSynced must be an object."},
      {[&] { given.at(1).items(); }, "Argument 2 of markSynced must be a list."},
      {[&] { given.at(3).text(); }, "Argument 4 of markSynced must be text."},
      {[&] { given.at(9).boolean(); }, "Argument 10 of markSynced must be true or false."},
      {[&] { Arguments("x", Json::parse(R"([""])")).at(0).nonEmptyText(); }, "Argument 1 of x must be text that is not empty."},
      {[&] { given.at(2).field("row").members()[0].second.object(); },
       "Argument 3, field \"row\", field \"qty\" of markSynced must be an object."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.read), c.sentence);
  // Here the constructor itself refuses, before any argument is read.
  EXPECT_EQ(refusal([] { Arguments("insert", Json::object()); }), "The arguments of insert must be a list.");
}

TEST(Arguments, LeftOffValuesReadAsMissingAndOptionalReadingsAcceptThem) {
  Json args = Json::parse(R"([null])");
  Arguments given("op", args);
  // Index 0 is an explicit null and index 5 is past the end of the list; both must behave alike.
  for (std::size_t index : {0u, 5u}) {
    auto value = given.at(index);
    EXPECT_TRUE(value.isMissing());
    EXPECT_EQ(value.optionalText(), std::nullopt);
    EXPECT_EQ(value.optionalNumber(), std::nullopt);
    EXPECT_EQ(value.optionalBoolean(), std::nullopt);
    EXPECT_TRUE(value.optionalItems().empty());
    EXPECT_TRUE(value.members().empty());
    EXPECT_TRUE(value.field("deep").field("deeper").isMissing());  // a missing object has missing fields
  }
}

TEST(Arguments, NumbersIdsAndWholeNumbers) {
  // The fourth value is the largest int64_t, and the fifth, 2^64 - 1, fits only an unsigned 64-bit
  // number. They sit on either side of what integer() may accept.
  Json args = Json::parse(R"([12, 2.5, "abc", 9223372036854775807, 18446744073709551615, 1e300, -3])");
  Arguments given("op", args);
  EXPECT_EQ(given.at(0).id(), "12");
  EXPECT_EQ(given.at(1).id(), "2.5");
  EXPECT_EQ(given.at(2).id(), "abc");
  EXPECT_EQ(given.at(0).integer(), 12);
  EXPECT_EQ(given.at(6).integer(), -3);
  EXPECT_EQ(given.at(3).integer(), INT64_MAX);
  EXPECT_EQ(refusal([&] { given.at(1).integer(); }), "Argument 2 of op must be a whole number within range.");
  EXPECT_EQ(refusal([&] { given.at(4).integer(); }), "Argument 5 of op must be a whole number within range.");
  EXPECT_EQ(refusal([&] { given.at(5).integer(); }), "Argument 6 of op must be a whole number within range.");
  // The value that integer() refused above is still a valid number().
  EXPECT_EQ(given.at(5).number(), 1e300);
  // An id may be text or a number, so true must be refused and not turned into text.
  EXPECT_EQ(refusal([&] { Arguments("op", Json::array({true})).at(0).id(); }),
            "Argument 1 of op must be an id (text or a number).");
}

}  // namespace
