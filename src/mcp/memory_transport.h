// An in-memory Transport for tests: the test queues input lines (and the end of input) and reads
// back every line the session wrote. Everything runs on one executor (single-threaded tests).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/use_awaitable.hpp>
#include <string>
#include <vector>

#include "mcp/transport.h"

namespace quorvane {

class MemoryTransport final : public Transport {
 public:
  explicit MemoryTransport(const asio::any_io_executor& executor) : input_(executor, 4096) {}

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
    written_.push_back(std::move(line));
    co_return Status{};
  }
  asio::awaitable<void> close() override {
    closed_ = true;
    co_return;
  }

 private:
  asio::experimental::channel<void(asio::error_code, InboundLine)> input_;
  std::vector<std::string> written_;
  bool closed_ = false;
  bool reading_ = false;
};

}  // namespace quorvane
