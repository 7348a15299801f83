#include "mcp/stream_transport.h"

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "mcp/line_splitter.h"

namespace quorvane {

struct StreamTransport::Shared {
  Shared(const asio::any_io_executor& executor)
      : inbound(executor, 16), outbound(executor, 64), written(executor, 1) {}

  // Lines from the reader thread. Bounded: a reader ahead of the session waits.
  asio::experimental::concurrent_channel<void(asio::error_code, InboundLine)> inbound;
  // Lines for the writer thread; nullopt asks it to stop.
  asio::experimental::concurrent_channel<void(asio::error_code, std::optional<std::string>)>
      outbound;
  // Signalled once by the writer thread when it has stopped.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> written;
  std::atomic<bool> output_failed{false};
};

namespace {

// Hands one event to the session; false once the session no longer listens.
bool deliver(StreamTransport::Shared& shared, InboundLine line) {
  try {
    shared.inbound.async_send(asio::error_code{}, std::move(line), asio::use_future).get();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void read_input(std::shared_ptr<StreamTransport::Shared> shared, std::unique_ptr<ByteSource> input,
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
    bool last = !n.ok() || *n == 0;
    for (auto& event : events) {
      if (!deliver(*shared, std::move(event))) return;
    }
    events.clear();
    if (last) return;
  }
}

void write_output(std::shared_ptr<StreamTransport::Shared> shared,
                  std::unique_ptr<ByteSink> output) {
  for (;;) {
    std::optional<std::string> line;
    try {
      line = shared->outbound.async_receive(asio::use_future).get();
    } catch (const std::exception&) {
      break;
    }
    if (!line) break;
    if (shared->output_failed) continue;
    line->push_back('\n');
    if (!output->write_all(*line).ok() || !output->flush().ok()) shared->output_failed = true;
  }
  shared->written.try_send(asio::error_code{}, true);
}

}  // namespace

StreamTransport::StreamTransport(const asio::any_io_executor& executor,
                                 std::unique_ptr<ByteSource> input,
                                 std::unique_ptr<ByteSink> output, std::size_t max_line)
    : shared_(std::make_shared<Shared>(executor)) {
  std::thread(read_input, shared_, std::move(input), max_line).detach();
  std::thread(write_output, shared_, std::move(output)).detach();
}

StreamTransport::~StreamTransport() {
  // Wakes a reader waiting to hand over a line and the writer waiting for one; both then end,
  // unless blocked in a read or write of the stream itself.
  shared_->inbound.cancel();
  shared_->outbound.cancel();
  // The channels belong to the session's executor, so they must not outlive its io_context: give
  // the threads a moment to let go of the shared state, so that it dies here. A reader blocked on
  // standard input keeps it alive; the process then ends without destroying anything.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (shared_.use_count() > 1 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

asio::awaitable<InboundLine> StreamTransport::read() {
  auto [ec, line] =
      co_await shared_->inbound.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) co_return InboundLine{InboundLine::Kind::kEnd, {}, {}};
  co_return std::move(line);
}

asio::awaitable<Status> StreamTransport::write(std::string line) {
  if (shared_->output_failed) {
    co_return make_error(ErrorKind::kOther, "Standard output is closed.");
  }
  auto [ec] = co_await shared_->outbound.async_send(
      asio::error_code{}, std::optional<std::string>(std::move(line)),
      asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) co_return make_error(ErrorKind::kOther, "Standard output is closed.");
  co_return Status{};
}

asio::awaitable<void> StreamTransport::close() {
  auto [ec] =
      co_await shared_->outbound.async_send(asio::error_code{}, std::optional<std::string>(),
                                            asio::experimental::as_tuple(asio::use_awaitable));
  if (!ec) {
    co_await shared_->written.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }
  shared_->inbound.cancel();
}

}  // namespace quorvane
