// The cancellation signal of one tool call: the session raises it when the agent cancels the
// request; the call's coroutine races its work against wait(). Used on one strand only (the
// session's); cancel() before wait() is remembered.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvane {

class CallCancellation {
 public:
  explicit CallCancellation(const asio::any_io_executor& executor) : signal_(executor, 1) {}

  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    signal_.try_send(asio::error_code{}, true);
  }
  bool cancelled() const { return cancelled_; }

  // Completes once cancel() has been called, and also when the wait itself is cancelled (the race
  // with the call's work is decided by then). It never throws, so a call costs no exception.
  // (A channel of void(error_code) alone does not compile in Asio 1.22, hence the bool.)
  asio::awaitable<void> wait() {
    co_await signal_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  asio::experimental::channel<void(asio::error_code, bool)> signal_;
  bool cancelled_ = false;
};

}  // namespace quorvane
