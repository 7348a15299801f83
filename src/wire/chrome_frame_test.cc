#include "wire/chrome_frame.h"

#include <gtest/gtest.h>

#include "wire/limits.h"

namespace quorvane {
namespace {

std::string le32(std::uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s;
}

std::string frame(const std::string& body) { return le32(static_cast<std::uint32_t>(body.size())) + body; }

// A JSON string value whose compact text is exactly `size` bytes.
Json string_of_text_size(std::size_t size) { return Json(std::string(size - 2, 'x')); }

TEST(ChromeFrame, ReadsValuesAndEndOfInput) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    StringByteSource in(frame("{}") + frame("[1,2]") + frame("{\"a\":1}\n"), chunk);
    auto first = read_chrome_frame(in);
    ASSERT_TRUE(first.ok() && *first);
    EXPECT_EQ(**first, Json::object());
    auto second = read_chrome_frame(in);
    ASSERT_TRUE(second.ok() && *second);
    EXPECT_EQ(**second, Json::array({1, 2}));
    auto third = read_chrome_frame(in);
    ASSERT_TRUE(third.ok() && *third);
    EXPECT_EQ((**third)["a"], 1);
    auto end = read_chrome_frame(in);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(*end);
  }
}

TEST(ChromeFrame, RefusesBrokenFrames) {
  struct Case {
    std::string input;
    ErrorKind kind;
    std::string message;  // empty: any message
  };
  std::string big = to_json_text(string_of_text_size(kMessageLimit + 1));
  const Case cases[] = {
      {std::string("\x02\x00", 2), ErrorKind::kUnexpectedEof, ""},
      {le32(1) + "1", ErrorKind::kInvalidData, "Invalid Chrome frame length."},
      {le32(0), ErrorKind::kInvalidData, "Invalid Chrome frame length."},
      {le32(262145) + big, ErrorKind::kInvalidData, "Invalid Chrome frame length."},
      {std::string("\x00\x00\x00\x02{}", 6), ErrorKind::kInvalidData,
       "Invalid Chrome frame length."},
      {le32(10) + "{\"a\":", ErrorKind::kUnexpectedEof, ""},
      {frame("{\"a\":"), ErrorKind::kUnexpectedEof, ""},
      {frame("{} {}"), ErrorKind::kInvalidData, ""},
  };
  for (const Case& c : cases) {
    StringByteSource in(c.input);
    auto r = read_chrome_frame(in);
    ASSERT_FALSE(r.ok()) << c.input.substr(0, 16);
    EXPECT_EQ(r.error().kind, c.kind) << c.input.substr(0, 16);
    if (!c.message.empty()) EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(ChromeFrame, AcceptsTheLargestBody) {
  Json value = string_of_text_size(kMessageLimit);
  StringByteSource in(frame(to_json_text(value)));
  auto r = read_chrome_frame(in);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(**r, value);
}

TEST(ChromeFrame, WritesUpToTheLimitAndNothingBeyond) {
  StringByteSink out;
  ASSERT_TRUE(write_chrome_frame(out, string_of_text_size(kMessageLimit)).ok());
  EXPECT_EQ(out.data().substr(0, 4), le32(kMessageLimit));
  EXPECT_EQ(out.data().size(), 4 + kMessageLimit);

  StringByteSink refused;
  auto s = write_chrome_frame(refused, string_of_text_size(kMessageLimit + 1));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "Connector message is too large.");
  EXPECT_EQ(refused.data(), "");
}

TEST(ChromeFrame, BackToBackFramesRoundTrip) {
  StringByteSink out;
  ASSERT_TRUE(write_chrome_frame(out, Json{{"type", "ready"}}).ok());
  ASSERT_TRUE(write_chrome_frame(out, Json::array({1})).ok());
  EXPECT_EQ(out.data(), frame("{\"type\":\"ready\"}") + frame("[1]"));
}

}  // namespace
}  // namespace quorvane
