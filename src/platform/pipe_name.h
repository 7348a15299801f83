// The Windows name of a channel's pipe. (On POSIX the pipe is a socket file named by
// pipe_file_name in rendezvous.h.)
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// `\\.\pipe\pellucid-link-` followed by the channel.
inline std::string pipe_name(std::string_view channel) {
  return std::string("\\\\.\\pipe\\pellucid-link-") + std::string(channel);
}

}  // namespace quorvane
