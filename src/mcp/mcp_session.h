// The MCP protocol loop: reads JSON-RPC lines from a Transport, answers `initialize`, `ping`,
// `server/discover`, `tools/list` and `tools/call`, refuses everything else, and writes each reply
// as one line.
//
// Both protocol eras are served, side by side on one connection. A request whose `params._meta`
// names a protocol version (and `server/discover`, always) is served statelessly: its own `_meta`
// gives the version and the client kind, whatever came before it. Every other request belongs to
// the handshake era: tools need a prior `initialize`, whose clientInfo names the client.
//
// Tool calls run concurrently as their own coroutines; `notifications/cancelled` cancels the call
// with that request id, and a cancelled call is never answered. run() must be started on a strand
// (or a single-threaded executor): all of the session's coroutines share its state without locks.
// At the end of input, calls still running are cancelled, their work is awaited, and the
// transport is closed.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/channel.hpp>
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

class McpSession {
 public:
  McpSession(Transport& transport, ToolServer& tools) : transport_(transport), tools_(tools) {}

  // Serves until the input ends: ok when the agent had initialized the session or had a stateless
  // request served, else the error "The agent closed the connection before initializing." (or
  // the input's read error).
  asio::awaitable<Status> run();

  // Tool calls started and not yet finished (for tests).
  std::size_t running_calls() const { return running_.size(); }

 private:
  asio::awaitable<void> handle_line(const std::string& line);
  asio::awaitable<void> handle_request(const json_rpc::Message& request);
  asio::awaitable<void> handle_handshake_request(const json_rpc::Message& request);
  asio::awaitable<void> handle_stateless_request(const json_rpc::Message& request);
  void handle_notification(const json_rpc::Message& notification);
  asio::awaitable<void> initialize(const json_rpc::Message& request);
  asio::awaitable<void> start_tool_call(const json_rpc::Message& request, std::string client_kind,
                                        ProtocolEra era);
  asio::awaitable<void> run_tool_call(Json id, std::string name, Json arguments,
                                      std::string client_kind, ProtocolEra era,
                                      std::shared_ptr<CallCancellation> cancellation);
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
  std::map<std::string, std::shared_ptr<CallCancellation>> running_;  // by json_rpc::id_key
  std::optional<asio::experimental::channel<void(asio::error_code, bool)>> all_done_;
};

}  // namespace quorvane
