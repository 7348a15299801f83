// One peer's bad message concerns only that peer: a response the JSON reader cannot take fails the
// request it answers (or is dropped), and a request too large to send fails alone. The host goes on
// serving the next agent in every case.
#include <gtest/gtest.h>

#include "browser/extension_messages.h"
#include "browser/host_test_harness.h"
#include "browser/request_checks.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

// Frames the host writes a length for and the body as given.
std::string raw_frame(std::string_view body) {
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  return frame + std::string(body);
}

// Sends one list_tabs request and returns the agent together with the request's id.
std::pair<TestAgent, std::string> ask(TestHost& host) {
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings));
  auto request = host.next_frame_after_ready();
  return {std::move(agent), request ? (*request)["id"].get<std::string>() : std::string()};
}

// After any fault, a plain request is still relayed and answered.
void expect_still_serving(TestHost& host) {
  auto [agent, id] = ask(host);
  ASSERT_FALSE(id.empty());
  host.send(Json{{"id", id}, {"result", "fine"}});
  EXPECT_EQ(agent.read_answer(), (Json{{"id", id}, {"result", "fine"}}));
}

TEST(NativeHostFaults, ALoneSurrogateInAResponseReadsAsTheReplacementCharacter) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  auto [agent, id] = ask(host);
  ASSERT_FALSE(id.empty());
  host.send_raw(raw_frame(R"({"id":")" + id + R"(","result":{"title":"a\ud83d"}})"));
  EXPECT_EQ(agent.read_answer(), (Json{{"id", id}, {"result", {{"title", "a\xEF\xBF\xBD"}}}}));
  expect_still_serving(host);
}

TEST(NativeHostFaults, AResponseAsDeepAsChromeWritesIsRelayed) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  auto [agent, id] = ask(host);
  ASSERT_FALSE(id.empty());
  Json deep = "leaf";
  for (int i = 0; i < 200; ++i) deep = Json{{"child", std::move(deep)}};
  Json response = {{"id", id}, {"result", deep}};
  host.send(response);
  EXPECT_EQ(agent.read_answer(), response);
  expect_still_serving(host);
}

// Each body answers a pending request, but the reader cannot take it: the request fails with its
// own error and nothing else changes.
TEST(NativeHostFaults, AnUnreadableResponseFailsOnlyItsRequest) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  const std::vector<std::function<std::string(const std::string&)>> bodies = {
      [](const std::string& id) {
        return R"({"id":")" + id + R"(","result":)" + std::string(kMaxJsonDepth + 1, '[') +
               std::string(kMaxJsonDepth + 1, ']') + "}";
      },
      [](const std::string& id) { return R"({"id":")" + id + R"(","result":{"a":1,"a":2}})"; },
      [](const std::string& id) { return R"({"id":")" + id + "\",\"result\":\"\xFF\"}"; },
  };
  for (const auto& body : bodies) {
    auto [agent, id] = ask(host);
    ASSERT_FALSE(id.empty());
    host.send_raw(raw_frame(body(id)));
    EXPECT_EQ(agent.read_answer(), (Json{{"error", kUnreadableResponse}, {"id", id}}));
  }
  expect_still_serving(host);
}

TEST(NativeHostFaults, AnUnreadableFrameWithoutAnIdIsDropped) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  for (std::string_view body : {"not json", "[1,2", R"({"type":"capabilities","tools":[}})"}) {
    host.send_raw(raw_frame(body));
  }
  expect_still_serving(host);
  EXPECT_FALSE(host.wait_result(0ms));
}

TEST(NativeHostFaults, ARequestThatGrowsPastTheLimitFailsAlone) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  // Under the line limit as the agent wrote it; each 1e15 is written back as 1000000000000000.0.
  std::string args = "[1e15";
  while (args.size() < kMessageLimit - 1000) args += ",1e15";
  args += "]";
  std::string line = request_line(host.settings);
  auto at = line.find(R"("args":{})");
  ASSERT_NE(at, std::string::npos);
  line.replace(at, 9, R"("args":)" + args);
  ASSERT_LT(line.size(), kMessageLimit);
  TestAgent agent(host.socket_path());
  agent.send(line);
  EXPECT_EQ(agent.read_answer(), error_object(kMessageTooLarge));
  expect_still_serving(host);
  EXPECT_EQ(host.state->pending.size(), 0u);
}

// An agent that stops reading a large answer is given up after the write limit, and the toolbar
// permit its request held returns: the next toolbar inspection goes to the extension.
TEST(NativeHostFaults, AStalledReaderIsClosedAfterTheWriteLimit) {
  HostOptions options;
  options.timings.answer_write = 300ms;
  TestHost host(options);
  host.start();
  host.negotiate({"inspect_toolbar_popups"});
  TestAgent stalled(host.socket_path());
  stalled.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  // No tab title: the response goes to the agent unchanged, larger than the socket can buffer.
  host.send(Json{{"id", (*request)["id"]}, {"result", std::string(kMessageLimit - 200, 'x')}});
  for (int i = 0; i < 1000 && host.state->toolbar_permit.available() == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(host.state->toolbar_permit.available(), 1);

  TestAgent next(host.socket_path());
  next.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  std::optional<Json> frame;
  do {
    frame = host.next_frame();
  } while (frame && (*frame)["type"] != "request");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["command"], "inspect_toolbar_popups");
  auto partial = stalled.read_until_closed();
  ASSERT_TRUE(partial);  // closed
  EXPECT_LT(partial->size(), kMessageLimit - 200);
}

}  // namespace
}  // namespace quorvane
