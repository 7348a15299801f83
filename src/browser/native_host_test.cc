// The native host in-process: in-memory Chrome streams, a scripted extension, real agent sockets.
#include "browser/native_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <filesystem>
#include <fstream>

#include "browser/host_test_harness.h"
#include "browser/request_checks.h"
#include "platform/pipe_listener.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::string uppercase(const Json& text) {
  std::string s = text.get<std::string>();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Json response_to(const Json& request, Json result) {
  return Json{{"id", request["id"]}, {"result", std::move(result)}};
}

TEST(NativeHost, ReadyComesFirstAndRequestsWaitForCapabilities) {
  HostOptions options;
  options.windows_language = "de-DE";
  TestHost host(options);
  host.start();
  TestAgent early(host.socket_path());
  early.send(request_line(host.settings));

  auto ready = host.next_frame();
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, (Json{{"type", "ready"},
                          {"version", "1.0.4"},
                          {"tools", test_tool_names()},
                          {"clients", {"codex"}},
                          {"windowsLanguage", "de-DE"}}));
  EXPECT_EQ(early.read_answer(), error_object(kNotNegotiated));

  host.negotiate({"list_tabs"});
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "list_tabs", .args = {{"n", 1}}}));
  auto request = host.next_frame();
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["type"], "request");
  EXPECT_EQ((*request)["command"], "list_tabs");
}

TEST(NativeHost, RelaysARequestAndForwardsTheWholeResponse) {
  TestHost host;
  host.start();
  host.negotiate({"screenshot"});
  TestAgent agent(host.socket_path());
  std::uint64_t before = now_ms();
  agent.send(request_line(host.settings, {.command = "screenshot",
                                          .args = {{"b", {1, 2}}, {"a", "x"}},
                                          .agent_id = "0F0E0D0C0B0A49088706050403020100",
                                          .client = "gemini"}));
  auto request = host.next_frame_after_ready();
  std::uint64_t after = now_ms();
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["agentId"], "0f0e0d0c-0b0a-4908-8706-050403020100");
  EXPECT_EQ((*request)["args"], (Json{{"a", "x"}, {"b", {1, 2}}}));
  EXPECT_EQ((*request)["client"], "gemini");
  auto deadline = (*request)["deadline"].get<std::uint64_t>();
  EXPECT_GE(deadline, before + 3000);
  EXPECT_LE(deadline, after + 3000);
  auto id = Uuid::parse((*request)["id"].get<std::string>());
  ASSERT_TRUE(id);
  EXPECT_EQ((*request)["id"], id->to_string());
  EXPECT_EQ(id->bytes()[6] >> 4, 4);

  // The id comes back in another form; the extension's extra members reach the agent.
  Json response = {{"id", "{" + uppercase((*request)["id"]) + "}"},
                   {"type", "whatever"},
                   {"result", {{"jpeg", "abc"}}},
                   {"extra", true}};
  host.send(response);
  EXPECT_EQ(agent.read_answer(), response);
  host.send(response);  // a second answer for the same id is dropped
  EXPECT_TRUE(host.wait_handlers_idle());
  EXPECT_EQ(host.state->pending.size(), 0u);
}

TEST(NativeHost, AnswersTwoAgentsOutOfOrder) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  TestAgent first(host.socket_path());
  first.send(request_line(host.settings, {.args = {{"who", "first"}}}));
  auto first_request = host.next_frame_after_ready();
  TestAgent second(host.socket_path());
  second.send(request_line(host.settings, {.args = {{"who", "second"}}}));
  auto second_request = host.next_frame();
  ASSERT_TRUE(first_request && second_request);
  ASSERT_EQ((*first_request)["args"]["who"], "first");
  ASSERT_NE((*first_request)["id"], (*second_request)["id"]);

  host.send(response_to(*second_request, "for second"));
  EXPECT_EQ(second.read_answer(), response_to(*second_request, "for second"));
  host.send(response_to(*first_request, "for first"));
  EXPECT_EQ(first.read_answer(), response_to(*first_request, "for first"));
}

