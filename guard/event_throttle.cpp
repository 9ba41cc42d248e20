/*
 * Both occur and flush restart the window at each report and reset the same count, so no
 * occurrence is reported twice.
 */
#include "guard/event_throttle.hpp"

namespace quorv::guard {

std::optional<std::uint64_t> EventThrottle::occur(Clock::time_point now) {
  if (last_report_ && now - *last_report_ < window_) {
    ++held_back_;
    return std::nullopt;
  }
  last_report_ = now;
  // With 4 held back, this occurrence makes the report say 5; flush has no new one to add.
  const std::uint64_t count = held_back_ + 1;
  held_back_ = 0;
  return count;
}

std::optional<std::uint64_t> EventThrottle::flush(Clock::time_point now) {
  if (held_back_ == 0 || !last_report_ || now - *last_report_ < window_) return std::nullopt;
  last_report_ = now;
  const std::uint64_t count = held_back_;
  held_back_ = 0;
  return count;
}

std::optional<EventThrottle::Clock::time_point> EventThrottle::flush_due() const {
  if (held_back_ == 0 || !last_report_) return std::nullopt;
  return *last_report_ + window_;
}

}  // namespace quorv::guard
