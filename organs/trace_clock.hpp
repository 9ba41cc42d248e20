#pragma once
// The trace's clock: the session stamps its events from the performance
// counter, which Windows turns into system time from the moment the session
// started. It never steps; the system clock steps whenever the wall clock is
// set, so the two part by every such step after the session's start.
#include <cstdint>

namespace quorv::organs {

// The performance counter and the system clock, read together.
struct SystemClocks {
  std::int64_t counter = 0;
  std::int64_t frequency = 0;  // counts a second
  std::uint64_t system = 0;    // 100 ns since 1601
};

// The trace's clock when the counter reads `counter`, for a session that
// started at `anchor`: the system time then, moved on by the counter's
// progress since. 0 when the anchor has no frequency.
std::uint64_t trace_time_at(const SystemClocks& anchor, std::int64_t counter);

// Both clocks now (Windows only).
SystemClocks read_system_clocks();

}  // namespace quorv::organs