TEST(NativeHost, GivesUpAfterTheLimitWithCancelAndDropsALateResponse) {
  HostOptions options;
  options.timings.request = 300ms;
  TestHost host(options);
  host.start();
  host.negotiate({"list_tabs"});
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  EXPECT_EQ(agent.read_answer(), error_object(kRequestExpired));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "cancel"}, {"id", (*request)["id"]}}));
  host.send(response_to(*request, "late"));
  EXPECT_FALSE(host.next_frame(200ms));
  EXPECT_EQ(host.state->pending.size(), 0u);
}

TEST(NativeHost, CancelsAtOnceWhenTheAgentLeaves) {
  HostOptions options;
  options.timings.request = 60000ms;  // far beyond the test's own bounded waits
  TestHost host(options);
  host.start();
  host.negotiate({"list_tabs"});
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  agent.close();
  EXPECT_EQ(host.next_frame(), (Json{{"type", "cancel"}, {"id", (*request)["id"]}}));
  EXPECT_TRUE(host.wait_handlers_idle());
  EXPECT_EQ(host.state->pending.size(), 0u);
}

TEST(NativeHost, AgentSendingMoreDataWhileWaitingIsGivenUp) {
  HostOptions options;
  options.timings.request = 60000ms;
  TestHost host(options);
  host.start();
  host.negotiate({"list_tabs"});
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  agent.send("{}\n");
  EXPECT_EQ(host.next_frame(), (Json{{"type", "cancel"}, {"id", (*request)["id"]}}));
  EXPECT_EQ(agent.read_answer(), error_object(kRequestExpired));
}

// While 16 connections are served, the next one waits in the listen backlog, unread and open, and
// is served as soon as a handler gives its permit back.
TEST(NativeHost, SeventeenthConnectionWaitsForAPermit) {
  HostOptions options;
  options.timings.request_read = 60000ms;
  TestHost host(options);
  host.start();
  std::vector<TestAgent> silent;
  for (int i = 0; i < 16; ++i) silent.emplace_back(host.socket_path());
  for (int i = 0; i < 500 && host.state->connection_permits.available() > 0; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(host.state->connection_permits.available(), 0);
  TestAgent seventeenth(host.socket_path());
  ASSERT_TRUE(seventeenth.connected());
  seventeenth.send(request_line(host.settings));
  EXPECT_FALSE(seventeenth.read_until_closed(300ms));  // still waiting, not refused

  silent.front().close();
  EXPECT_EQ(seventeenth.read_answer(), error_object(kNotNegotiated));
  silent.clear();
}

TEST(NativeHost, SilentClientIsClosedAfterTheReadLimit) {
  HostOptions options;
  options.timings.request_read = 300ms;
  TestHost host(options);
  host.start();
  TestAgent silent(host.socket_path());
  TestAgent partial(host.socket_path());
  partial.send(request_line(host.settings).substr(0, 40));
  EXPECT_EQ(silent.read_until_closed(), "");
  EXPECT_EQ(partial.read_until_closed(), "");
}

TEST(NativeHost, BadRequestsAreClosedWithoutAnswer) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  const std::string& secret = host.settings.secret;
  std::string wrong = secret;
  wrong[63] = wrong[63] == '0' ? '1' : '0';
  std::string upper_secret = secret;
  for (char& c : upper_secret) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper_secret, secret);
  std::vector<std::string> lines = {
      request_line(host.settings, {.secret = wrong}),
      request_line(host.settings, {.secret = upper_secret}),
      request_line(host.settings, {.secret = secret.substr(0, 63)}),
      request_line(host.settings, {.secret = secret + "0"}),
      R"({"version":"1.0.4","agentId":"0f0e0d0c0b0a49088706050403020100","command":"list_tabs","args":{}})"
      "\n",
      "not json\n",
      request_line(host.settings, {.agent_id = "0f0e0d0c0b0a4908870605040302010"}),
  };
  for (const auto& line : lines) {
    TestAgent agent(host.socket_path());
    agent.send(line);
    EXPECT_EQ(agent.read_until_closed(), "") << line;
  }
  EXPECT_FALSE(host.next_frame_after_ready(100ms));
}

