#include "browser/pipe_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <cstring>
#include <filesystem>
#include <future>

#include "platform/rendezvous.h"
#include "platform/system.h"
#include "wire/connector_io.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Socket = asio::local::stream_protocol::socket;

const std::string kSecret(64, 'a');

std::string random_channel() {
  std::uint8_t bytes[20];
  EXPECT_TRUE(fill_secure_random(bytes).ok());
  std::string channel;
  for (auto b : bytes) {
    channel += "0123456789abcdef"[b >> 4];
    channel += "0123456789abcdef"[b & 15];
  }
  return channel;
}

Uuid test_agent_id() { return *Uuid::parse("0b2f8a4c-1d3e-4f50-9a6b-7c8d9e0f1a2b"); }

// A stand-in for the native host on a fresh channel: a listening socket at the real rendezvous
// path, removed again when the test ends.
class ScriptedHost {
 public:
  explicit ScriptedHost(asio::io_context& io, int backlog = 16)
      : channel_(random_channel()), acceptor_(io) {
    path_ = (*rendezvous_directory() / pipe_file_name(channel_)).string();
    acceptor_.open(asio::local::stream_protocol());
    acceptor_.bind(asio::local::stream_protocol::endpoint(path_));
    acceptor_.listen(backlog);
  }
  ~ScriptedHost() {
    acceptor_.close();
    std::filesystem::remove(path_);
  }
  const std::string& channel() const { return channel_; }
  asio::local::stream_protocol::acceptor& acceptor() { return acceptor_; }
  const std::string& path() const { return path_; }

 private:
  std::string channel_;
  std::string path_;
  asio::local::stream_protocol::acceptor acceptor_;
};

// Runs `io` until `future` is ready (bounded), then returns its value.
template <class T>
T finish(asio::io_context& io, std::future<T>& future) {
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (future.wait_for(0s) != std::future_status::ready &&
         std::chrono::steady_clock::now() < give_up) {
    io.run_one_for(20ms);
  }
  EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
  return future.get();
}

// The host's side of one exchange: accept, read the request line, then answer with `answer`
// (nothing when empty) and close; the received request line goes to `received`.
asio::awaitable<void> serve_once(ScriptedHost& host, std::string answer, std::string* received) {
  Socket peer = co_await host.acceptor().async_accept(asio::use_awaitable);
  auto line = co_await read_connector_line(peer);
  if (line.ok() && received != nullptr) *received = *line;
  if (!answer.empty()) (void)co_await write_connector_line(peer, answer);
}

// A host that refuses the connection once the request has arrived, without reading it: the
// client's read then sees the connection reset rather than an orderly end.
asio::awaitable<void> refuse_unread(ScriptedHost& host) {
  Socket peer = co_await host.acceptor().async_accept(asio::use_awaitable);
  co_await peer.async_wait(Socket::wait_read, asio::use_awaitable);
  peer.close();
}

// The host's side of an exchange that is never answered: true once the client closed the pipe.
asio::awaitable<bool> wait_for_client_close(ScriptedHost& host, std::string* received) {
  Socket peer = co_await host.acceptor().async_accept(asio::use_awaitable);
  auto line = co_await read_connector_line(peer);
  if (line.ok()) *received = *line;
  char byte;
  auto [ec, n] = co_await peer.async_read_some(asio::buffer(&byte, 1),
                                               asio::experimental::as_tuple(asio::use_awaitable));
  co_return ec == asio::error::eof;
}

Result<Json> request(asio::io_context& io, const std::string& channel, const std::string& command,
                     Json args = Json::object(), PipeClientLimits limits = {}) {
  PipeBrowserClient client(channel, kSecret, test_agent_id(), limits);
  // use_future needs a default-constructible value.
  auto task = [&]() -> asio::awaitable<std::optional<Result<Json>>> {
    co_return co_await client.request("claude", command, args);
  };
  auto future = asio::co_spawn(io, task(), asio::use_future);
  auto result = finish(io, future);
  if (!result) return make_error(ErrorKind::kOther, "test: the request did not finish");
  return std::move(*result);
}

