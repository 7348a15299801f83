// The MCP protocol loop: reads JSON-RPC lines from a Transport, answers `initialize`, `ping`,
// `server/discover`, `tools/list` and `tools/call`, refuses everything else, and writes each reply
// as one line.
//
// Both protocol eras are served, side by side on one connection. A request whose `params._meta`
// names a protocol version (and `server/discover`, always) is served statelessly: its own `_meta`
// gives the version and the client kind, whatever came before it. Every other request belongs to
// the handshake era: tools need a prior `initialize`, whose clientInfo names the client.
//
// Tool calls run concurrently as their own coroutines, at most kMaxRunningCalls at once; further
// calls wait their turn in a backlog of at most kMaxWaitingCalls, and while the backlog is full
// (or the calls held carry more than kMaxHeldCallBytes of request text) the session reads no more
// input, which pushes back on the agent. A waiting call starts only while the agent is taking its
// answers (the transport has room for them): an agent that stops reading starts no new browser
// work. `notifications/cancelled` cancels the call with that request id, running or waiting, and a
// cancelled call is never answered. run() must be started on a strand (or a single-threaded
// executor): all of the session's coroutines share its state without locks. At the end of input,
// calls still running are cancelled, their work is awaited, and the transport is closed.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/channel.hpp>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "mcp/call_cancellation.h"
#include "mcp/json_rpc.h"
#include "mcp/server_identity.h"
#include "mcp/tool_server.h"
#include "mcp/transport.h"

namespace quorvane {

inline constexpr std::string_view kClosedBeforeInitializing =
    "The agent closed the connection before initializing.";

// Tool calls running at once: the native host serves 16 connections.
inline constexpr std::size_t kMaxRunningCalls = 16;
// Tool calls read and waiting for a turn; cancellation and ping are read while there is room.
inline constexpr std::size_t kMaxWaitingCalls = 64;
// Request text of the calls running and waiting (their arguments are held parsed, several times
// that size): past it, no more input is read until a call ends.
inline constexpr std::size_t kMaxHeldCallBytes = 4u << 20;

class McpSession {
 public:
  McpSession(Transport& transport, ToolServer& tools) : transport_(transport), tools_(tools) {}

  // Serves until the input ends: ok when the agent had initialized the session or had a stateless
  // request served, else the error "The agent closed the connection before initializing." (or
  // the input's read error).
  asio::awaitable<Status> run();

  // Tool calls read and not yet finished, running or waiting (for tests).
  std::size_t running_calls() const { return running_.size(); }
  // Tool calls waiting for a turn (for tests).
  std::size_t waiting_calls() const { return waiting_.size(); }

 private:
  // A tool call read and waiting for a turn.
  struct QueuedCall {
    Json id;
    std::string name;
    Json arguments;
    std::string client_kind;
    ProtocolEra era;
    std::shared_ptr<CallCancellation> cancellation;
    std::size_t weight = 0;  // the length of its request line
  };

  asio::awaitable<void> handle_line(std::string line);
  asio::awaitable<void> handle_request(json_rpc::Message& request);
  asio::awaitable<void> handle_handshake_request(json_rpc::Message& request);
  asio::awaitable<void> handle_stateless_request(json_rpc::Message& request);
  void handle_notification(const json_rpc::Message& notification);
  asio::awaitable<void> initialize(const json_rpc::Message& request);
  asio::awaitable<void> queue_tool_call(json_rpc::Message& request, std::string client_kind,
                                        ProtocolEra era);
  // Starts waiting calls while there are turns free and the agent takes its answers; ends when
  // the input has ended and no call waits.
  asio::awaitable<void> admit_calls();
  asio::awaitable<void> run_tool_call(QueuedCall call);
  // Takes a call off the backlog (cancelled, or never to be started) without answering it.
  void drop_waiting_call(std::size_t index);
  void call_ended(const Json& id, std::size_t weight);
  void task_ended();
  bool backlog_full() const;
  asio::awaitable<void> wait_for_backlog_room();
  asio::awaitable<void> finish_running_calls();
  asio::awaitable<void> reply(const Json& id, const Json& result);
  asio::awaitable<void> reply_text(const Json& id, std::string_view result_text);
  asio::awaitable<void> refuse(const Json& id, int code, std::string_view message,
                               const Json& data = nullptr);

  Transport& transport_;
  ToolServer& tools_;
  bool initialized_ = false;
  bool served_stateless_ = false;  // a stateless request passed its `_meta` check
  std::string client_name_;  // clientInfo.name of `initialize`
  // Calls read and not yet finished, running or waiting, by json_rpc::id_key.
  std::map<std::string, std::shared_ptr<CallCancellation>> running_;
  std::deque<QueuedCall> waiting_;
  std::size_t active_calls_ = 0;   // calls started and not yet finished
  std::size_t held_bytes_ = 0;     // request text of the calls in running_
  std::size_t line_bytes_ = 0;     // length of the line being handled
  bool input_ended_ = false;
  std::size_t tasks_ = 0;          // running calls, and the admitting coroutine
  using Signal = asio::experimental::channel<void(asio::error_code, bool)>;
  std::optional<Signal> backlog_room_;  // a call ended or left the backlog
  std::optional<Signal> call_queued_;   // a call joined the backlog, or a turn came free
  std::optional<asio::experimental::channel<void(asio::error_code, bool)>> all_done_;
};

}  // namespace quorvane
