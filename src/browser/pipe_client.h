// The pipe client: each browser request is one exchange on its own connection to the native
// host's pipe: connect (retrying briefly while the pipe is busy), send one IncomingRequest, read
// one connector response, close. One time limit covers the whole exchange.
//
// Requests are independent and may run concurrently from the coroutines of one strand (the
// session's); they share the read-only channel, secret and agent id, and the turns: at most
// `concurrent` of them hold a connection to the host at once, so that one agent leaves the host's
// other connections to the others. The rest wait their turn, first come first served, with their
// time limits running. A caller that is cancelled (for example by losing a race
// against the agent's cancellation) drops the request: the connection is closed at once, which
// tells the host to withdraw the request from the extension.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "mcp/browser_client.h"
#include "wire/uuid.h"

namespace quorvane {

inline constexpr std::string_view kOpenSidePanel =
    "Open the Chrome side panel and choose Connect agent.";
inline constexpr std::string_view kConnectorBusy = "The Chrome connector is busy.";
inline constexpr std::string_view kNoTimelyResponse = "Chrome did not respond in time.";

struct PipeClientLimits {
  std::chrono::milliseconds normal{12000};      // every command but the two inspections
  std::chrono::milliseconds inspection{54000};  // inspect_toolbar_popups, inspect_extension_popups
  std::chrono::milliseconds busy_wait{25};      // pause after a busy connection attempt
  int connect_attempts = 20;
  int concurrent = 8;                           // requests of this process holding a connection
};

// Turns for a fixed number of holders, handed out first come first served. Used from one strand.
class RequestTurns {
 public:
  explicit RequestTurns(int count) : free_(count) {}

  // Waits for a turn until `deadline`; false when the deadline came first or the wait was
  // cancelled. A true answer must be matched by one give_back().
  asio::awaitable<bool> take(std::chrono::steady_clock::time_point deadline);
  void give_back();

 private:
  struct Waiter {
    explicit Waiter(asio::steady_timer timer_in) : timer(std::move(timer_in)) {}
    asio::steady_timer timer;  // expires at the deadline; cancelled when the turn is handed over
    bool granted = false;
  };
  int free_;
  std::deque<std::shared_ptr<Waiter>> waiting_;
};

// The overall limit for `command` (as the tool pipeline names it, before renaming).
std::chrono::milliseconds time_limit_for(std::string_view command, const PipeClientLimits& limits);

// The exchange's result, or the error of an exception it throws.
asio::awaitable<Result<Json>> settled_exchange(asio::awaitable<Result<Json>> exchange);

// The command as sent on the pipe: the background inspection goes out as
// "inspect_extensions_background", every other command under its own name.
std::string pipe_command_name(std::string_view command);

class PipeBrowserClient final : public BrowserClient {
 public:
  PipeBrowserClient(std::string channel, std::string secret, Uuid agent_id,
                    PipeClientLimits limits = {})
      : channel_(std::move(channel)),
        secret_(std::move(secret)),
        agent_id_(agent_id),
        limits_(limits),
        turns_(limits.concurrent) {}

  asio::awaitable<Result<Json>> request(const std::string& client_kind, const std::string& command,
                                        const Json& args) override;

 private:
  // One exchange; at `deadline` its connection closes and it ends with "Chrome did not respond in
  // time."
  asio::awaitable<Result<Json>> exchange(const std::string& client_kind, const std::string& command,
                                         const Json& args,
                                         std::chrono::steady_clock::time_point deadline);

  std::string channel_;
  std::string secret_;
  Uuid agent_id_;
  PipeClientLimits limits_;
  RequestTurns turns_;
};

}  // namespace quorvane
