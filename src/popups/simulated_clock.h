// A Clock for tests: time stands still until someone sleeps or advances it, so every wait of the
// popup driver runs instantly and deterministically. Single-threaded use only.
#pragma once

#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace quorvane {

class SimulatedClock final : public Clock {
 public:
  Instant now() override { return Instant(elapsed_); }
  void sleep_for(Duration duration) override {
    sleeps_.push_back(duration);
    elapsed_ += duration;
  }

  void advance(Duration duration) { elapsed_ += duration; }
  // Time since the clock was made.
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_);
  }
  // Every sleep_for call so far, in order.
  const std::vector<Duration>& sleeps() const { return sleeps_; }

 private:
  Duration elapsed_{};
  std::vector<Duration> sleeps_;
};

}  // namespace quorvane
