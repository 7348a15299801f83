// The tool side of the MCP server: the tool list, and one `tools/call` from arguments to result.
// A call runs the argument check, then (racing the call's cancellation) the compatibility check
// and the tool's browser requests, and shapes the reply. Every failure is a result with isError.
//
// Built once at start-up and shared read-only by all calls; calls may run concurrently. The
// catalog and the browser client must outlive the server.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "mcp/browser_client.h"
#include "mcp/call_cancellation.h"
#include "mcp/tool_catalog.h"
#include "mcp/tool_result.h"

namespace quorvane {

class ToolServer {
 public:
  ToolServer(std::shared_ptr<const ToolCatalog> catalog, BrowserClient& browser)
      : catalog_(std::move(catalog)), browser_(browser) {}

  const Json& listed_tools() const { return catalog_->listed_tools(); }

  // One call of tool `name` with `arguments` (an object) for an agent of `client_kind`. When
  // `cancellation` fires first, the browser request in flight is abandoned and the result is
  // "The browser request was cancelled.".
  asio::awaitable<ToolResult> call(const std::string& name, const Json& arguments,
                                   const std::string& client_kind, CallCancellation& cancellation);

 private:
  asio::awaitable<Result<Json>> dispatch(const std::string& name, const Json& arguments,
                                         const std::string& client_kind);
  asio::awaitable<Result<Json>> run_tool(const std::string& name, const Json& arguments,
                                         const std::string& client_kind);
  asio::awaitable<Result<Json>> inspect_extensions(const Json& arguments,
                                                   const std::string& client_kind);

  std::shared_ptr<const ToolCatalog> catalog_;
  BrowserClient& browser_;
};

}  // namespace quorvane
