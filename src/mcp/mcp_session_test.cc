// Replays the transcripts in src/mcp/testdata against a session on the in-memory transport, with
// the built-in catalog and a scripted browser.
#include "mcp/mcp_session.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <future>

#include "mcp/fake_browser.h"
#include "mcp/memory_transport.h"
#include "mcp/stream_transport.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

std::filesystem::path testdata() {
  return std::filesystem::path(QUORVANE_SOURCE_DIR) / "src/mcp/testdata";
}

std::vector<std::string> transcript_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testdata())) {
    if (entry.path().extension() == ".transcript") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Transcript {
  std::vector<std::string> setup;     // '!' lines
  std::vector<std::string> client;    // '>' lines
  std::vector<std::string> expected;  // '<' lines
  std::string outcome;                // '=' line
};

Transcript read_transcript(const std::string& name) {
  std::ifstream in(testdata() / (name + ".transcript"));
  Transcript t;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[0] == '#') continue;
    std::string body = line.substr(2);
    switch (line[0]) {
      case '!':
        t.setup.push_back(body);
        break;
      case '>':
        t.client.push_back(body);
        break;
      case '<':
        t.expected.push_back(body);
        break;
      case '=':
        t.outcome = body;
        break;
      default:
        ADD_FAILURE() << "unknown transcript line: " << line;
    }
  }
  return t;
}

// A sink whose bytes outlive it (the transport's writer thread owns and destroys the sink).
class SharedSink final : public ByteSink {
 public:
  explicit SharedSink(std::shared_ptr<std::string> data) : data_(std::move(data)) {}
  Status write_all(std::string_view bytes) override {
    data_->append(bytes);
    return {};
  }
  Status flush() override { return {}; }

 private:
  std::shared_ptr<std::string> data_;
};

class SessionTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(SessionTranscript, Replays) {
  Transcript t = read_transcript(GetParam());
  auto catalog = ToolCatalog::load();
  ASSERT_TRUE(catalog.ok());
  FakeBrowser browser;
  browser.answers.emplace("connection_info",
                          FakeBrowser::compatible_reply((*catalog)->tool_names()));
  for (const auto& setup : t.setup) {
    std::istringstream words(setup);
    std::string verb, command, rest;
    words >> verb >> command;
    std::getline(words >> std::ws, rest);
    if (verb == "hold") {
      browser.held.insert(command);
    } else if (verb == "answer") {
      browser.answers.insert_or_assign(command, *parse_json(rest));
    }
  }

