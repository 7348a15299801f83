// The native host with Chrome's streams on real pipes served by its io_context, as when Chrome
// starts it: the same relay, the same ends, and a Chrome that stops reading holds no io thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/host_test_harness.h"
#include "browser/request_checks.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

HostOptions on_pipes() {
  HostOptions options;
  options.os_pipes = true;
  options.io_threads = 1;  // anything that blocked the io thread would stop the whole host
  return options;
}

Json respond(const Json& request, Json result) {
  return Json{{"id", request["id"]}, {"result", std::move(result)}};
}

TEST(NativeHostPipes, RelaysRequestsBothWays) {
  TestHost host(on_pipes());
  host.start();
  host.negotiate({"list_tabs"});
  for (int i = 0; i < 3; ++i) {
    TestAgent agent(host.socket_path());
    agent.send(request_line(host.settings, {.args = {{"n", i}}}));
    auto request = host.next_frame_after_ready();
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["args"], (Json{{"n", i}}));
    host.send(respond(*request, {{"tabs", i}}));
    EXPECT_EQ(agent.read_answer(), respond(*request, {{"tabs", i}}));
  }
}

TEST(NativeHostPipes, EndOfInputEndsTheHostNormallyAndABrokenFrameWithItsError) {
  {
    TestHost host(on_pipes());
    host.start();
    host.end_input();
    auto result = host.wait_result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok());
  }
  struct Case {
    std::string bytes;
    std::string message;
  };
  for (const Case& broken :
       {Case{std::string("\x01\x00\x00\x00{", 5), "Invalid Chrome frame length."},
        Case{std::string("\x10\x00\x00\x00{}", 6), "Chrome's input ended inside a frame."}}) {
    TestHost host(on_pipes());
    host.start();
    host.send_raw(broken.bytes);
    host.end_input();
    auto result = host.wait_result();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().message, broken.message);
    EXPECT_FALSE(std::filesystem::exists(host.socket_path()));
  }
}

// A frame larger than the pipe's buffer stays half-written while Chrome does not read; the one io
// thread still serves other agents, and the frame arrives whole once Chrome reads again.
TEST(NativeHostPipes, AChromeThatStopsReadingHoldsNoIoThread) {
  HostOptions options = on_pipes();
  options.timings.request = 10000ms;
  TestHost host(options);
  host.start();
  host.negotiate({"list_tabs"});
  ASSERT_TRUE(host.next_frame());  // "ready"
  host.set_chrome_reading(false);

  const std::string large(200000, 'a');
  TestAgent waiting(host.socket_path());
  waiting.send(request_line(host.settings, {.args = {{"text", large}}}));

  TestAgent refused(host.socket_path());
  refused.send(request_line(host.settings, {.version = "1.0.3"}));
  EXPECT_EQ(refused.read_answer(), error_object(kNotNegotiated));

  host.set_chrome_reading(true);
  auto request = host.next_frame();
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["args"]["text"], large);
  host.send(respond(*request, Json::object()));
  EXPECT_EQ(waiting.read_answer(), respond(*request, Json::object()));
}

}  // namespace
}  // namespace quorvane
