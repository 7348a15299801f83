// A time limit on one stream's operations that costs no race: a single timer wait, whose handler
// closes the stream when the limit passes. An operation pending then ends with operation_aborted,
// and any later one fails at once, so no step can wait past the limit; expired() tells the owner
// why its operation failed. Each use here gives up the connection on expiry anyway, so closing it
// early changes nothing the peer sees.
//
// The handler runs on the owner's executor: with a strand it never runs beside the owner's steps.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>

#include "platform/pipe_stream.h"

namespace quorvane {

class StreamDeadline {
 public:
  // `stream` must outlive this object; it is not touched once this object is gone.
  StreamDeadline(const asio::any_io_executor& executor, PipeStream& stream,
                 std::chrono::steady_clock::time_point at);
  StreamDeadline(const asio::any_io_executor& executor, PipeStream& stream,
                 std::chrono::steady_clock::duration limit)
      : StreamDeadline(executor, stream, std::chrono::steady_clock::now() + limit) {}
  ~StreamDeadline();
  StreamDeadline(const StreamDeadline&) = delete;
  StreamDeadline& operator=(const StreamDeadline&) = delete;

  bool expired() const { return shared_->expired; }

 private:
  // What the timer's handler needs, kept alive by the handler itself after this object is gone.
  struct Shared {
    PipeStream* stream = nullptr;
    bool expired = false;
  };
  std::shared_ptr<Shared> shared_;
  asio::steady_timer timer_;
};

}  // namespace quorvane