  asio::io_context io;
  MemoryTransport transport(io.get_executor());
  ToolServer tools(browser);  // as the server mode serves: the embedded catalog, loaded on first call
  McpSession session(transport, tools);
  for (const auto& line : t.client) {
    if (line == "@too_long") {
      transport.push_too_long();
    } else {
      transport.push_line(line);
    }
  }
  auto outcome = asio::co_spawn(io, session.run(), asio::use_future);
  // Let everything queued settle (calls answer, cancelled ones stop) before the input ends.
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (io.run_one_for(20ms) == 0 && transport.waiting_for_input()) break;
  }
  transport.push_end();
  while (outcome.wait_for(0s) != std::future_status::ready &&
         std::chrono::steady_clock::now() < give_up) {
    io.run_one_for(20ms);
  }
  ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
  Status status = outcome.get();
  EXPECT_EQ(status.ok() ? "ok" : "error: " + status.error().message, t.outcome);
  EXPECT_TRUE(transport.closed());
  EXPECT_EQ(session.running_calls(), 0u);

  std::string tools_text = to_json_text((*catalog)->listed_tools());
  std::vector<std::string> expected;
  for (std::string line : t.expected) {
    auto at = line.find("\"@TOOLS\"");
    if (at != std::string::npos) line.replace(at, 8, tools_text);
    expected.push_back(line);
  }
  std::vector<std::string> written = transport.written();
  std::sort(expected.begin(), expected.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
  for (const auto& held : browser.held) {
    for (const auto& sent : browser.sent) {
      if (sent.command == held) {
        EXPECT_GT(browser.abandoned, 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transcripts, SessionTranscript, ::testing::ValuesIn(transcript_names()),
                         [](const auto& info) { return info.param; });

// Cancellation matches the request id exactly, type included, and leaves the session serving.
TEST(SessionCancellation, MatchesTheIdExactly) {
  auto catalog = ToolCatalog::load();
  ASSERT_TRUE(catalog.ok());
  FakeBrowser browser;
  browser.answers.emplace("connection_info",
                          FakeBrowser::compatible_reply((*catalog)->tool_names()));
  browser.held.insert("list_tabs");
  asio::io_context io;
  MemoryTransport transport(io.get_executor());
  ToolServer tools(*catalog, browser);
  McpSession session(transport, tools);
  auto settle = [&] {
    for (int i = 0; i < 500 && !(io.run_one_for(20ms) == 0 && transport.waiting_for_input()); ++i) {
    }
  };
  auto outcome = asio::co_spawn(io, session.run(), asio::use_future);
  transport.push_line(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
  transport.push_line(
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_tabs","arguments":{"spaceId":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"}}})");
  settle();
  EXPECT_EQ(session.running_calls(), 1u);
  transport.push_line(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"5"}})");
  settle();
  EXPECT_EQ(session.running_calls(), 1u);
  EXPECT_EQ(browser.abandoned, 0);
  transport.push_line(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  settle();
  EXPECT_EQ(session.running_calls(), 0u);
  EXPECT_EQ(browser.abandoned, 1);
  // The id is free again, and the cancelled call was never answered.
  transport.push_line(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
  transport.push_end();
  settle();
  ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(outcome.get().ok());
  ASSERT_EQ(transport.written().size(), 2u);
  EXPECT_EQ(transport.written()[1], R"({"id":5,"jsonrpc":"2.0","result":{}})");
}

// A session whose agent sends many calls: a fixture around the in-memory transport.
class SessionBackPressure : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ToolCatalog::load();
    ASSERT_TRUE(loaded.ok());
    catalog_ = *loaded;
    browser_.answers.emplace("connection_info",
                             FakeBrowser::compatible_reply(catalog_->tool_names()));
    outcome_ = asio::co_spawn(io_, session_.run(), asio::use_future);
    transport_.push_line(
        R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
    settle();
  }

  void settle() {
    for (int i = 0; i < 500 && io_.run_one_for(20ms) != 0; ++i) {
    }
  }
  void call(int id) {
    transport_.push_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                         R"(,"method":"tools/call","params":{"name":"list_tabs","arguments":{"spaceId":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"}}})");
  }
  void cancel(int id) {
    transport_.push_line(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
        std::to_string(id) + "}}");
  }
  int sent(const std::string& command) const {
    return static_cast<int>(std::count_if(browser_.sent.begin(), browser_.sent.end(),
                                          [&](const auto& s) { return s.command == command; }));
  }
  bool answered(int id) const {
    const std::string prefix = R"({"id":)" + std::to_string(id) + ",";
    return std::any_of(transport_.written().begin(), transport_.written().end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
  }
  Status finish() {
    transport_.push_end();
    settle();
    EXPECT_EQ(outcome_.wait_for(5s), std::future_status::ready);
    return outcome_.get();
  }

  asio::io_context io_;
  std::shared_ptr<const ToolCatalog> catalog_;
  FakeBrowser browser_;
  MemoryTransport transport_{io_.get_executor()};
  ToolServer tools_{browser_};
  McpSession session_{transport_, tools_};
  std::future<Status> outcome_;
};

