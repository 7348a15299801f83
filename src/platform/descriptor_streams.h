// POSIX only: asynchronous byte streams over a pipe or socket descriptor, served by the io_context.
// The stream never closes its descriptor (the standard streams belong to the process).
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "wire/byte_stream.h"

namespace quorvane {

// True when `fd` is a pipe or a socket: the kinds the io_context may serve. False for terminals,
// regular files, other devices and a closed descriptor.
bool is_pipe_or_socket(int fd);

// `what` names the stream in error messages ("Reading standard input").
std::unique_ptr<AsyncByteSource> descriptor_source(const asio::any_io_executor& executor, int fd,
                                                   std::string what);
std::unique_ptr<AsyncByteSink> descriptor_sink(const asio::any_io_executor& executor, int fd,
                                               std::string what);

}  // namespace quorvane
