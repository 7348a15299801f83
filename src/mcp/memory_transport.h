// An in-memory Transport for tests: the test queues input lines (and the end of input) and reads
// back every line the session wrote; it can stall the output, as an agent that stops reading does
// (writes and wait_writable() then wait). Everything runs on one executor (single-threaded tests).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <string>
#include <vector>

#include "mcp/transport.h"

namespace quorvane {

class MemoryTransport final : public Transport {
 public:
  explicit MemoryTransport(const asio::any_io_executor& executor)
      : input_(executor, 4096), output_open_(executor, asio::steady_timer::time_point::max()) {}

  void push_line(std::string line) {
    input_.try_send(asio::error_code{}, InboundLine{InboundLine::Kind::kLine, std::move(line), {}});
  }
  void push_too_long() {
    input_.try_send(asio::error_code{}, InboundLine{InboundLine::Kind::kTooLong, {}, {}});
  }
  void push_end() {
    input_.try_send(asio::error_code{}, InboundLine{InboundLine::Kind::kEnd, {}, {}});
  }

  const std::vector<std::string>& written() const { return written_; }

  void stall_output(bool stalled) {
    stalled_ = stalled;
    if (!stalled) output_open_.cancel();  // wakes every waiting write
  }
  // Lines the session has queued and not read yet.
  bool input_pending() const { return input_.ready(); }
  bool closed() const { return closed_; }

  // True while the session waits for a line that has not been queued.
  bool waiting_for_input() const { return reading_ && !input_.ready(); }

  asio::awaitable<InboundLine> read() override {
    reading_ = true;
    auto [ec, line] =
        co_await input_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    reading_ = false;
    if (ec) co_return InboundLine{InboundLine::Kind::kEnd, {}, {}};
    co_return std::move(line);
  }
  asio::awaitable<Status> write(std::string line) override {
    co_await wait_while_stalled();
    written_.push_back(std::move(line));
    co_return Status{};
  }
  asio::awaitable<bool> wait_writable() override {
    co_await wait_while_stalled();
    co_return !closed_;
  }
  asio::awaitable<void> close() override {
    closed_ = true;
    co_return;
  }

 private:
  asio::awaitable<void> wait_while_stalled() {
    while (stalled_) {
      (void)co_await output_open_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
  }

  asio::experimental::channel<void(asio::error_code, InboundLine)> input_;
  asio::steady_timer output_open_;
  bool stalled_ = false;
  std::vector<std::string> written_;
  bool closed_ = false;
  bool reading_ = false;
};

}  // namespace quorvane
