#include "browser/pipe_client.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <system_error>

#include "platform/os_error.h"
#include "platform/pipe_connector.h"
#include "wire/connector_io.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

using namespace asio::experimental::awaitable_operators;

// Connects, pausing after each busy attempt; the open stream or the failure to report.
asio::awaitable<Result<PipeStream>> connect_with_retry(const std::string& channel,
                                                       const PipeClientLimits& limits) {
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
    pause.expires_after(limits.busy_wait);
    auto [ec] = co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return make_error(ErrorKind::kOther, "The browser request was abandoned.");
  }
  co_return make_error(ErrorKind::kOther, std::string(kConnectorBusy));
}

// The exchange with a thrown exception turned into its error: the `||` race ends early only when a
// branch completes without throwing.
asio::awaitable<Result<Json>> settled(asio::awaitable<Result<Json>> exchange) {
  try {
    co_return co_await std::move(exchange);
  } catch (const std::system_error& e) {
    co_return os_error(e.code().value(), "The browser request failed");
  } catch (const std::exception&) {
    co_return make_error(ErrorKind::kOther, "The browser request failed.");
  }
}

}  // namespace

asio::awaitable<Result<Json>> within_time_limit(asio::awaitable<Result<Json>> exchange,
                                                std::chrono::milliseconds limit) {
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  // The timer branch wins by running out. When the exchange settles first, the timer is cancelled
  // and its branch ends after the race is decided; it ends without an exception, so that a request
  // costs none (unwinding reads tables that otherwise stay out of memory). It can only end first
  // cancelled when the whole race is cancelled, and the request is then abandoned.
  auto outcome = co_await (settled(std::move(exchange)) ||
                           deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  if (std::get<0>(std::get<1>(outcome)))
    co_return make_error(ErrorKind::kOther, "The browser request was abandoned.");
  co_return make_error(ErrorKind::kOther, std::string(kNoTimelyResponse));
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
  co_return co_await within_time_limit(exchange(client_kind, command, args),
                                       time_limit_for(command, limits_));
}

asio::awaitable<Result<Json>> PipeBrowserClient::exchange(const std::string& client_kind,
                                                          const std::string& command,
                                                          const Json& args) {
  auto stream = co_await connect_with_retry(channel_, limits_);
  if (!stream.ok()) co_return std::move(stream).error();

  IncomingRequest request{secret_,     std::string(kConnectorVersion), agent_id_,
                          client_kind, pipe_command_name(command),     args};
  auto line = encode_connector_message(request);
  if (!line.ok()) co_return std::move(line).error();

  Status written = co_await write_connector_line(*stream, *line);
  if (!written.ok()) co_return std::move(written).error();
  auto answer = co_await read_connector_line(*stream);
  if (!answer.ok()) co_return std::move(answer).error();
  auto response = parse_json(*answer);
  if (!response.ok()) co_return std::move(response).error();
  co_return interpret_connector_response(std::move(*response));
}

}  // namespace quorvane
