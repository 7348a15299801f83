// The cancellation of one tool call: the session raises it when the agent cancels the request.
// The call runs its work with slot() bound to it, so whatever operation the work waits on ends at
// once; a cancel() that comes before the work starts is remembered by cancelled(). Used on one
// strand only (the session's).
#pragma once

#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_type.hpp>

namespace quorvane {

class CallCancellation {
 public:
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    signal_.emit(asio::cancellation_type::terminal);
  }
  bool cancelled() const { return cancelled_; }
  asio::cancellation_slot slot() { return signal_.slot(); }

 private:
  asio::cancellation_signal signal_;
  bool cancelled_ = false;
};

}  // namespace quorvane
