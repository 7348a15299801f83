// The native host's composition root: Chrome's standard streams, the catalog's tool names, the
// user's language, the system's popup driver and the production time limits.
#include "browser/native_host.h"
#include "main/wiring.h"
#include "mcp/tool_catalog.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "popups/system_toolbar_runner.h"

namespace quorvane {

asio::awaitable<Status> run_native_host_mode(Runtime& runtime, const Settings& settings) {
  NativeHostParts parts;
  auto executor = runtime.io.get_executor();
  parts.chrome_async_input = open_async_standard_input(executor);
  if (!parts.chrome_async_input) parts.chrome_input = open_standard_input();
  parts.chrome_async_output = open_async_standard_output(executor);
  if (!parts.chrome_async_output) parts.chrome_output = open_standard_output();
  auto tool_names = catalog_tool_names();
  if (!tool_names.ok()) co_return std::move(tool_names).error();
  parts.tool_names = std::move(tool_names).value();
  parts.windows_language = message_locale_name();
  parts.toolbar_runner = make_system_toolbar_job_runner({});
  co_return co_await run_native_host(runtime, settings, std::move(parts));
}

}  // namespace quorvane
