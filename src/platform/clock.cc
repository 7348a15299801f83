#include "platform/clock.h"

#include <thread>

namespace quorvane {

Clock::Instant SteadyClock::now() { return std::chrono::steady_clock::now(); }

void SteadyClock::sleep_for(Duration duration) { std::this_thread::sleep_for(duration); }

}  // namespace quorvane
