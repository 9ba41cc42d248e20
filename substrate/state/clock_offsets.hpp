#pragma once
// Where the system clock stood against the trace's clock. The trace stamps
// its records on a clock that never steps; the process table gives creation
// times on the system clock, which steps whenever the wall clock is set. The
// offset between them (trace minus system) holds between two such steps; its
// recent history carries a creation time over to the trace's clock.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quorv::substrate {

// Both clocks at one moment, 100 ns since 1601.
struct ClockSample {
  std::uint64_t trace = 0;
  std::uint64_t system = 0;
};

// One offset, as the samples told it between the trace times `first` and
// `last`. The step that ended it came between its last sample and the next
// span's first.
struct ClockOffsetSpan {
  std::int64_t offset = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const ClockOffsetSpan &) const = default;
};

// A start record's two times: its creation time on the system clock and its
// event's time on the trace's.
struct StartStamp {
  std::uint64_t created = 0;
  std::uint64_t time = 0;
};

struct ClockOffsets {
  std::vector<ClockOffsetSpan> spans;          // in time order; neighbours differ by more than the tolerance
  std::map<std::uint32_t, StartStamp> starts;  // each pid's latest start record that gave both times
  std::set<std::pair<std::uint64_t, std::uint32_t>> starts_by_time;  // the same, (time, pid), oldest first
  std::int64_t told = 0;  // the offset the journal last took in, told or summed; a session starts with both agreed
};

}  // namespace quorv::substrate
