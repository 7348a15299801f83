#include "mcp/tool_server.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "mcp/argument_check.h"
#include "mcp/inspection_flow.h"

namespace quorvane {
namespace {

// Whether the call running this coroutine has been cancelled: its steps ask before each new
// browser request, since a cancelled call's coroutine does not throw at its next wait.
asio::awaitable<bool> call_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

Error abandoned() { return make_error(ErrorKind::kOther, std::string(kRequestCancelled)); }

}  // namespace

ToolServer::ToolServer(BrowserClient& browser)
    : embedded_(std::in_place), listed_tools_text_(kListedToolsText), browser_(browser) {}

ToolServer::ToolServer(std::shared_ptr<const ToolCatalog> catalog, BrowserClient& browser)
    : catalog_(std::move(catalog)),
      listed_tools_text_(catalog_->listed_tools_text()),
      browser_(browser) {}

const SchemaValidator* ToolServer::validator(std::string_view tool_name) const {
  return catalog_ ? catalog_->validator(tool_name) : embedded_->validator(tool_name);
}

asio::awaitable<ToolResult> ToolServer::call(const std::string& name, const Json& arguments,
                                             const std::string& client_kind,
                                             CallCancellation& cancellation) {
  if (auto failure = check_tool_arguments(name, arguments, validator(name))) {
    co_return text_result(std::string(*failure), true);
  }
  if (cancellation.cancelled()) co_return text_result(std::string(kRequestCancelled), true);
  std::optional<Result<Json>> outcome;
  co_await asio::co_spawn(co_await asio::this_coro::executor,
                          dispatch(name, arguments, client_kind, outcome),
                          asio::bind_cancellation_slot(cancellation.slot(), asio::use_awaitable));
  if (cancellation.cancelled() || !outcome) {
    co_return text_result(std::string(kRequestCancelled), true);
  }
  co_return shape_reply(name, *outcome);
}

asio::awaitable<void> ToolServer::dispatch(const std::string& name, const Json& arguments,
                                           const std::string& client_kind,
                                           std::optional<Result<Json>>& outcome) {
  // A cancellation ends the awaited request with its own result instead of throwing at the next
  // step; any other exception here becomes a value, so that every call ends in a result.
  co_await asio::this_coro::throw_if_cancelled(false);
  try {
    outcome = co_await run_tool(name, arguments, client_kind);
  } catch (const std::exception& e) {
    outcome = make_error(ErrorKind::kOther, std::string("The tool call failed: ") + e.what());
  }
}

asio::awaitable<Result<Json>> ToolServer::run_tool(const std::string& name, const Json& arguments,
                                                   const std::string& client_kind) {
  auto check = judge_compatibility(
      name, co_await browser_.request(client_kind, "connection_info", Json::object()));
  if (!check.ok() || name == "connection_info") co_return check;
  if (co_await call_cancelled()) co_return abandoned();
  if (name == "inspect_extension_popups")
    co_return co_await inspect_extensions(arguments, client_kind);
  co_return co_await browser_.request(client_kind, name, arguments);
}

asio::awaitable<Result<Json>> ToolServer::inspect_extensions(const Json& arguments,
                                                             const std::string& client_kind) {
  auto background = co_await browser_.request(client_kind, "inspect_extension_popups", arguments);
  // A reply that is not an object has nothing to fall back on: it is the answer as it stands.
  if (!background.ok() || !background->is_object()) co_return background;
  ToolbarFallback fallback = plan_toolbar_fallback(arguments, std::move(background).value());
  if (fallback.positions.empty()) co_return std::move(fallback.answer);
  if (co_await call_cancelled()) co_return abandoned();
  auto toolbar =
      co_await browser_.request(client_kind, "inspect_toolbar_popups", fallback.arguments);
  merge_toolbar_outcome(fallback, toolbar);
  co_return std::move(fallback.answer);
}

}  // namespace quorvane