TEST(NativeHost, SettingsSecretOfWrongLengthRefusesEveryRequest) {
  Settings settings = random_settings();
  settings.secret.pop_back();
  TestHost host({}, settings);
  host.start();
  host.negotiate({"list_tabs"});
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings));
  EXPECT_EQ(agent.read_until_closed(), "");
}

TEST(NativeHost, VersionMustMatchAndCommandMustBeNegotiated) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs", "screenshot"});
  host.negotiate({"list_tabs"});  // the last capabilities win
  for (const RequestFields& fields :
       {RequestFields{.version = "1.0.3"}, RequestFields{.version = ""},
        RequestFields{.command = "screenshot"}, RequestFields{.command = "made_up"}}) {
    TestAgent agent(host.socket_path());
    agent.send(request_line(host.settings, fields));
    auto answer = agent.read_answer();
    EXPECT_EQ(answer, error_object(kNotNegotiated)) << fields.version << " " << fields.command;
  }
  EXPECT_FALSE(host.next_frame_after_ready(100ms));
}

TEST(NativeHost, BackgroundInspectionTravelsUnderItsExtensionName) {
  HostOptions options;
  options.timings.background = 40000ms;
  TestHost host(options);
  host.start();
  host.negotiate({"inspect_extension_popups"});
  for (const char* command : {"inspect_extension_popups", "inspect_extensions_background"}) {
    TestAgent agent(host.socket_path());
    std::uint64_t before = now_ms();
    agent.send(request_line(host.settings, {.command = command}));
    auto request = host.next_frame_after_ready();
    std::uint64_t after = now_ms();
    ASSERT_TRUE(request) << command;
    EXPECT_EQ((*request)["command"], "inspect_extensions_background");
    EXPECT_GE((*request)["deadline"].get<std::uint64_t>(), before + 40000);
    EXPECT_LE((*request)["deadline"].get<std::uint64_t>(), after + 40000);
    host.send(Json{{"id", (*request)["id"]}, {"error", "Unknown browser command."}});
    EXPECT_EQ(agent.read_answer(), error_object(kExtensionTooOld));
  }
  for (const char* text : {"unknown browser command.", "Unknown browser command",
                           "Unknown browser command. "}) {
    TestAgent agent(host.socket_path());
    agent.send(request_line(host.settings, {.command = "inspect_extension_popups"}));
    auto request = host.next_frame();
    ASSERT_TRUE(request);
    Json response = {{"id", (*request)["id"]}, {"error", text}};
    host.send(response);
    EXPECT_EQ(agent.read_answer(), response);
  }
}

TEST(NativeHost, UnknownCommandErrorIsOnlyRewrittenForBackgroundInspection) {
  TestHost host;
  host.start();
  host.negotiate({"list_tabs"});
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  Json response = {{"id", (*request)["id"]}, {"error", "Unknown browser command."}};
  host.send(response);
  EXPECT_EQ(agent.read_answer(), response);
}

// A popup driver the test controls: it reports when it starts and what it saw, and can wait for
// the cancel flag.
struct FakeDriver {
  std::promise<bool> started;  // the cancel flag as seen at start
  std::atomic<bool> returned{false};
  std::atomic<int> runs{0};
  enum class Mode { kValue, kError, kWaitForCancel, kThrow } mode = Mode::kValue;
  std::chrono::milliseconds linger{0};  // extra time taken after seeing the flag

