#include "wire/json_quick_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// The reference: nlohmann's own reader, which the strict reader builds on.
Json reference(const std::string& text) { return Json::parse(text); }

TEST(JsonQuickReaderTest, ReadsWhatTheStrictReaderReadsAlike) {
  const std::string texts[] = {
      "0", "-0", "7", "-7", "18446744073709551615", "-9223372036854775808", "1.5", "-0.0", "1e3",
      "1E-3", "2.5e+10", "0.1", "123456789.123456789e-5", "4.9e-324", "1.7976931348623157e308",
      "true", "false", "null", R"("")", R"("plain")", " \t\r\n[ 1 , 2 ]\n ", "[]", "{}", "[[]]",
      R"({"a":{"b":[1,{"c":null}]},"d":"e"})", R"({"":1})", R"(["\"\\\/\b\f\n\r\t"])",
      R"("\u0000\u0041\u00e9\u20ac\uFFFF")", R"("\ud83d\ude00")", R"("\uD83D\uDE00 tail")",
      "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xED\x9F\xBF\"",
      R"({"z":1,"a":2,"m":[3,4.25,-5]})",
  };
  for (const std::string& text : texts) {
    auto quick = read_json_quickly(text);
    ASSERT_TRUE(quick.has_value()) << text;
    EXPECT_EQ(*quick, reference(text)) << text;
    EXPECT_EQ(quick->type(), reference(text).type()) << text;
    EXPECT_EQ(quick->dump(), reference(text).dump()) << text;
  }
}

// Everything else is left to the strict reader, which gives the message or the replacement.
TEST(JsonQuickReaderTest, LeavesFaultsAndSpecialCasesToTheStrictReader) {
  const std::string texts[] = {
      "", " ", "[", "]", "[1,]", "[1 2]", R"({"a"})", R"({"a":})", R"({"a":1,})", R"({a:1})",
      "01", "-", "1.", ".5", "1e", "+1", "0x1", "NaN", "tru", "nulls", "[1]x", "1 2",
      R"({"a":1,"a":2})",                               // a repeated member name
      "18446744073709551616", "-9223372036854775809",   // integers the strict reader widens
      "1e400",                                          // not finite
      R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")",  // lone surrogates: replaced there
      R"("\x")", R"("\u12")", R"("\u12g4")", "\"a\tb\"", "\"a\nb\"", "\"open",
      "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\x80\"", "\"\xE2\x82\"",
      "\xEF\xBB\xBF{}",                                 // a byte-order mark
      "[\"a\",\xFF]",
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(read_json_quickly(text).has_value()) << text;
  }
}

TEST(JsonQuickReaderTest, KeepsTheNestingLimit) {
  auto nested = [](int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(read_json_quickly(nested(kMaxJsonDepth, "")).has_value());
  EXPECT_TRUE(read_json_quickly(nested(kMaxJsonDepth, "1")).has_value());
  EXPECT_FALSE(read_json_quickly(nested(kMaxJsonDepth + 1, "")).has_value());
  EXPECT_FALSE(read_json_quickly(nested(kMaxJsonDepth + 1, "1")).has_value());
  EXPECT_FALSE(read_json_quickly(nested(kMaxJsonDepth, "{}")).has_value());
}

TEST(JsonQuickReaderTest, ReadsALargeStringWhole) {
  std::string body(262000, 'A');
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = '/';
  std::string text = R"({"type":"request","args":{"base64":")" + body + "\"}}";
  auto quick = read_json_quickly(text);
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ((*quick)["args"]["base64"], body);
}

}  // namespace
}  // namespace quorvane
