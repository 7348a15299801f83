// MCP server mode: the agent id, the tool catalog, the pipe-backed browser client and the session
// on standard input and output. After an orderly end the agent gives back the spaces it controls.
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "browser/pipe_client.h"
#include "main/wiring.h"
#include "mcp/held_spaces.h"
#include "mcp/mcp_session.h"
#include "mcp/standard_transport.h"
#include "mcp/tool_server.h"
#include "platform/system.h"

namespace quorvane {
namespace {

// A random version-4 UUID naming this agent in every browser request of the process.
Result<Uuid> make_agent_id() {
  Uuid::Bytes bytes{};
  Status filled = fill_secure_random(bytes);
  if (!filled.ok()) return std::move(filled).error();
  return Uuid::version4_from(bytes);
}

}  // namespace

asio::awaitable<Status> run_mcp_server_mode(Runtime& runtime, const Settings& settings) {
  auto agent_id = make_agent_id();
  if (!agent_id.ok()) co_return std::move(agent_id).error();

  // The session's coroutines share its state, so they never run at once: on the io_context itself
  // when one thread runs it, otherwise on one strand.
  asio::any_io_executor serial = runtime.io.get_executor();
  if (!runtime.one_io_thread()) serial = asio::make_strand(runtime.io);
  PipeBrowserClient browser(settings.channel, settings.secret, *agent_id);
  HeldSpaces held(browser);
  ToolServer tools(held);  // the embedded catalog, from its texts written at build time
  auto transport = open_standard_transport(serial);
  McpSession session(*transport, tools);
  Status ended = co_await asio::co_spawn(serial, session.run(), asio::use_awaitable);
  // The next agent (often this one, restarted) may take the spaces at once instead of waiting for
  // their leases to lapse.
  if (ended.ok()) co_await asio::co_spawn(serial, held.release_all(), asio::use_awaitable);
  co_return ended;
}

}  // namespace quorvane
