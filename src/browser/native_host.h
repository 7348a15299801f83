// The native host: the process mode Chrome starts for the companion extension.
//
// It claims the channel's pipe, sends "ready" to the extension, and then runs three activities
// until the first ends: the Chrome reader (reads frames from Chrome and routes them), the Chrome
// writer (writes the outgoing queue as frames), and the accept loop (agent connections, each served
// by its own connection handler task). The reader and the writer run on the io_context when their
// stream is asynchronous (a pipe or socket on POSIX), and otherwise each on a blocking thread.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/host_state.h"
#include "popups/toolbar_job_runner.h"
#include "wire/connector_settings.h"
#include "platform/runtime.h"
#include "wire/byte_stream.h"
#include "wire/error.h"

namespace quorvane {

// Everything the host gets from the composition root (or from a test).
struct NativeHostParts {
  std::shared_ptr<ByteSource> chrome_input;   // Chrome's frames; read only by the reader thread
  std::shared_ptr<ByteSink> chrome_output;    // frames to Chrome; written only by the writer thread
  // When set, these replace chrome_input or chrome_output, and that side needs no thread.
  std::shared_ptr<AsyncByteSource> chrome_async_input;
  std::shared_ptr<AsyncByteSink> chrome_async_output;
  std::vector<std::string> tool_names;        // the catalog's tool names, in catalog order
  std::optional<std::string> windows_language;  // for "ready"; nullopt is sent as null
  ToolbarJobRunner toolbar_runner;
  HostTimings timings;
  // Called once the host serves (after "ready" is queued), for tests that inspect the state.
  std::function<void(const std::shared_ptr<HostState>&)> on_serving;
};

// Runs the host until Chrome ends its input between frames (success) or a fatal error: an
// unreadable frame, a failed write, a failed accept, or a pipe that cannot be claimed ("Another
// Chrome profile may already be connected." when another host holds the channel). Runs on
// runtime.io; a blocking reader or writer occupies a thread of runtime.blocking, and toolbar jobs
// one more while they run (the pool starts when first needed). Connection handlers still running
// when it returns are abandoned.
asio::awaitable<Status> run_native_host(Runtime& runtime, const Settings& settings,
                                        NativeHostParts parts);

}  // namespace quorvane
