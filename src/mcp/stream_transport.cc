#include "mcp/stream_transport.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mcp/line_splitter.h"
#include "platform/parked_coroutines.h"

namespace quorvane {
namespace {

// Lines read ahead of the session: at most this many, and at most one line past the longest.
constexpr std::size_t kInboundCapacity = 16;
constexpr std::size_t kInboundBytes = kMaxInboundLine;

}  // namespace

// Everything the session and the two threads share, guarded by one mutex. It holds nothing that
// belongs to the session's executor once the transport is gone, so the threads may keep it alive
// for as long as they are blocked on the streams.
struct StreamTransport::Shared {
  std::mutex mutex;
  bool closed = false;           // the transport is gone, or the session has closed it
  bool writer_stopped = false;   // the writer thread has written everything and ended
  bool output_failed = false;
  std::deque<InboundLine> inbound;                // bounded: a reader ahead of the session waits
  std::size_t inbound_bytes = 0;
  std::deque<std::optional<std::string>> outbound;  // nullopt asks the writer to stop
  std::size_t outbound_bytes = 0;
  std::condition_variable inbound_room;           // the reader thread waits here
  std::condition_variable outbound_ready;         // the writer thread waits here
  ParkedCoroutines session_reader;                // read(), waiting for a line
  ParkedCoroutines session_writers;               // write() and wait_writable(), waiting for
                                                  // room; close(), waiting for the writer
};

namespace {

using Shared = StreamTransport::Shared;

// Hands events to the session, waiting while its queue is full; false once the transport is closed.
bool deliver(Shared& shared, std::vector<InboundLine>& events) {
  for (auto& event : events) {
    std::unique_lock lock(shared.mutex);
    shared.inbound_room.wait(lock, [&] {
      return shared.closed ||
             (shared.inbound.size() < kInboundCapacity && shared.inbound_bytes < kInboundBytes);
    });
    if (shared.closed) return false;
    shared.inbound_bytes += event.text.size();
    shared.inbound.push_back(std::move(event));
    shared.session_reader.wake_all();
  }
  events.clear();
  return true;
}

void read_input(std::shared_ptr<Shared> shared, std::unique_ptr<ByteSource> input,
                std::size_t max_line) {
  LineSplitter splitter(max_line);
  std::vector<char> buffer(64 * 1024);
  std::vector<InboundLine> events;
  for (;;) {
    auto n = input->read_some(buffer);
    if (!n.ok()) {
      splitter.finish(events);
      events.push_back(InboundLine{InboundLine::Kind::kFailed, {}, std::move(n).error()});
    } else if (*n == 0) {
      splitter.finish(events);
      events.push_back(InboundLine{InboundLine::Kind::kEnd, {}, {}});
    } else {
      splitter.feed({buffer.data(), *n}, events);
    }
    if (!deliver(*shared, events) || !n.ok() || *n == 0) return;
  }
}

// The next line to write, or nullopt when the writer should stop.
std::optional<std::string> next_output(Shared& shared) {
  std::unique_lock lock(shared.mutex);
  shared.outbound_ready.wait(lock, [&] { return !shared.outbound.empty() || shared.closed; });
  if (shared.outbound.empty()) return std::nullopt;
  auto line = std::move(shared.outbound.front());
  shared.outbound.pop_front();
  if (line) shared.outbound_bytes -= line->size();
  shared.session_writers.wake_all();  // room for a waiting write()
  return line;
}

void write_output(std::shared_ptr<Shared> shared, std::unique_ptr<ByteSink> output) {
  bool failed = false;
  while (auto line = next_output(*shared)) {
    if (failed) continue;
    line->push_back('\n');
    if (!output->write_all(*line).ok() || !output->flush().ok()) {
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

StreamTransport::StreamTransport(const asio::any_io_executor&, std::unique_ptr<ByteSource> input,
                                 std::unique_ptr<ByteSink> output, std::size_t max_line)
    : shared_(std::make_shared<Shared>()) {
  std::thread(read_input, shared_, std::move(input), max_line).detach();
  std::thread(write_output, shared_, std::move(output)).detach();
}

StreamTransport::~StreamTransport() {
  // Stops both threads unless they are blocked in a read or write of the stream itself, and lets go
  // of any coroutine still parked here (it belongs to the session's executor, which outlives this).
  std::vector<std::unique_ptr<Parked>> parked, more;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    parked = shared_->session_reader.take();
    more = shared_->session_writers.take();
  }
  shared_->inbound_room.notify_all();
  shared_->outbound_ready.notify_all();
}

asio::awaitable<InboundLine> StreamTransport::read() {
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->inbound.empty()) {
        InboundLine line = std::move(shared_->inbound.front());
        shared_->inbound.pop_front();
        shared_->inbound_bytes -= line.text.size();
        shared_->inbound_room.notify_one();
        co_return line;
      }
      if (shared_->closed) co_return InboundLine{InboundLine::Kind::kEnd, {}, {}};
    }
    co_await park(shared_->mutex, shared_->session_reader,
                  [this] { return !shared_->inbound.empty() || shared_->closed; });
  }
}

asio::awaitable<Status> StreamTransport::write(std::string line) {
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->output_failed || shared_->closed) {
        co_return make_error(ErrorKind::kOther, "Standard output is closed.");
      }
      if (outbound_has_room(shared_->outbound.size(), shared_->outbound_bytes, line.size())) {
        shared_->outbound_bytes += line.size();
        shared_->outbound.push_back(std::move(line));
        shared_->outbound_ready.notify_one();
        co_return Status{};
      }
    }
    co_await park(shared_->mutex, shared_->session_writers, [this, size = line.size()] {
      return shared_->output_failed || shared_->closed ||
             outbound_has_room(shared_->outbound.size(), shared_->outbound_bytes, size);
    });
  }
}

asio::awaitable<bool> StreamTransport::wait_writable() {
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

asio::awaitable<void> StreamTransport::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->outbound.push_back(std::nullopt);  // after every line already written
    shared_->outbound_ready.notify_one();
  }
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->writer_stopped) break;
    }
    co_await park(shared_->mutex, shared_->session_writers,
                  [this] { return shared_->writer_stopped; });
  }
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->session_reader.wake_all();  // a read() still waiting returns the end
  }
  shared_->inbound_room.notify_all();
}

}  // namespace quorvane
