#include "wire/chrome_frame.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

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
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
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

// The asynchronous form of StringByteSource: at most `chunk` bytes per read.
class StringAsyncSource final : public AsyncByteSource {
 public:
  StringAsyncSource(std::string data, std::size_t chunk) : blocking_(std::move(data), chunk) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) override {
    co_return blocking_.read_some(buffer);
  }

 private:
  StringByteSource blocking_;
};

// Frame by frame, the buffered reader gives what the blocking one gives on the same bytes (bodies,
// the end between frames, each error's kind and message), however the bytes arrive: frames that
// share a read, headers and bodies split across reads and across the buffer's end, bodies larger
// than the buffer.
TEST(ChromeFrame, TheBufferedReaderAgreesWithTheBlockingOne) {
  std::string many;
  for (int i = 0; i < 40; ++i) {
    many += frame("{\"n\":" + std::to_string(i) + std::string(i * 97, ' ') + "}");
  }
  const std::string inputs[] = {
      many,
      frame("[1]") + frame(std::string(20000, ' ') + "1") + frame("{}"),
      frame(to_json_text(string_of_text_size(kMessageLimit))) + frame("2"),
      frame("{}") + std::string("\x02\x00", 2),
      frame("{}") + le32(1) + "1",
      frame("{}") + le32(262145),
      frame("{}") + le32(10) + "{\"a\":",
      std::string(),
  };
  for (const std::string& input : inputs) {
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{3}, std::size_t{5000}, std::size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "input of " << input.size() << " bytes, chunk " << chunk);
      StringByteSource blocking(input, chunk);
      StringAsyncSource async(input, chunk);
      ChromeFrameReader reader(async);
      for (int frame_index = 0;; ++frame_index) {
        auto expected = read_chrome_frame_body(blocking);
        std::optional<Result<std::optional<std::string>>> got;
        asio::io_context io;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { got = co_await reader.next_body(); },
            asio::detached);
        io.run();
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->ok(), expected.ok()) << "frame " << frame_index;
        if (!expected.ok()) {
          EXPECT_EQ(got->error(), expected.error()) << "frame " << frame_index;
          break;
        }
        ASSERT_EQ(**got, *expected) << "frame " << frame_index;
        if (!expected->has_value()) break;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
