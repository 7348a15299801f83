// Coroutines parked on a condition that a plain thread (or another coroutine) changes under a
// mutex: the sound hand-off between blocking threads and the io_context. The waker never blocks
// and never runs a coroutine itself; it posts each parked coroutine back to its own executor,
// which then checks again what it waits for.
#pragma once

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane {

// One parked coroutine.
struct Parked {
  virtual ~Parked() = default;
  // Posts the coroutine to its own executor.
  virtual void resume() = 0;
};

template <typename Handler>
struct ParkedHandler final : Parked {
  explicit ParkedHandler(Handler h) : handler(std::move(h)) {}
  void resume() override { asio::post(std::move(handler)); }
  Handler handler;
};

// The coroutines parked on one condition. Every method is called with the owner's mutex held, so a
// coroutine is never parked after the wake-up meant for it.
class ParkedCoroutines {
 public:
  template <typename Handler>
  void add(Handler handler) {
    parked_.push_back(std::make_unique<ParkedHandler<Handler>>(std::move(handler)));
  }
  void wake_all() {
    for (auto& parked : parked_) parked->resume();
    parked_.clear();
  }
  // Hands the parked coroutines over without resuming them, to be destroyed outside the lock.
  std::vector<std::unique_ptr<Parked>> take() { return std::move(parked_); }

 private:
  std::vector<std::unique_ptr<Parked>> parked_;
};

// Suspends the calling coroutine until `ready` holds (checked under `mutex`) or another wake-up of
// `waiters` comes; the caller checks again after it returns.
template <typename Ready>
asio::awaitable<void> park(std::mutex& mutex, ParkedCoroutines& waiters, Ready ready) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&mutex, &waiters, &ready](auto handler) {
        std::lock_guard lock(mutex);
        if (ready()) {
          asio::post(std::move(handler));
        } else {
          waiters.add(std::move(handler));
        }
      },
      asio::use_awaitable);
}

}  // namespace quorvane
