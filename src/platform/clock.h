// The monotonic time source of blocking code that polls (the toolbar popup driver). The driver
// measures every budget with now() and pauses between polls with sleep_for(); tests substitute a
// simulated clock whose sleep_for only advances its time.
#pragma once

#include <chrono>

namespace quorvane {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual Instant now() = 0;
  // Blocks the calling thread for `duration`.
  virtual void sleep_for(Duration duration) = 0;
};

// The real monotonic clock; any thread may use it.
class SteadyClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration duration) override;
};

}  // namespace quorvane
