// The process's standard input and output as blocking byte streams. Each is obtained once and used
// by exactly one thread (a reader or a writer); nothing else may touch fds 0 and 1.
#pragma once

#include <memory>

#include "wire/byte_stream.h"

namespace quorvane {

std::unique_ptr<ByteSource> open_standard_input();
std::unique_ptr<ByteSink> open_standard_output();

}  // namespace quorvane
