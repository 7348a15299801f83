// The named pipe facilities on their own: the host's listener (first instance, next instances,
// overlapped connect) and the agent's connect attempt (busy, not found, connected), with real pipes.
#include <windows.h>
#include <aclapi.h>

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
#include "platform/process_user-win32.h"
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
  // The listener keeps a connect pending: the context never runs out of work, so it is stopped.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        outcome.emplace(co_await std::move(task));
        io.stop();
      },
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

// A client of this process's own, opened the way an agent opens the pipe but without its checks.
HANDLE open_client(const std::string& channel) {
  return ::CreateFileW(utf8_to_wide(pipe_name(channel)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
}

TEST(NamedPipe, ClientsThatLeaveBeforeTheyAreServedNeverEndAccepting) {
  struct Case {
    const char* what;
    int leaving;  // clients that connect and close before the host takes them
  };
  const Case cases[] = {{"one client left", 1}, {"a burst of clients left", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    const std::string channel = fresh_channel();
    auto listener = PipeListener::claim(io.get_executor(), channel);
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    for (int i = 0; i < c.leaving; ++i) {
      HANDLE gone = open_client(channel);
      if (gone != INVALID_HANDLE_VALUE) ::CloseHandle(gone);
      // The host takes a connection now and then, as its permits allow.
      if (i % 8 == 7) {
        EXPECT_TRUE(run(io, (*listener)->accept()).ok());
      }
    }
    // An agent that comes afterwards is served: its bytes reach the host. Until the host has
    // taken the connections of the clients that left, the agent may find the pipe busy.
    std::optional<PipeStream> agent;
    for (int tries = 0; !agent; ++tries) {
      ASSERT_LT(tries, c.leaving + 2);
      auto attempt = connect_pipe(io.get_executor(), channel);
      if (attempt.outcome == PipeConnectAttempt::Outcome::kConnected) {
        agent = std::move(attempt.stream);
        break;
      }
      ASSERT_EQ(attempt.outcome, PipeConnectAttempt::Outcome::kBusy) << attempt.error.message;
      EXPECT_TRUE(run(io, (*listener)->accept()).ok());
    }
    ASSERT_TRUE(run(io, write_connector_line(*agent, "{\"agent\":1}\n")).ok());
    for (int taken = 0;; ++taken) {
      ASSERT_LT(taken, c.leaving + 1);
      auto served = run(io, (*listener)->accept());
      ASSERT_TRUE(served.ok()) << served.error().message;
      auto line = run(io, read_connector_line(*served));
      if (line.ok()) {
        EXPECT_EQ(*line, "{\"agent\":1}\n");
        break;
      }
    }
  }
}

TEST(NamedPipe, ThePipeAdmitsItsOwnUserAlone) {
  asio::io_context io;
  const std::string channel = fresh_channel();
  auto listener = PipeListener::claim(io.get_executor(), channel);
  ASSERT_TRUE(listener.ok()) << listener.error().message;
  HANDLE client = open_client(channel);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the DACL inherits nothing";
  ASSERT_NE(dacl, nullptr) << "a null DACL would admit everyone";
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE),
            FILE_GENERIC_READ | FILE_GENERIC_WRITE);
  PSID sid = &allowed->SidStart;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  auto user = current_user_sid();
  ASSERT_TRUE(user.ok()) << user.error().message;
  EXPECT_TRUE(same_sid(UserSid(bytes, bytes + ::GetLengthSid(sid)), *user));
  ::LocalFree(descriptor);
  ::CloseHandle(client);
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
