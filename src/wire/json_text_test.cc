#include "wire/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quorvane {
namespace {

TEST(JsonText, ParsesValuesWithSurroundingWhitespace) {
  auto v = parse_json(" \t{\"b\":1,\"a\":[true,null]}\r\n");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_json_text(*v), R"({"a":[true,null],"b":1})");
}

TEST(JsonText, RefusesWithoutQuotingTheInput) {
  struct Case {
    const char* text;
    ErrorKind kind;
  };
  const Case cases[] = {
      {R"({"secret":"abc")", ErrorKind::kUnexpectedEof},
      {R"({"secret":"abc", "secret":"abd"})", ErrorKind::kInvalidData},
      {R"({"secret":"abc"} x)", ErrorKind::kInvalidData},
      {"\xEF\xBB\xBF{}", ErrorKind::kInvalidData},
      {"{\"secret\":\"ab\xFF\"}", ErrorKind::kInvalidData},
      {"", ErrorKind::kUnexpectedEof},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().kind, c.kind) << c.text;
    EXPECT_EQ(v.error().message.find("secret"), std::string::npos) << v.error().message;
    EXPECT_EQ(v.error().message.find("abc"), std::string::npos) << v.error().message;
  }
}

TEST(JsonText, RefusesANulByteWhereverItIs) {
  using namespace std::string_literals;
  for (const std::string& text : {"1\0x"s, "{}\0"s, "\0{}"s, "[\"a\0\"]"s}) {
    auto v = parse_json(text);
    ASSERT_FALSE(v.ok()) << text.size();
    EXPECT_EQ(v.error().kind, ErrorKind::kInvalidData);
  }
}

TEST(JsonText, CapsNestingDepth) {
  std::string ok(kMaxJsonDepth, '[');
  ok += std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  std::string deep(100000, '[');
  auto v = parse_json(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().kind, ErrorKind::kInvalidData);
}

TEST(JsonText, ReadsAnEscapedLoneSurrogateAsTheReplacementCharacter) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {R"(["\ud83d"])", "\xEF\xBF\xBD"},
      {R"(["\uDE00x"])", "\xEF\xBF\xBDx"},
      {R"(["a\ud83d\ud83d\ude00"])", "a\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},
      {R"(["\\ud83d"])", "\\ud83d"},
      {R"(["\\\ud83d"])", "\\\xEF\xBF\xBD"},
      {R"(["\ude00\ud83d"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ((*v)[0].get<std::string>(), c.value) << c.text;
  }
}

TEST(JsonText, ReadsNestingDeeperThanChromeWrites) {
  // Chrome's JSON writer gives up beyond 200 levels; everything it can write must read, and write
  // back out again.
  std::string deep = std::string(kMaxJsonDepth - 1, '[') + "{\"a\":1}" + std::string(kMaxJsonDepth - 1, ']');
  auto v = parse_json(deep);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_json_text(*v), deep);
  EXPECT_GE(kMaxJsonDepth, 201);
}

TEST(JsonText, LeadingStringMembersOfTextTheReaderRefuses) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> members;
  };
  const std::string too_deep(kMaxJsonDepth + 10, '[');
  const Case cases[] = {
      {R"({"id":"x","type":"t","result":)" + too_deep, {{"id", "x"}, {"type", "t"}}},
      {R"({"error":"\ud83d","id":"x","result":{"a":1,"a":2}})", {{"error", "\xEF\xBF\xBD"}, {"id", "x"}}},
      {R"({"id":"x","id":"y","n":{"id":"z"}})", {}},
      {R"({"id":"x","id":"x"})", {}},
      {"{\"id\":1,\"k\":\"v\",\"bad\":\"\xFF\"}", {{"k", "v"}}},
      {R"(["id","x"])", {}},
      {R"("id")", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leading_string_members(c.text), c.members) << c.text.substr(0, 60);
  }
}

TEST(JsonText, WritesMembersInByteOrder) {
  Json object = {{"type", "request"}, {"agentId", "x"}, {"Zed", 1}, {"\xC3\xA9", 2}, {"id", 3}};
  EXPECT_EQ(to_json_text(object), "{\"Zed\":1,\"agentId\":\"x\",\"id\":3,\"type\":\"request\",\"\xC3\xA9\":2}");
}

// The writer's own paths (plain ASCII strings, integers, containers) write what nlohmann's writer
// does, and everything else (non-ASCII and invalid UTF-8, floating-point numbers) goes to it.
TEST(JsonText, WritesExactlyWhatNlohmannWrites) {
  std::string every_ascii_byte;
  for (int c = 1; c < 0x80; ++c) every_ascii_byte.push_back(static_cast<char>(c));
  const std::string nul_inside("a\0b", 3);
  const std::vector<Json> values = {
      nullptr, true, false, 0, -1, 42u, std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(), 1.5,
      -0.0, 1e100, 0.1, std::numeric_limits<double>::quiet_NaN(), "", every_ascii_byte, nul_inside,
      std::string(16, 'z') + "\x7F" + std::string(15, 'y'),
      std::string(40, 'a') + "\"" + std::string(9, 'b') + "\xC3\xA9 late",
      "caf\xC3\xA9 \"quoted\"", "\xF0\x9F\x98\x80\n", "bad \xFF utf-8", "cut \xE2\x82",
      Json::array(), Json::object(), Json::array({1, "two", Json::array({nullptr}), 2.5}),
      Json{{"k\ney", "v"}, {"\xC3\xA9", Json::object()}, {"\xFF", 1}, {every_ascii_byte, false}},
      Json{{"tools", Json::array({Json{{"name", "list_spaces"}, {"inputSchema", Json::object()}}})}},
  };
  for (const Json& value : values) {
    const std::string expected = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(to_json_text(value), expected);
    std::string appended = "x";
    append_json_text(appended, value);
    EXPECT_EQ(appended, "x" + expected);
    if (value.is_string()) {
      std::string written;
      append_json_string(written, value.get_ref<const std::string&>());
      EXPECT_EQ(written, expected);
    }
  }
}

}  // namespace
}  // namespace quorvane