  ToolbarJobRunner runner() {
    return [this](const Json& payload, const std::string& title,
                  const std::atomic<bool>& cancel) -> Result<Json> {
      if (runs++ == 0) started.set_value(cancel.load());
      if (mode == Mode::kThrow) throw std::runtime_error("driver fault");
      if (mode == Mode::kError) return make_error(ErrorKind::kOther, "Driver says no.");
      if (mode == Mode::kWaitForCancel) {
        for (int i = 0; i < 2000 && !cancel.load(); ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(linger);
        returned = true;
        return make_error(ErrorKind::kOther, "The popup request was cancelled.");
      }
      returned = true;
      return Json{{"title", title}, {"extensions", payload["extensions"]}};
    };
  }
};

Json toolbar_result(const Json& request) {
  return Json{{"id", request["id"]},
              {"result", {{"tabTitle", "Product tab"}, {"extensions", {{{"name", "A"}}}}}}};
}

struct ToolbarFixture {
  explicit ToolbarFixture(FakeDriver& driver, std::chrono::milliseconds job_limit = 3000ms)
      : host([&] {
          HostOptions options;
          options.toolbar_runner = driver.runner();
          options.timings.toolbar_job = job_limit;
          return options;
        }()) {
    host.start();
    host.negotiate({"inspect_toolbar_popups", "list_tabs"});
  }
  TestHost host;
};

TEST(NativeHostToolbar, RunsTheDriverAndSendsToolbarDone) {
  FakeDriver driver;
  ToolbarFixture fixture(driver);
  TestHost& host = fixture.host;
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups", .args = {{"x", 1}}}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["command"], "inspect_toolbar_popups");
  EXPECT_EQ((*request)["args"], (Json{{"x", 1}}));
  host.send(toolbar_result(*request));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
  EXPECT_EQ(agent.read_answer(),
            (Json{{"result", {{"title", "Product tab"}, {"extensions", {{{"name", "A"}}}}}}}));
}

TEST(NativeHostToolbar, OneInspectionAtATime) {
  FakeDriver driver;
  ToolbarFixture fixture(driver);
  TestHost& host = fixture.host;
  TestAgent first(host.socket_path());
  first.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);

  TestAgent second(host.socket_path());
  second.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  EXPECT_EQ(second.read_answer(), error_object(kToolbarBusy));
  // Other commands still pass while the inspection waits.
  TestAgent other(host.socket_path());
  other.send(request_line(host.settings));
  auto other_request = host.next_frame();
  ASSERT_TRUE(other_request);
  EXPECT_EQ((*other_request)["command"], "list_tabs");
  host.send(response_to(*other_request, 1));
  EXPECT_EQ(other.read_answer(), response_to(*other_request, 1));

  host.send(toolbar_result(*request));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
  EXPECT_TRUE(first.read_answer());

  TestAgent third(host.socket_path());
  third.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto third_request = host.next_frame();
  ASSERT_TRUE(third_request);
  EXPECT_EQ((*third_request)["command"], "inspect_toolbar_popups");
  host.send(Json{{"id", (*third_request)["id"]}, {"error", "No product tab."}});
  EXPECT_EQ(third.read_answer(), (Json{{"id", (*third_request)["id"]}, {"error", "No product tab."}}));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*third_request)["id"]}}));
  EXPECT_EQ(driver.runs, 1);
}

TEST(NativeHostToolbar, CancelBeforeTheResponseReachesTheDriver) {
  FakeDriver driver;
  driver.mode = FakeDriver::Mode::kWaitForCancel;
  ToolbarFixture fixture(driver);
  TestHost& host = fixture.host;
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  host.send(Json{{"type", "toolbar_cancel"}, {"id", "00000000-0000-4000-8000-000000000000"}});
  host.send(Json{{"type", "toolbar_cancel"}, {"id", uppercase((*request)["id"])}});
  host.send(toolbar_result(*request));
  auto started = driver.started.get_future();
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(started.get());
  EXPECT_EQ(agent.read_answer(), error_object("The popup request was cancelled."));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
}

TEST(NativeHostToolbar, CancelWhileTheDriverRuns) {
  FakeDriver driver;
  driver.mode = FakeDriver::Mode::kWaitForCancel;
  ToolbarFixture fixture(driver, 60000ms);
  TestHost& host = fixture.host;
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  host.send(toolbar_result(*request));
  auto started = driver.started.get_future();
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(started.get());
  host.send(Json{{"type", "toolbar_cancel"}, {"id", (*request)["id"]}});
  EXPECT_EQ(agent.read_answer(), error_object("The popup request was cancelled."));
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
}

TEST(NativeHostToolbar, JobLimitCancelsAndWaitsForTheDriver) {
  FakeDriver driver;
  driver.mode = FakeDriver::Mode::kWaitForCancel;
  driver.linger = 300ms;
  ToolbarFixture fixture(driver, 200ms);
  TestHost& host = fixture.host;
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  host.send(toolbar_result(*request));
  EXPECT_EQ(agent.read_answer(), error_object(kToolbarCancelled));
  EXPECT_TRUE(driver.returned);
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
}

