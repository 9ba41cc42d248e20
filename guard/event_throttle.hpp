#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace quorv::guard {

// Coalesces a repeated event so that a loop cannot flood the inbox (and, behind
// it, the journal): the first occurrence is reported at once, later ones at
// most once per window, each report carrying how many occurrences it stands for;
// its owner flushes what the window held back when the window ends.
class EventThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EventThrottle(Clock::duration window = std::chrono::minutes(1)) : window_(window) {}

  // Counts one occurrence. Returns the count to report now (this one and those
  // held back since the last report), or none while the window is still open.
  std::optional<std::uint64_t> occur(Clock::time_point now);

  // The occurrences held back, once the window they fell in has ended, so a
  // burst followed by silence is still told in full; none otherwise. What
  // comes after waits for the next window as after any report.
  std::optional<std::uint64_t> flush(Clock::time_point now);

  // When `flush` will have a count to report: the end of the window that
  // holds occurrences back; none while nothing is held back.
  [[nodiscard]] std::optional<Clock::time_point> flush_due() const;

 private:
  Clock::duration window_;
  std::optional<Clock::time_point> last_report_;
  std::uint64_t held_back_ = 0;
};

}  // namespace quorv::guard
