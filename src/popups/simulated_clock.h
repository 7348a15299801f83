// A Clock for tests: time stands still until someone sleeps or advances it, so every wait of the
// popup driver runs instantly and deterministically. Scheduled actions run, in time order, when
// time moves past them (with now() at their own time). Single-threaded use only.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace quorvane {

class SimulatedClock final : public Clock {
 public:
  Instant now() override { return Instant(elapsed_); }
  void sleep_for(Duration duration) override {
    sleeps_.push_back(duration);
    advance(duration);
  }

  void advance(Duration duration) {
    const Duration end = elapsed_ + duration;
    while (!actions_.empty() && actions_.begin()->first <= end) {
      auto action = std::move(actions_.begin()->second);
      elapsed_ = std::max(elapsed_, actions_.begin()->first);
      actions_.erase(actions_.begin());
      action();
    }
    elapsed_ = end;
  }

  // Runs `action` once time reaches `time` (from the clock's start); at once if it has.
  void at(Duration time, std::function<void()> action) {
    if (time <= elapsed_) {
      action();
      return;
    }
    actions_.emplace(time, std::move(action));
  }

  // Time since the clock was made.
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_);
  }
  // Every sleep_for call so far, in order.
  const std::vector<Duration>& sleeps() const { return sleeps_; }

 private:
  Duration elapsed_{};
  std::vector<Duration> sleeps_;
  std::multimap<Duration, std::function<void()>> actions_;
};

}  // namespace quorvane
