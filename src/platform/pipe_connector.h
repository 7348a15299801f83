// The agent side's connection to the native host's local pipe: one non-blocking connect attempt.
// On POSIX the pipe is a Unix stream socket at rendezvous_directory()/pipe_file_name(channel); on
// Windows it is the named pipe \\.\pipe\pellucid-link-<channel>, opened with CreateFileW.
//
// The attempt is made with the system call itself rather than Asio's async_connect, which takes a
// full listen backlog (EAGAIN) for a connection in progress and so hides the busy case.
#pragma once

#include <asio/any_io_executor.hpp>
#include <optional>
#include <string_view>

#include "platform/pipe_stream.h"
#include "wire/error.h"

namespace quorvane {

// Windows: the pipe exists, but a process of another user serves it (see connect_pipe).
inline constexpr std::string_view kForeignPipeServer =
    "The Chrome connector's pipe is served by another Windows user, so the request was not sent.";
// Windows: the pipe's server does not let this user see who it runs as.
inline constexpr std::string_view kUnverifiablePipeServer =
    "The Chrome connector's pipe is served by another Windows user or by a program running as "
    "administrator, so the request was not sent.";

struct PipeConnectAttempt {
  enum class Outcome {
    kConnected,  // `stream` is open
    kNotFound,   // nobody serves the channel (no socket file or pipe, or a stale socket file)
    kBusy,       // every pipe instance is taken or the backlog is full: try again shortly
    kFailed,     // any other failure, in `error`
  };
  Outcome outcome = Outcome::kFailed;
  std::optional<PipeStream> stream;
  Error error;
};

// Never blocks. The stream, if any, is bound to `executor`. On Windows a pipe served by another
// user's process is closed before anything is written and fails with kForeignPipeServer, or with
// kUnverifiablePipeServer when Windows refuses to say who the server runs as.
PipeConnectAttempt connect_pipe(const asio::any_io_executor& executor, std::string_view channel);

}  // namespace quorvane
