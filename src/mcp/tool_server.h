// The tool side of the MCP server: the tool list, and one `tools/call` from arguments to result.
// A call runs the argument check, then (cancellable by the agent) the compatibility check
// and the tool's browser requests, and shapes the reply. Every failure is a result with isError.
//
// Built once at start-up and shared read-only by all calls; calls may run concurrently. The
// browser client must outlive the server. Serving the embedded catalog, the server never loads it:
// it lists the tools from their text written at build time and compiles each tool's validator from
// that tool's schema text on its first call.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/browser_client.h"
#include "mcp/call_cancellation.h"
#include "mcp/tool_catalog.h"
#include "mcp/tool_result.h"
#include "mcp/tool_validators.h"

namespace quorvane {

class ToolServer {
 public:
  // Serves the embedded catalog (kToolCatalogText).
  explicit ToolServer(BrowserClient& browser);
  // Serves `catalog`.
  ToolServer(std::shared_ptr<const ToolCatalog> catalog, BrowserClient& browser);

  // The compact JSON text of the tool list answered by tools/list.
  std::string_view listed_tools_text() const { return listed_tools_text_; }

  // One call of tool `name` with `arguments` (an object) for an agent of `client_kind`. When
  // `cancellation` fires first, the browser request in flight is abandoned and the result is
  // "The browser request was cancelled.".
  asio::awaitable<ToolResult> call(const std::string& name, const Json& arguments,
                                   const std::string& client_kind, CallCancellation& cancellation);

 private:
  // Runs the tool and leaves its outcome in `outcome`.
  asio::awaitable<void> dispatch(const std::string& name, const Json& arguments,
                                 const std::string& client_kind,
                                 std::optional<Result<Json>>& outcome);
  asio::awaitable<Result<Json>> run_tool(const std::string& name, const Json& arguments,
                                         const std::string& client_kind);
  asio::awaitable<Result<Json>> inspect_extensions(const Json& arguments,
                                                   const std::string& client_kind);

  const SchemaValidator* validator(std::string_view tool_name) const;

  std::shared_ptr<const ToolCatalog> catalog_;   // when serving a given catalog
  std::optional<ToolValidators> embedded_;       // when serving the embedded one
  std::string_view listed_tools_text_;
  BrowserClient& browser_;
};

}  // namespace quorvane
