// The MCP transport on pipes served by the io_context: the same lines, limits and order as the
// threaded transport, and a reader of standard output that stalls holds no io thread.
#include "mcp/async_stream_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/descriptor_streams.h"
#include "platform/system.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Two pipes (standard input and output of the transport) and an io_context on its own thread.
class PipedTransport {
 public:
  PipedTransport() {
    ignore_broken_pipe_signal();
    if (::pipe(in_) != 0 || ::pipe(out_) != 0) std::abort();
    transport.emplace(io.get_executor(), descriptor_source(io.get_executor(), in_[0], "Reading"),
                      descriptor_sink(io.get_executor(), out_[1], "Writing"), 1000);
    runner_ = std::thread([this] { io.run(); });
  }
  ~PipedTransport() {
    close_input();
    close_output_reader();
    transport.reset();
    work_.reset();
    io.stop();
    runner_.join();
    ::close(in_[0]);
    ::close(out_[1]);
  }

  // Writes `bytes` to the transport's input in pieces of `chunk` bytes, then ends it.
  void feed_and_end(std::string bytes, std::size_t chunk) {
    feeder_ = std::async(std::launch::async, [this, bytes = std::move(bytes), chunk] {
      for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        auto piece = std::string_view(bytes).substr(at, chunk);
        if (::write(in_[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      }
      close_input();
    });
  }
  // Everything written to the transport's output until it is closed or `wait` passes.
  std::string read_output(std::size_t bytes, std::chrono::milliseconds wait = 5000ms) {
    std::string data;
    auto until = std::chrono::steady_clock::now() + wait;
    char buffer[8192];
    while (data.size() < bytes && std::chrono::steady_clock::now() < until) {
      ssize_t n = ::read(out_[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }
  void close_output_reader() {
    if (out_[0] >= 0) ::close(std::exchange(out_[0], -1));
  }

  template <typename T>
  T run(asio::awaitable<T> task) {
    auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
      co_return co_await std::move(t);
    };
    return *asio::co_spawn(io, wrapped(std::move(task)), asio::use_future).get();
  }

  asio::io_context io;
  std::optional<AsyncStreamTransport> transport;

 private:
  void close_input() {
    std::lock_guard lock(input_mutex_);
    if (in_[1] >= 0) ::close(std::exchange(in_[1], -1));
  }

  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::mutex input_mutex_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io);
  std::thread runner_;
  std::future<void> feeder_;
};

std::string describe(const InboundLine& line) {
  switch (line.kind) {
    case InboundLine::Kind::kLine: return "line " + line.text;
    case InboundLine::Kind::kTooLong: return "too long";
    case InboundLine::Kind::kEnd: return "end";
    case InboundLine::Kind::kFailed: return "failed";
  }
  return "?";
}

// Lines split across reads are joined, an oversized line is refused alone, carriage returns and
// empty lines go, the last line needs no line feed; the reply lines come out whole and in order.
// Repeated (QUORVANE_STRESS_RUNS sets the count) to catch a lost wake-up.
TEST(AsyncStreamTransport, ReadsLinesAndWritesThemWholeInOrder) {
  int runs = 20;
  if (const char* text = std::getenv("QUORVANE_STRESS_RUNS")) runs = std::max(1, std::atoi(text));
  const std::string input = "first\n" + std::string(1500, 'x') + "\nsecond\r\n\n\r\nlast";
  const std::vector<std::string> expected = {"line first", "too long", "line second", "line last",
                                             "end", "end"};
  for (int run = 0; run < runs; ++run) {
    PipedTransport piped;
    piped.feed_and_end(input, 1 + run % 7 * 97);
    std::vector<std::string> events;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      events.push_back(describe(piped.run(piped.transport->read())));
    }
    ASSERT_EQ(events, expected) << "run " << run + 1;

    std::string written;
    for (int i = 0; i < 100; ++i) {
      std::string line = "reply " + std::to_string(i) + std::string(i * 37, '.');
      ASSERT_TRUE(piped.run(piped.transport->write(line)).ok());
      written += line + "\n";
    }
    auto closed = asio::co_spawn(piped.io, piped.transport->close(), asio::use_future);
    EXPECT_EQ(piped.read_output(written.size()), written) << "run " << run + 1;
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
  }
}

// A reader of the output that stops: the lines wait in the bounded queue, then write() waits,
// while the io thread still runs other work; once the reader reads again everything arrives.
TEST(AsyncStreamTransport, AStalledOutputReaderHoldsNoIoThread) {
  PipedTransport piped;
  const std::string line(4000, 'y');
  std::vector<std::future<Status>> writes;
  for (int i = 0; i < 120; ++i) {  // well past what the pipe and the queue hold
    writes.push_back(asio::co_spawn(piped.io, piped.transport->write(line), asio::use_future));
  }
  // The writes need not start in the order they were spawned, so which of them waits is open;
  // that some of them still wait is not.
  std::this_thread::sleep_for(100ms);
  auto waiting = std::count_if(writes.begin(), writes.end(), [](std::future<Status>& w) {
    return w.wait_for(0s) == std::future_status::timeout;
  });
  EXPECT_GT(waiting, 0);
  auto timer_fired = asio::co_spawn(
      piped.io,
      []() -> asio::awaitable<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return true;
      },
      asio::use_future);
  ASSERT_EQ(timer_fired.wait_for(5s), std::future_status::ready);

  auto output = piped.read_output(120 * (line.size() + 1));
  EXPECT_EQ(output.size(), 120 * (line.size() + 1));
  for (auto& w : writes) {
    ASSERT_EQ(w.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(w.get().ok());
  }
}

// Once nobody reads the output any more, writes fail with the transport's message and close()
// still returns.
TEST(AsyncStreamTransport, AGoneReaderFailsWritesAndCloseStillReturns) {
  PipedTransport piped;
  piped.close_output_reader();
  Status status;
  for (int i = 0; i < 200 && status.ok(); ++i) status = piped.run(piped.transport->write("lost"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Standard output is closed.");
  auto closed = asio::co_spawn(piped.io, piped.transport->close(), asio::use_future);
  EXPECT_EQ(closed.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace quorvane
