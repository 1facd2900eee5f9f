/*
 * Checks the JSON writer against two references: numbers must print as JavaScript prints them, and
 * strings and whole numbers as the JSON library's own dump does with invalid UTF-8 replaced. Fixed
 * tables pin the known edge cases. Sweeps then move special characters through texts of many
 * lengths, and random rounds test number printing by reading the text back with strtod and
 * comparing digits with snprintf. The random tests print their seed, and an environment variable
 * sets how many rounds they run.
 */
#include "util/js_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The table sits on the borders of JavaScript's format: 1e20 is written out in full but 1e21 takes
// an exponent, and 0.000001 stays plain while 1e-7 does not. Negative zero loses its sign.
// 9007199254740993 has no double of its own, so the literal already becomes the even neighbour
// ending in 2.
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
      // Prices, rates and averages: few decimals, or all seventeen digits.
      {0.1, "0.1"},        {19.99, "19.99"},      {-0.07, "-0.07"},     {1100.5, "1100.5"},
      {99999999999999.9, "99999999999999.9"},     {0.000123, "0.000123"}, {-1.5e-7, "-1.5e-7"},
      {1.0 / 3, "0.3333333333333333"},            {2.0 / 3, "0.6666666666666666"}, {1.0000000000000001e21, "1.0000000000000001e+21"},
      {-0.0000012345678901234567, "-0.0000012345678901234567"},           {123456789.12345679, "123456789.12345679"},
      {9007199254740993.0, "9007199254740992"},   {18014398509481984.0, "18014398509481984"}, {1e-6 / 3, "3.333333333333333e-7"},
      {123e-20, "1.23e-18"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::jsNumber(c.value), c.expected) << c.expected;
  // JSON has no infinity or NaN, and JSON.stringify writes null for them.
  EXPECT_EQ(core::jsNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(core::jsNumber(std::nan("")), "null");
}

TEST(JsJson, KeepsKeyOrderAndPrintsNumbersTheJavaScriptWay) {
  // b stands before a to show that keys are not sorted, and 2.0 and 2.50 must lose their trailing
  // zeros.
  core::Json value = core::Json::parse(R"({"b":2.0,"a":[1,2.50,"x\n"],"c":null,"d":true})");
  EXPECT_EQ(core::toJsJson(value), R"({"b":2,"a":[1,2.5,"x\n"],"c":null,"d":true})");
}

TEST(JsJson, InvalidUtf8IsReplacedNotThrown) {
  // The byte 0xff never occurs in UTF-8. The library's dump throws on it by default, so this
  // guards the choice to replace instead.
  core::Json value = std::string("a\xff");
  EXPECT_NO_THROW(core::toJsJson(value));
}

TEST(JsJson, StringsPrintAsTheLibraryPrintsThem) {
  // The text with a NUL gives its length, because a plain literal would end at that byte. Among
  // the malformed ones are a lone lead byte, an encoded surrogate (ed a0 80) and an overlong form
  // (c0 af).
  const std::string cases[] = {
      "plain", "", "say \"hi\" \\ there", "tab\tnew\nline\r", std::string("nul\0in", 6), "\x01\x1f\x7f",
      "Zoë Ëmeka", "é\n\"", "日本語 😀", "😀\x02", "a\xff", "\xc3", "ok é then \xed\xa0\x80", "\xc0\xaf",
      // Printed JSON inside a string, as audit payloads hold it: a quote every few bytes.
      R"({"amount_paid":12.5,"payment_status":"completed","updated_at":"2026-01-02T03:04:05.678Z","_version":3,"_synced":0})",
      R"({"a":""\","b":["x","y"],"":""})", "\"\"\"\"\"\"\"\"\"\"", "ab\"\n\"\\\tcdefgh\x01ij",
  };
  for (const std::string& text : cases) {
    std::string written;
    core::appendJsString(written, text);
    EXPECT_EQ(written, core::Json(text).dump(-1, ' ', false, core::Json::error_handler_t::replace)) << text;
  }
}

