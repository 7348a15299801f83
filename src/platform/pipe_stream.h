// The byte stream of one connection on the local pipe between an agent and the native host: a Unix
// stream socket on POSIX, a named pipe handle on Windows. Both are Asio streams with
// async_read_some/async_write_some, so the connector message code is the same for both.
#pragma once

#ifdef _WIN32
#include <asio/windows/stream_handle.hpp>
#else
#include <asio/local/stream_protocol.hpp>
#endif

namespace quorvane {

#ifdef _WIN32
using PipeStream = asio::windows::stream_handle;
#else
using PipeStream = asio::local::stream_protocol::socket;
#endif

}  // namespace quorvane
