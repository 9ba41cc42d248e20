#pragma once
// The offsets between the trace's clock and the system clock: what each
// sample teaches, and a system creation time carried over to the trace's
// clock.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "substrate/state/clock_offsets.hpp"

namespace quorv::substrate {

// Samples closer than this to an offset tell the same offset: the loop's own
// reading of both clocks stands a few milliseconds from the session's, and a
// start record's two times a moment apart. A step smaller goes unseen; a
// creation carried over is that close to the truth.
inline constexpr std::int64_t kClockTolerance = 200'000;  // 20 ms
// Spans are kept this long after their last sample, and start records as
// long after their time: a process is dated within a reading or two of its
// creation, and records come within seconds.
inline constexpr std::uint64_t kClockHistory = 600'000'000;  // 60 s
inline constexpr std::size_t kClockSpansKept = 64;
inline constexpr std::size_t kStartStampsKept = 4096;

// A sample of both clocks: a reading of the loop's, or a start record's times.
void learn_offset(ClockOffsets &offsets, const ClockSample &sample);

// Keeps a start record that gave both times, the latest of its pid.
void keep_start_stamp(ClockOffsets &offsets, std::uint32_t pid, const StartStamp &stamp);

// A system time of the past carried over to the trace's clock, by the offset
// in force then: one that puts it where that offset may have held, and not
// after `now` (the trace's time now, when known). Where a step leaves the
// moment unsure (a step back repeats the system's times), the latest offset
// that fits is taken. Unchanged when nothing was learnt.
std::uint64_t on_trace_clock(const ClockOffsets &offsets, std::uint64_t system_time,
                             std::optional<std::uint64_t> now = std::nullopt);

// The offset now, when it moved from the one the journal last took in by
// more than the tolerance; it is then taken in (told alone or summed).
std::optional<std::int64_t> offset_to_tell(ClockOffsets &offsets);

// Drops the spans and start records older than the history, keeping the
// latest span.
void forget_old_offsets(ClockOffsets &offsets, std::uint64_t now);

}  // namespace quorv::substrate
