#include "browser/pipe_client.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <system_error>

#include "platform/os_error.h"
#include "platform/pipe_connector.h"
#include "platform/stream_deadline.h"
#include "wire/connector_io.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

Error timed_out() { return make_error(ErrorKind::kOther, std::string(kNoTimelyResponse)); }

// Connects, pausing after each busy attempt; the open stream or the failure to report. A pause
// never reaches past `deadline`, and reaching it ends the attempts.
asio::awaitable<Result<PipeStream>> connect_with_retry(
    const std::string& channel, const PipeClientLimits& limits,
    std::chrono::steady_clock::time_point deadline) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (int attempt = 0; attempt < limits.connect_attempts; ++attempt) {
    PipeConnectAttempt connected = connect_pipe(executor, channel);
    switch (connected.outcome) {
      case PipeConnectAttempt::Outcome::kConnected:
        co_return std::move(*connected.stream);
      case PipeConnectAttempt::Outcome::kNotFound:
        co_return make_error(ErrorKind::kNotFound, std::string(kOpenSidePanel));
      case PipeConnectAttempt::Outcome::kFailed:
        co_return std::move(connected.error);
      case PipeConnectAttempt::Outcome::kBusy:
        break;
    }
    pause.expires_at(std::min(std::chrono::steady_clock::now() + limits.busy_wait, deadline));
    auto [ec] = co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return make_error(ErrorKind::kOther, "The browser request was abandoned.");
    if (std::chrono::steady_clock::now() >= deadline) co_return timed_out();
  }
  co_return make_error(ErrorKind::kOther, std::string(kConnectorBusy));
}

}  // namespace

asio::awaitable<bool> RequestTurns::take(std::chrono::steady_clock::time_point deadline) {
  if (free_ > 0 && waiting_.empty()) {
    --free_;
    co_return true;
  }
  auto waiter = std::make_shared<Waiter>(asio::steady_timer(co_await asio::this_coro::executor));
  waiter->timer.expires_at(deadline);
  waiting_.push_back(waiter);
  (void)co_await waiter->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  // A turn handed over as the deadline passed (or the wait was cancelled) is still this one's.
  if (waiter->granted) co_return true;
  std::erase(waiting_, waiter);
  co_return false;
}

void RequestTurns::give_back() {
  if (waiting_.empty()) {
    ++free_;
    return;
  }
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  next->granted = true;
  next->timer.cancel();
}

asio::awaitable<Result<Json>> settled_exchange(asio::awaitable<Result<Json>> exchange) {
  try {
    co_return co_await std::move(exchange);
  } catch (const std::system_error& e) {
    co_return os_error(e.code().value(), "The browser request failed");
  } catch (const std::exception&) {
    co_return make_error(ErrorKind::kOther, "The browser request failed.");
  }
}

std::chrono::milliseconds time_limit_for(std::string_view command, const PipeClientLimits& limits) {
  return command == "inspect_toolbar_popups" || command == "inspect_extension_popups"
             ? limits.inspection
             : limits.normal;
}

std::string pipe_command_name(std::string_view command) {
  return command == "inspect_extension_popups" ? "inspect_extensions_background"
                                               : std::string(command);
}

asio::awaitable<Result<Json>> PipeBrowserClient::request(const std::string& client_kind,
                                                         const std::string& command,
                                                         const Json& args) {
  auto deadline = std::chrono::steady_clock::now() + time_limit_for(command, limits_);
  struct Turn {
    RequestTurns& turns;
    bool held;
    ~Turn() {
      if (held) turns.give_back();
    }
  } turn{turns_, co_await turns_.take(deadline)};
  auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
  if (cancelled != asio::cancellation_type::none) {
    co_return make_error(ErrorKind::kOther, "The browser request was abandoned.");
  }
  if (!turn.held) co_return timed_out();
  co_return co_await settled_exchange(exchange(client_kind, command, args, deadline));
}

asio::awaitable<Result<Json>> PipeBrowserClient::exchange(
    const std::string& client_kind, const std::string& command, const Json& args,
    std::chrono::steady_clock::time_point deadline) {
  auto stream = co_await connect_with_retry(channel_, limits_, deadline);
  if (!stream.ok()) co_return std::move(stream).error();
  StreamDeadline limit(co_await asio::this_coro::executor, *stream, deadline);

  IncomingRequest request{secret_,     std::string(kConnectorVersion), agent_id_,
                          client_kind, pipe_command_name(command),     args};
  auto line = encode_connector_message(request);
  if (!line.ok()) co_return std::move(line).error();

  Status written = co_await write_connector_line(*stream, *line);
  if (!written.ok()) co_return limit.expired() ? timed_out() : std::move(written).error();
  auto answer = co_await read_connector_line(*stream);
  if (!answer.ok()) co_return limit.expired() ? timed_out() : std::move(answer).error();
  auto response = parse_json(*answer);
  if (!response.ok()) co_return std::move(response).error();
  co_return interpret_connector_response(std::move(*response));
}

}  // namespace quorvane
