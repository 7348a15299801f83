// The process's standard input and output. Each is obtained once, in one form, and used by exactly
// one reader or writer; nothing else may touch fds 0 and 1.
//
// The blocking forms work for every kind of handle (pipes, files, terminals, and Windows anonymous
// pipes, which cannot join an I/O completion port) and are read and written on dedicated threads.
// On POSIX, a pipe or a socket can instead be served by the io_context itself, which saves a thread
// hand-off per message; the asynchronous forms exist only for those. Terminals and regular files
// stay blocking: their file description may be shared with a shell, which must not find it made
// non-blocking, and epoll refuses regular files.
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>

#include "wire/byte_stream.h"

namespace quorvane {

std::unique_ptr<ByteSource> open_standard_input();
std::unique_ptr<ByteSink> open_standard_output();

// The asynchronous forms on `executor`, or nullptr when the handle is neither a pipe nor a socket
// (and always on Windows); the caller then uses the blocking form.
std::unique_ptr<AsyncByteSource> open_async_standard_input(const asio::any_io_executor& executor);
std::unique_ptr<AsyncByteSink> open_async_standard_output(const asio::any_io_executor& executor);

}  // namespace quorvane
