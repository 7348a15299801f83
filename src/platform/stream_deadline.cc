#include "platform/stream_deadline.h"

#include <asio/bind_executor.hpp>

namespace quorvane {

StreamDeadline::StreamDeadline(const asio::any_io_executor& executor, PipeStream& stream,
                               std::chrono::steady_clock::time_point at)
    : shared_(std::make_shared<Shared>()), timer_(executor, at) {
  shared_->stream = &stream;
  timer_.async_wait(asio::bind_executor(executor, [shared = shared_](const asio::error_code& ec) {
    if (ec || shared->stream == nullptr) return;  // cancelled, or the owner is done
    shared->expired = true;
    asio::error_code ignored;
    shared->stream->close(ignored);
  }));
}

StreamDeadline::~StreamDeadline() {
  // A handler already queued with success may still run: it finds no stream. The timer's own
  // destruction cancels a wait still pending.
  shared_->stream = nullptr;
}

}  // namespace quorvane