TEST(PipeClient, LimitsAndCommandNames) {
  PipeClientLimits limits;
  EXPECT_EQ(limits.normal, 12s);
  EXPECT_EQ(limits.inspection, 54s);
  EXPECT_EQ(limits.busy_wait, 25ms);
  EXPECT_EQ(limits.connect_attempts, 20);
  EXPECT_EQ(time_limit_for("inspect_extension_popups", limits), 54s);
  EXPECT_EQ(time_limit_for("inspect_toolbar_popups", limits), 54s);
  EXPECT_EQ(time_limit_for("inspect_extensions_background", limits), 12s);
  EXPECT_EQ(time_limit_for("list_spaces", limits), 12s);
  EXPECT_EQ(pipe_command_name("inspect_extension_popups"), "inspect_extensions_background");
  EXPECT_EQ(pipe_command_name("inspect_toolbar_popups"), "inspect_toolbar_popups");
  EXPECT_EQ(pipe_command_name("inspect_extensions_background"), "inspect_extensions_background");
}

TEST(PipeClient, NoHostIsNotFound) {
  asio::io_context io;
  auto result = request(io, random_channel(), "list_spaces");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(result.error().message, kOpenSidePanel);
}

TEST(PipeClient, StaleSocketFileIsNotFound) {
  asio::io_context io;
  std::string channel;
  {
    ScriptedHost host(io);
    channel = host.channel();
    host.acceptor().close();  // the file stays behind
    auto result = request(io, channel, "list_spaces");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, kOpenSidePanel);
  }
}

TEST(PipeClient, SendsTheRequestAndReturnsTheResult) {
  const struct {
    const char* command;
    const char* sent_command;
    const char* answer;
    Result<Json> expected;
  } cases[] = {
      {"list_spaces", "list_spaces", R"({"result":{"spaces":[]}})",
       Json{{"spaces", Json::array()}}},
      {"inspect_extension_popups", "inspect_extensions_background", R"({"result":null})",
       Json(nullptr)},
      {"click", "click", R"({"error":"No such tab.","result":1})",
       make_error(ErrorKind::kOther, "No such tab.")},
      {"click", "click", R"({"error":42})",
       make_error(ErrorKind::kOther, "Chrome returned an incomplete response.")},
      {"click", "click", R"([1,2])",
       make_error(ErrorKind::kOther, "Chrome returned an incomplete response.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    asio::io_context io;
    ScriptedHost host(io);
    std::string received;
    asio::co_spawn(io, serve_once(host, std::string(c.answer) + "\n", &received), asio::detached);
    auto result = request(io, host.channel(), c.command, Json{{"b", 1}, {"a", "x"}});
    EXPECT_EQ(result.ok(), c.expected.ok());
    if (result.ok() && c.expected.ok()) {
      EXPECT_EQ(*result, *c.expected);
    } else if (!result.ok() && !c.expected.ok()) {
      EXPECT_EQ(result.error(), c.expected.error());
    }
    EXPECT_EQ(received,
              std::string(R"({"secret":")") + kSecret +
                  R"(","version":"1.0.4","agentId":"0b2f8a4c-1d3e-4f50-9a6b-7c8d9e0f1a2b",)"
                  R"("client":"claude","command":")" +
                  c.sent_command + R"(","args":{"a":"x","b":1}})" + "\n");
  }
}

TEST(PipeClient, HostClosingWithoutAnswerOrWithHugeAnswerIsIncomplete) {
  for (std::string answer : {std::string(), std::string(300000, ' ') + "{}\n"}) {
    asio::io_context io;
    ScriptedHost host(io);
    asio::co_spawn(io, serve_once(host, answer, nullptr), asio::detached);
    auto result = request(io, host.channel(), "list_tabs");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Incomplete or oversized connector message.");
    EXPECT_EQ(result.error().kind, ErrorKind::kInvalidData);
  }
}

TEST(PipeClient, HostClosingWithoutReadingIsIncomplete) {
  asio::io_context io;
  ScriptedHost host(io);
  asio::co_spawn(io, refuse_unread(host), asio::detached);
  auto result = request(io, host.channel(), "list_tabs");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Incomplete or oversized connector message.");
}

TEST(PipeClient, SilentHostRunsIntoTheTimeLimitAndSeesThePipeClose) {
  asio::io_context io;
  ScriptedHost host(io);
  std::string received;
  auto closed = asio::co_spawn(io, wait_for_client_close(host, &received), asio::use_future);
  PipeClientLimits limits;
  limits.normal = 200ms;
  auto result = request(io, host.channel(), "list_spaces", Json::object(), limits);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kNoTimelyResponse);
  EXPECT_TRUE(finish(io, closed));
  EXPECT_NE(received.find(R"("command":"list_spaces")"), std::string::npos);
}