// At most 16 calls run; the next ones wait, where a cancel takes them out unanswered and ping is
// still answered; once the backlog is full the session stops reading.
TEST_F(SessionBackPressure, SixteenRunTheRestWaitAndAFullBacklogStopsReading) {
  browser_.held.insert("list_tabs");
  for (int id = 1; id <= 26; ++id) call(id);
  settle();
  EXPECT_EQ(sent("list_tabs"), 16);
  EXPECT_EQ(session_.running_calls(), 26u);
  EXPECT_EQ(session_.waiting_calls(), 10u);

  transport_.push_line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  cancel(20);  // waiting: leaves at once, unanswered, never sent
  cancel(1);   // running: abandoned, and its turn goes to the first waiting call
  settle();
  EXPECT_EQ(transport_.written().back(), R"({"id":"p","jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(session_.waiting_calls(), 8u);
  EXPECT_EQ(browser_.abandoned, 1);
  EXPECT_EQ(sent("list_tabs"), 17);

  for (int id = 27; id <= 100; ++id) call(id);
  transport_.push_line(R"({"jsonrpc":"2.0","id":"q","method":"ping"})");
  settle();
  EXPECT_EQ(session_.waiting_calls(), kMaxWaitingCalls);
  EXPECT_TRUE(transport_.input_pending());  // the ping and the last calls wait in the input
  EXPECT_EQ(sent("list_tabs"), 17);

  browser_.release_held();
  settle();
  EXPECT_TRUE(finish().ok());
  EXPECT_FALSE(answered(1));
  EXPECT_FALSE(answered(20));
  EXPECT_TRUE(answered(2));
  EXPECT_TRUE(answered(26));
  EXPECT_TRUE(std::count(transport_.written().begin(), transport_.written().end(),
                         R"({"id":"q","jsonrpc":"2.0","result":{}})") == 1);
  EXPECT_EQ(sent("list_tabs"), 99);  // every call but the one cancelled while it waited
}

// An agent that stops reading gets no new browser work: its calls wait, then its input waits.
// Once it reads again, every call runs and is answered.
TEST_F(SessionBackPressure, AnAgentThatStopsReadingStartsNoBrowserWork) {
  transport_.stall_output(true);
  for (int id = 1; id <= 200; ++id) call(id);
  settle();
  EXPECT_EQ(sent("connection_info"), 0);
  EXPECT_EQ(session_.waiting_calls(), kMaxWaitingCalls);
  EXPECT_TRUE(transport_.input_pending());

  transport_.stall_output(false);
  settle();
  EXPECT_TRUE(finish().ok());
  EXPECT_EQ(sent("list_tabs"), 200);
  EXPECT_TRUE(answered(1));
  EXPECT_TRUE(answered(200));
}

// The real transport over byte streams, run as in the process (the runtime's own thread runs the
// session while the transport's threads feed it): an oversized line is refused without ending the
// session, lines split across reads are joined, and the replies come out as whole lines.
::testing::AssertionResult run_oversized_line_and_split_reads(const std::shared_ptr<const ToolCatalog>& catalog) {
  static const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})"
      "\n" +
      std::string(kMaxInboundLine + 100, 'x') + "\n" +
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\r\n" +
      R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  FakeBrowser browser;
  asio::io_context io;
  auto output = std::make_shared<std::string>();
  std::future<Status> outcome;
  {
    StreamTransport transport(io.get_executor(), std::make_unique<StringByteSource>(input, 7000),
                              std::make_unique<SharedSink>(output));
    ToolServer tools(catalog, browser);
    McpSession session(transport, tools);
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    outcome = asio::co_spawn(io, session.run(), asio::use_future);
    bool finished = outcome.wait_for(20s) == std::future_status::ready;
    io.stop();
    runner.join();
    if (!finished) return ::testing::AssertionFailure() << "the session never saw the end of input";
  }
  if (!outcome.get().ok()) return ::testing::AssertionFailure() << "the session failed";
  std::vector<std::string> lines;
  std::istringstream written(*output);
  for (std::string line; std::getline(written, line);) lines.push_back(line);
  const std::string expected[] = {
      R"({"error":{"code":-32600,"message":"The message is too large."},"id":null,"jsonrpc":"2.0"})",
      R"({"id":2,"jsonrpc":"2.0","result":{}})",
      R"({"id":3,"jsonrpc":"2.0","result":{}})",
  };
  if (lines.size() != 4 ||
      !lines[0].starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities")") ||
      !std::equal(lines.begin() + 1, lines.end(), std::begin(expected))) {
    return ::testing::AssertionFailure() << "unexpected output: " << output->substr(0, 400);
  }
  return ::testing::AssertionSuccess();
}

TEST(StreamTransportSession, OversizedLineAndSplitReads) {
  auto catalog = ToolCatalog::load();
  ASSERT_TRUE(catalog.ok());
  EXPECT_TRUE(run_oversized_line_and_split_reads(*catalog));
}

// The same scenario many times over, to catch a lost wake-up between the transport's threads and
// the session. QUORVANE_STRESS_RUNS sets the count (the ThreadSanitizer stage raises it).
TEST(StreamTransportStress, OversizedLineAndSplitReadsRepeated) {
  int runs = 20;
  if (const char* text = std::getenv("QUORVANE_STRESS_RUNS")) runs = std::max(1, std::atoi(text));
  auto catalog = ToolCatalog::load();
  ASSERT_TRUE(catalog.ok());
  for (int run = 0; run < runs; ++run) {
    ASSERT_TRUE(run_oversized_line_and_split_reads(*catalog)) << "run " << run + 1 << " of " << runs;
  }
}

}  // namespace
}  // namespace quorvane
