// The named pipe facilities on their own: the host's listener (first instance, next instances,
// overlapped connect) and the agent's connect attempt (busy, not found, connected), with real pipes.
#include <windows.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/detached.hpp>
#include <optional>
#include <random>

#include "browser/pipe_client.h"
#include "gtest/gtest.h"
#include "main/settings.h"
#include "platform/pipe_connector.h"
#include "platform/pipe_listener.h"
#include "platform/wide_text.h"
#include "wire/connector_io.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

std::string fresh_channel() {
  std::random_device device;
  std::string channel;
  for (int i = 0; i < 40; ++i) channel += "0123456789abcdef"[device() % 16];
  return channel;
}

// Runs `task` on a local io_context, bounded in time, and returns its outcome.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> outcome;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { outcome.emplace(co_await std::move(task)); },
      asio::detached);
  io.restart();
  io.run_for(10s);
  if (!outcome) return T(make_error(ErrorKind::kTimeout, "The test's operation did not finish."));
  return std::move(*outcome);
}

TEST(NamedPipe, NobodyServingIsNotFound) {
  asio::io_context io;
  auto attempt = connect_pipe(io.get_executor(), fresh_channel());
  EXPECT_EQ(attempt.outcome, PipeConnectAttempt::Outcome::kNotFound);
}

TEST(NamedPipe, AllInstancesTakenIsBusyAndTheClientGivesUpAfterItsAttempts) {
  asio::io_context io;
  const std::string channel = fresh_channel();
  // One instance, held by a first client: every further open finds the pipe busy.
  HANDLE server = ::CreateNamedPipeW(utf8_to_wide(pipe_name(channel)).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  auto first = connect_pipe(io.get_executor(), channel);
  ASSERT_EQ(first.outcome, PipeConnectAttempt::Outcome::kConnected);
  auto second = connect_pipe(io.get_executor(), channel);
  EXPECT_EQ(second.outcome, PipeConnectAttempt::Outcome::kBusy);

  PipeBrowserClient client(channel, std::string(64, 'a'), Uuid{}, PipeClientLimits{});
  auto result = run(io, client.request("other", "list_spaces", Json::object()));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "The Chrome connector is busy.");
  ::CloseHandle(server);
}

TEST(NamedPipe, ListenerServesOneClientAfterAnotherWhileTheFirstStaysOpen) {
  asio::io_context io;
  const std::string channel = fresh_channel();
  auto listener = PipeListener::claim(io.get_executor(), channel);
  ASSERT_TRUE(listener.ok()) << listener.error().message;
  EXPECT_EQ((*listener)->address().wstring(), utf8_to_wide(pipe_name(channel)));

  // The first client connects before the host waits: it counts as connected.
  auto a = connect_pipe(io.get_executor(), channel);
  ASSERT_EQ(a.outcome, PipeConnectAttempt::Outcome::kConnected);
  auto served_a = run(io, (*listener)->accept());
  ASSERT_TRUE(served_a.ok()) << served_a.error().message;

  // A second client while the first connection is still open reaches the next instance.
  auto b = connect_pipe(io.get_executor(), channel);
  ASSERT_EQ(b.outcome, PipeConnectAttempt::Outcome::kConnected);
  auto served_b = run(io, (*listener)->accept());
  ASSERT_TRUE(served_b.ok()) << served_b.error().message;

  // Bytes pass both ways on each connection, and a closed client ends the host's read.
  EXPECT_TRUE(run(io, write_connector_line(*b.stream, "{\"to\":\"b\"}\n")).ok());
  auto line = run(io, read_connector_line(*served_b));
  ASSERT_TRUE(line.ok()) << line.error().message;
  EXPECT_EQ(*line, "{\"to\":\"b\"}\n");
  EXPECT_TRUE(run(io, write_connector_line(*served_a, "{\"to\":\"a\"}\n")).ok());
  auto answer = run(io, read_connector_line(*a.stream));
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(*answer, "{\"to\":\"a\"}\n");
  a.stream->close();
  auto after_close = run(io, read_connector_line(*served_a));
  ASSERT_FALSE(after_close.ok());
  EXPECT_EQ(after_close.error().message, "Incomplete or oversized connector message.");
}

TEST(NamedPipe, DroppingTheListenerCancelsAPendingWait) {
  asio::io_context io;
  auto listener = PipeListener::claim(io.get_executor(), fresh_channel());
  ASSERT_TRUE(listener.ok()) << listener.error().message;
  asio::cancellation_signal stop;
  std::optional<Result<PipeStream>> outcome;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> { outcome.emplace(co_await (*listener)->accept()); },
      asio::bind_cancellation_slot(stop.slot(), asio::detached));
  io.run_for(50ms);
  EXPECT_FALSE(outcome.has_value());
  stop.emit(asio::cancellation_type::all);
  io.restart();
  io.run_for(2s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->ok());
}

}  // namespace
}  // namespace quorvane