TEST(NativeHostToolbar, AgentLeavingStopsTheDriver) {
  FakeDriver driver;
  driver.mode = FakeDriver::Mode::kWaitForCancel;
  ToolbarFixture fixture(driver, 60000ms);
  TestHost& host = fixture.host;
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  host.send(toolbar_result(*request));
  auto started = driver.started.get_future();
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  agent.close();
  EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
  EXPECT_TRUE(driver.returned);
}

TEST(NativeHostToolbar, DriverErrorsAndFaults) {
  for (auto mode : {FakeDriver::Mode::kError, FakeDriver::Mode::kThrow}) {
    FakeDriver driver;
    driver.mode = mode;
    ToolbarFixture fixture(driver);
    TestHost& host = fixture.host;
    TestAgent agent(host.socket_path());
    agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
    auto request = host.next_frame_after_ready();
    ASSERT_TRUE(request);
    host.send(toolbar_result(*request));
    EXPECT_EQ(agent.read_answer(), error_object(mode == FakeDriver::Mode::kError
                                                    ? "Driver says no."
                                                    : kToolbarCancelled));
    EXPECT_EQ(host.next_frame(), (Json{{"type", "toolbar_done"}, {"id", (*request)["id"]}}));
  }
}

TEST(NativeHostToolbar, UnansweredInspectionGetsCancelNotToolbarDone) {
  FakeDriver driver;
  ToolbarFixture fixture(driver);
  TestHost& host = fixture.host;
  TestAgent agent(host.socket_path());
  agent.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto request = host.next_frame_after_ready();
  ASSERT_TRUE(request);
  agent.close();
  EXPECT_EQ(host.next_frame(), (Json{{"type", "cancel"}, {"id", (*request)["id"]}}));
  host.wait_handlers_idle();
  TestAgent next(host.socket_path());
  next.send(request_line(host.settings, {.command = "inspect_toolbar_popups"}));
  auto next_request = host.next_frame();
  ASSERT_TRUE(next_request);
  EXPECT_EQ((*next_request)["command"], "inspect_toolbar_popups");
}

TEST(NativeHostLife, EndOfInputEndsTheHostAndRemovesTheSocket) {
  HostOptions options;
  options.timings.request = 60000ms;
  TestHost host(options);
  host.start();
  host.negotiate({"list_tabs"});
  std::string path = host.socket_path();
  ASSERT_TRUE(std::filesystem::exists(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TestAgent waiting(path);
  waiting.send(request_line(host.settings));
  ASSERT_TRUE(host.next_frame_after_ready());
  host.end_input();
  auto result = host.wait_result();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  waiting.close();
}

TEST(NativeHostLife, BrokenFrameEndsTheHostWithItsError) {
  TestHost host;
  host.start();
  host.send_raw(std::string("\x01\x00\x00\x00{", 5));
  auto result = host.wait_result();
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message, "Invalid Chrome frame length.");
  EXPECT_FALSE(std::filesystem::exists(host.socket_path()));
}

TEST(NativeHostLife, ASecondHostOnTheSameChannelIsRefused) {
  TestHost first;
  first.start();
  ASSERT_TRUE(first.state);
  TestHost second({}, first.settings);
  second.start();
  auto result = second.wait_result();
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message, kChannelTaken);
  EXPECT_FALSE(second.next_frame(100ms));
  // The first host still serves, and its socket is untouched.
  TestAgent agent(first.socket_path());
  agent.send(request_line(first.settings));
  EXPECT_EQ(agent.read_answer(), error_object(kNotNegotiated));
}

TEST(NativeHostLife, AStaleSocketFileIsReplaced) {
  Settings settings = random_settings();
  std::string path = (*rendezvous_directory() / pipe_file_name(settings.channel)).string();
  { std::ofstream stale(path); }
  TestHost host({}, settings);
  host.start();
  ASSERT_TRUE(host.state);
  TestAgent agent(path);
  agent.send(request_line(settings));
  EXPECT_EQ(agent.read_answer(), error_object(kNotNegotiated));
}

}  // namespace
}  // namespace quorvane