TEST(JsJson, StringsPrintAsTheLibraryPrintsThemWhereverTheSpecialCharacterFalls) {
  // Plain text is skipped several bytes at a time: each character that needs care, at every
  // place before, inside and after such a stretch, alone and next to a second one.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x01", "\x1f", " ", "\x7f",
                                  "\xc3\xa9", "\xf0\x9f\x98\x80", "\xff", "\xc3"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      for (const std::string& second : {std::string(), std::string("\""), std::string("\xe2\x82\xac")}) {
        // The filler is 19 characters in total wherever the special one falls, so only its
        // position changes. At 19 no filler is left behind it and the second special follows
        // directly.
        const std::string text = std::string(at, 'a') + special + std::string(19 - at, 'b') + second + "tail";
        // Starting from "[" shows that the function appends and leaves what was already written
        // alone.
        std::string written = "[";
        core::appendJsString(written, text);
        EXPECT_EQ(written, "[" + core::Json(text).dump(-1, ' ', false, core::Json::error_handler_t::replace))
            << core::Json(text).dump(-1, ' ', true, core::Json::error_handler_t::replace);
      }
    }
  }
}

// The significant digits of a number as jsNumber prints it ("-0.00125" and "1.25e-3" have 3).
int significantDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    // The exponent's digits say nothing about precision: "1e+21" has one significant digit, not
    // three.
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  // Zeros at either end only place the decimal point: "-0.00125" gives 000125 and then 125, and
  // "1200" gives 12.
  digits.erase(0, digits.find_first_not_of('0'));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return static_cast<int>(digits.size());
}

TEST(JsNumber, GivesTheShortestDigitsThatReadBackForAnyDouble) {
  const char* rounds_setting = std::getenv("TAVIMOR_JS_NUMBER_ROUNDS");
  const int rounds = rounds_setting ? std::atoi(rounds_setting) : 20000;
  // A new seed for each run covers new numbers over time. It is printed and repeated in the
  // failure messages so that a failing run can be repeated.
  const uint64_t seed = std::random_device{}();
  std::printf("jsNumber seed %llu, %d rounds\n", static_cast<unsigned long long>(seed), rounds);
  std::mt19937_64 random(seed);
  for (int round = 0; round < rounds; ++round) {
    // Any bit pattern: normal, subnormal, whole and fractional numbers of every size.
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits can also form infinities and NaN, which print as null, and zero has no
    // significant digits to count.
    if (!std::isfinite(value) || value == 0) continue;
    std::string text = core::jsNumber(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text << " seed " << seed;
    int digits = significantDigits(text);
    if (digits > 1) {
      char shorter[64];
      // The precision of %e counts the digits after the first, so digits - 2 asks for one digit
      // fewer than was printed. For 2.5 that is "2e+00", which reads back as 2 and shows that both
      // digits were needed.
      std::snprintf(shorter, sizeof shorter, "%.*e", digits - 2, value);
      EXPECT_NE(std::strtod(shorter, nullptr), value) << text << " could be " << shorter << " seed " << seed;
    }
  }
}

// Of the shortest digits that read back, JavaScript prints those nearest the number: the
// number correctly rounded to that many digits. Checked for any double and for the decimals
// money and quantities hold (a whole number of hundredths, thousandths, ... and their quotients).
TEST(JsNumber, PrintsTheNearestOfTheShortestDigits) {
  const char* rounds_setting = std::getenv("TAVIMOR_JS_NUMBER_ROUNDS");
  const int rounds = rounds_setting ? std::atoi(rounds_setting) : 20000;
  const uint64_t seed = std::random_device{}();
  std::printf("jsNumber seed %llu, %d rounds\n", static_cast<unsigned long long>(seed), rounds);
  std::mt19937_64 random(seed);
  auto expectNearest = [&](double value) {
    if (!std::isfinite(value)) return;
    const std::string text = core::jsNumber(value);
    // A fatal assertion inside the lambda only leaves the lambda, so the remaining values and
    // rounds still run.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text << " seed " << seed;
    const int digits = significantDigits(text);
    char rounded[64];
    // Here digits - 1 asks for just as many digits as were printed. 19.99 has 4, so snprintf gives
    // "1.999e+01", and without exponent and point that is 1999, the same as the digits taken from
    // "19.99".
    std::snprintf(rounded, sizeof rounded, "%.*e", digits - 1, value);
    std::string expected(rounded, std::strchr(rounded, 'e'));
    expected.erase(std::remove(expected.begin(), expected.end(), '.'), expected.end());
    std::string printed;
    for (char c : text.substr(0, text.find('e')))
      if (c >= '0' && c <= '9') printed += c;
    printed.erase(0, printed.find_first_not_of('0'));
    // Cuts the zeros that only fill up a large whole number: 1200 has 2 significant digits and is
    // compared as 12.
    printed.resize(static_cast<std::size_t>(digits), '0');
    EXPECT_EQ(printed, expected.substr(expected[0] == '-' ? 1 : 0)) << text << " seed " << seed;
  };
  for (int round = 0; round < rounds; ++round) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    expectNearest(value);
    // The scale runs from 1 to 10^11, so 1999 over 100 gives 19.99. Dividing by 7 as well gives
    // quotients with long digits, and nextafter takes the neighbouring double towards zero, which
    // must not print as the round decimal beside it.
    const double scale = std::pow(10.0, static_cast<int>(random() % 12));
    const auto whole = static_cast<double>(random() % 100000000000ull);
    expectNearest(whole / scale);
    expectNearest(-whole / scale / 7);
    expectNearest(std::nextafter(whole / scale, 0.0));
  }
}

