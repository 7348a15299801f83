// The MCP transport over the process's standard input and output: served by the io_context when
// both are pipes or sockets (POSIX), by the dedicated reader and writer threads of StreamTransport
// otherwise (terminals, files, one of each, and always on Windows).
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>

#include "mcp/transport.h"

namespace quorvane {

// `executor` is where the session runs.
std::unique_ptr<Transport> open_standard_transport(const asio::any_io_executor& executor);

}  // namespace quorvane
