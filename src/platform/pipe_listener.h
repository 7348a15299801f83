// The native host's end of the local pipe that agents connect to.
//
// On POSIX this is a Unix stream socket `pellucid-link-<channel>` in the rendezvous directory,
// guarded by an exclusive lock on `pellucid-link-<channel>.lock` that the listener holds for its
// whole life: holding the lock is what makes this host the one serving the channel. On Windows it
// is the named pipe \\.\pipe\pellucid-link-<channel>, whose first instance is created with
// FILE_FLAG_FIRST_PIPE_INSTANCE so that only one host serves a channel. Only the host's
// start-up creates a listener; only its accept loop calls accept(), from one coroutine at a time.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/pipe_stream.h"
#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kChannelTaken = "Another Chrome profile may already be connected.";

class PipeListener {
 public:
  // Claims the channel's pipe and starts listening. Fails with "Another Chrome profile may already
  // be connected." when another host holds the channel, otherwise with the system's error.
  static Result<std::unique_ptr<PipeListener>> claim(const asio::any_io_executor& executor,
                                                     std::string_view channel);

  // Stops listening and removes the socket file if it is still the one this listener created.
  virtual ~PipeListener() = default;

  // The next connection from a client of the same user; connections from anyone else are closed
  // without a byte read or written and never returned. An error ends accepting for good.
  virtual asio::awaitable<Result<PipeStream>> accept() = 0;

  // Where clients connect (the socket file on POSIX, the pipe name on Windows).
  virtual const std::filesystem::path& address() const = 0;
};

}  // namespace quorvane