// A failure inside the exchange is reported as itself, at once; only a silent exchange runs into
// the limit.
TEST(PipeClient, AnExchangeThatThrowsReportsItsError) {
  auto throws_system_error = []() -> asio::awaitable<Result<Json>> {
    throw std::system_error(std::make_error_code(std::errc::connection_aborted));
    co_return Json();
  };
  auto throws_other = []() -> asio::awaitable<Result<Json>> {
    throw std::runtime_error("something inside");
    co_return Json();
  };
  for (auto* exchange : {+throws_system_error, +throws_other}) {
    asio::io_context io;
    auto task = [&]() -> asio::awaitable<std::optional<Result<Json>>> {
      co_return co_await settled_exchange(exchange());
    };
    auto future = asio::co_spawn(io, task(), asio::use_future);
    io.run_for(30s);
    // The future's value is set through Asio's promise executor, which may be a moment later.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto result = *future.get();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message, kNoTimelyResponse);
    EXPECT_TRUE(result.error().message.starts_with("The browser request failed"))
        << result.error().message;
  }
}

TEST(PipeClient, DroppingTheRequestClosesThePipe) {
  asio::io_context io;
  ScriptedHost host(io);
  std::string received;
  auto closed = asio::co_spawn(io, wait_for_client_close(host, &received), asio::use_future);
  PipeBrowserClient client(host.channel(), kSecret, test_agent_id());
  // The caller gives up once the host has the request, as the tool pipeline does on cancellation.
  auto abandon = [&]() -> asio::awaitable<void> {
    asio::steady_timer poll(co_await asio::this_coro::executor);
    while (received.empty()) {
      poll.expires_after(5ms);
      co_await poll.async_wait(asio::use_awaitable);
    }
  };
  auto race = [&]() -> asio::awaitable<std::size_t> {
    auto outcome = co_await (client.request("other", "snapshot", Json::object()) || abandon());
    co_return outcome.index();
  };
  auto winner = asio::co_spawn(io, race(), asio::use_future);
  EXPECT_EQ(finish(io, winner), 1u);
  EXPECT_TRUE(finish(io, closed));
}

// Fills the host's backlog with connections nobody accepts, until the next one would be refused.
std::vector<int> fill_backlog(const ScriptedHost& host) {
  std::vector<int> fillers;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, host.path().c_str());
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (rc != 0) {
      EXPECT_EQ(errno, EAGAIN);
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  return fillers;
}

// A pipe that stays busy: the attempts run out, or first the time limit, which covers connecting.
TEST(PipeClient, FullBacklogIsBusyOrRunsIntoTheTimeLimit) {
  const struct {
    std::chrono::milliseconds limit;
    std::string_view message;
  } cases[] = {{12000ms, kConnectorBusy}, {60ms, kNoTimelyResponse}};
  for (const auto& c : cases) {
    asio::io_context io;
    ScriptedHost host(io, 0);
    std::vector<int> fillers = fill_backlog(host);
    PipeClientLimits limits;
    limits.normal = c.limit;
    auto result = request(io, host.channel(), "list_spaces", Json::object(), limits);
    for (int fd : fillers) ::close(fd);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().kind, ErrorKind::kOther);
  }
}

TEST(PipeClient, BusyPipeThatFreesUpIsRetried) {
  asio::io_context io;
  ScriptedHost host(io, 0);
  std::vector<int> fillers = fill_backlog(host);
  ASSERT_FALSE(fillers.empty());
  // After a few busy attempts the host takes the waiting connections, then serves the client.
  auto host_side = [&]() -> asio::awaitable<void> {
    asio::steady_timer later(co_await asio::this_coro::executor, 60ms);
    co_await later.async_wait(asio::use_awaitable);
    std::vector<Socket> taken;
    for (std::size_t i = 0; i < fillers.size(); ++i) {
      taken.push_back(co_await host.acceptor().async_accept(asio::use_awaitable));
    }
    co_await serve_once(host, "{\"result\":\"served\"}\n", nullptr);
  };
  asio::co_spawn(io, host_side(), asio::detached);
  auto result = request(io, host.channel(), "list_spaces");
  for (int fd : fillers) ::close(fd);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(*result, "served");
}

}  // namespace
}  // namespace quorvane
