#include "main/wiring.h"

namespace quorvane {

asio::awaitable<Status> run_mcp_server_mode(Runtime&, const Settings&) {
  co_return make_error(ErrorKind::kOther, "MCP server mode is not available in this build.");
}

}  // namespace quorvane