// Each character that is not copied as it is, at every place of texts short and long, alone
// and after others.
TEST(JsJson, StringsPrintAsTheLibraryPrintsThemWhereverTheirSpecialCharactersSit) {
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "é", "😀", "\xff", "\xe2\x82"};
  for (std::size_t length : {std::size_t{9}, std::size_t{23}, std::size_t{64}, std::size_t{65}, std::size_t{300}}) {
    for (const std::string& special : specials) {
      // Tries each of the first 24 places and then every 37th, which keeps the long texts quick.
      for (std::size_t at = 0; at + special.size() <= length; at += at < 24 ? 1 : 37) {
        std::string text(length, 'a');
        // Overwrites as many bytes as the special character has, so the text keeps its length.
        text.replace(at, special.size(), special);
        for (const std::string& printedText : {text, text + "\n" + text}) {
          const std::string expected = core::Json(printedText).dump(-1, ' ', false, core::Json::error_handler_t::replace);
          std::string written = "[";
          core::appendJsString(written, printedText);
          EXPECT_EQ(written, "[" + expected) << length << " " << at;
          // As UTF-8 only: the same text, or nothing when it is not UTF-8.
          std::string room(core::maxJsStringBytes(printedText.size()), '\0');
          // This writer does not grow its target: the room for the longest possible result must be
          // there beforehand, which is what maxJsStringBytes gives. It returns the end of what it
          // wrote, or null.
          const char* end = core::writeJsUtf8String(room.data(), printedText);
          // These two are not valid UTF-8, the second being a three-byte character cut short, so
          // null is the right answer. For the others an unexpected null is turned into an empty
          // string, which fails the comparison instead of crashing.
          if (special == "\xff" || special == "\xe2\x82")
            EXPECT_EQ(end, nullptr) << length << " " << at;
          else
            EXPECT_EQ(std::string(room.c_str(), end ? end : room.c_str()), expected) << length << " " << at;
        }
      }
    }
  }
}

TEST(JsJson, StringsAndWholeNumbersPrintAsTheLibraryPrintsThem) {
  // The 64-bit limits must print all their digits, which they would lose on the way through a
  // double. Fractions and values such as 2.0 are left out because there the library and JavaScript
  // differ.
  const core::Json cases[] = {
      std::string("plain"),
      std::string("quote \" backslash \\ slash /"),
      std::string("\b\f\n\r\t"),
      std::string("\x01\x1f\x7f", 3),
      std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\x8a"),
      std::string("bad \xc3 then \xff"),
      std::string(),
      std::numeric_limits<int64_t>::min(),
      std::numeric_limits<int64_t>::max(),
      std::numeric_limits<uint64_t>::max(),
      0,
      -17,
      true,
      false,
      nullptr,
  };
  for (const auto& value : cases) {
    EXPECT_EQ(core::toJsJson(value), value.dump(-1, ' ', false, core::Json::error_handler_t::replace));
    // Uses each value as a key too, as its own text or in printed form, since keys need the same
    // escaping as values.
    core::Json object{{value.is_string() ? value.get<std::string>() : value.dump(), value}};
    EXPECT_EQ(core::toJsJson(object), object.dump(-1, ' ', false, core::Json::error_handler_t::replace));
  }
}

}  // namespace
