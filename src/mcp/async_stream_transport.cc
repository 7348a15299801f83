#include "mcp/async_stream_transport.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/parked_coroutines.h"

namespace quorvane {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

// What the session's coroutines and the writer coroutine share. They may run on different threads
// when the executor is not a strand, so a mutex guards it; it is never held across a wait.
struct AsyncStreamTransport::Shared {
  explicit Shared(std::unique_ptr<AsyncByteSink> sink) : output(std::move(sink)) {}
  std::unique_ptr<AsyncByteSink> output;  // used by the writer coroutine only
  std::mutex mutex;
  bool closed = false;          // the transport is gone
  bool writer_stopped = false;  // the writer has written everything it will and ended
  bool output_failed = false;
  std::deque<std::optional<std::string>> outbound;  // nullopt asks the writer to stop
  std::size_t outbound_bytes = 0;
  ParkedCoroutines writer;                          // the writer, waiting for a line
  ParkedCoroutines session_writers;                 // write() and wait_writable(), waiting for
                                                    // room; close(), waiting for the writer
};

namespace {

using Shared = AsyncStreamTransport::Shared;

// The next line to write, or nullopt when the writer should stop.
asio::awaitable<std::optional<std::string>> next_output(Shared& shared) {
  for (;;) {
    {
      std::lock_guard lock(shared.mutex);
      if (!shared.outbound.empty()) {
        auto line = std::move(shared.outbound.front());
        shared.outbound.pop_front();
        if (line) shared.outbound_bytes -= line->size();
        shared.session_writers.wake_all();  // room for a waiting write()
        co_return line;
      }
      if (shared.closed) co_return std::nullopt;
    }
    co_await park(shared.mutex, shared.writer,
                  [&shared] { return !shared.outbound.empty() || shared.closed; });
  }
}

asio::awaitable<void> write_output(std::shared_ptr<Shared> shared) {
  bool failed = false;
  while (auto line = co_await next_output(*shared)) {
    if (failed) continue;
    line->push_back('\n');
    if (!(co_await shared->output->write_all(*line)).ok()) {
      failed = true;
      std::lock_guard lock(shared->mutex);
      shared->output_failed = true;
      shared->session_writers.wake_all();
    }
  }
  std::lock_guard lock(shared->mutex);
  shared->writer_stopped = true;
  shared->session_writers.wake_all();
}

}  // namespace

AsyncStreamTransport::AsyncStreamTransport(const asio::any_io_executor& executor,
                                           std::unique_ptr<AsyncByteSource> input,
                                           std::unique_ptr<AsyncByteSink> output,
                                           std::size_t max_line)
    : input_(std::move(input)),
      splitter_(max_line),
      buffer_(kReadSize),
      shared_(std::make_shared<Shared>(std::move(output))) {
  asio::co_spawn(executor, write_output(shared_), asio::detached);
}

AsyncStreamTransport::~AsyncStreamTransport() {
  // Stops the writer unless a write of the stream itself is pending, and lets go of any coroutine
  // still parked here (it belongs to the session's executor, which outlives this).
  std::vector<std::unique_ptr<Parked>> parked;
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->writer.wake_all();
  parked = shared_->session_writers.take();
}

asio::awaitable<InboundLine> AsyncStreamTransport::read() {
  for (;;) {
    if (next_line_ < lines_.size()) {
      InboundLine line = std::move(lines_[next_line_++]);
      if (next_line_ == lines_.size()) {
        lines_.clear();
        next_line_ = 0;
      }
      co_return line;
    }
    if (input_ended_) co_return InboundLine{InboundLine::Kind::kEnd, {}, {}};
    auto n = co_await input_->read_some(buffer_);
    if (!n.ok()) {
      splitter_.finish(lines_);
      lines_.push_back(InboundLine{InboundLine::Kind::kFailed, {}, std::move(n).error()});
      input_ended_ = true;
    } else if (*n == 0) {
      splitter_.finish(lines_);
      lines_.push_back(InboundLine{InboundLine::Kind::kEnd, {}, {}});
      input_ended_ = true;
    } else {
      splitter_.feed({buffer_.data(), *n}, lines_);
    }
  }
}

asio::awaitable<Status> AsyncStreamTransport::write(std::string line) {
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->output_failed || shared_->closed) {
        co_return make_error(ErrorKind::kOther, "Standard output is closed.");
      }
      if (outbound_has_room(shared_->outbound.size(), shared_->outbound_bytes, line.size())) {
        shared_->outbound_bytes += line.size();
        shared_->outbound.push_back(std::move(line));
        shared_->writer.wake_all();
        co_return Status{};
      }
    }
    co_await park(shared_->mutex, shared_->session_writers, [this, size = line.size()] {
      return shared_->output_failed || shared_->closed ||
             outbound_has_room(shared_->outbound.size(), shared_->outbound_bytes, size);
    });
  }
}

asio::awaitable<bool> AsyncStreamTransport::wait_writable() {
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->output_failed || shared_->closed) co_return false;
      if (outbound_writable(shared_->outbound.size(), shared_->outbound_bytes)) co_return true;
    }
    co_await park(shared_->mutex, shared_->session_writers, [this] {
      return shared_->output_failed || shared_->closed ||
             outbound_writable(shared_->outbound.size(), shared_->outbound_bytes);
    });
  }
}

asio::awaitable<void> AsyncStreamTransport::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->outbound.push_back(std::nullopt);  // after every line already written
    shared_->writer.wake_all();
  }
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->writer_stopped) break;
    }
    co_await park(shared_->mutex, shared_->session_writers,
                  [this] { return shared_->writer_stopped; });
  }
}

}  // namespace quorvane
