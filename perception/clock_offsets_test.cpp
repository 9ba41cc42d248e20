#include "perception/clock_offsets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "perception/trace_dating.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint64_t kT = 134'000'000'000'000'000;  // a trace time, 100 ns since 1601
constexpr std::int64_t kSecond = 10'000'000;

std::uint64_t at(double seconds) { return kT + static_cast<std::uint64_t>(seconds * kSecond); }

// A sample at trace time `t` of a system clock standing `offset` behind it.
ClockSample sample(std::uint64_t t, std::int64_t offset) { return {t, t - static_cast<std::uint64_t>(offset)}; }

// Readings every half second at offset 0 up to 10 s, then every half second
// at `after` from 10.5 s to 20 s: the step came between 10 s and 10.5 s.
ClockOffsets stepped(std::int64_t after) {
  ClockOffsets offsets;
  for (int i = 0; i <= 20; ++i) learn_offset(offsets, sample(at(i / 2.0), 0));
  for (int i = 21; i <= 40; ++i) learn_offset(offsets, sample(at(i / 2.0), after));
  return offsets;
}

TEST(ClockOffsets, ASystemTimeIsCarriedOverByTheOffsetInForceWhenItWasMade) {
  struct Case {
    const char* name;
    std::int64_t step;       // the system clock's move, forward positive
    std::uint64_t made;      // when the process was made, on the trace's clock
    std::int64_t offset;     // the offset in force then
    std::uint64_t expected;  // where it is placed
  };
  const Case cases[] = {
      {"before a step forward", 3600 * kSecond, at(5), 0, at(5)},
      {"after a step forward", 3600 * kSecond, at(15), -3600 * kSecond, at(15)},
      {"before a step back", -3600 * kSecond, at(5), 0, at(5)},
      // A step back repeats the system's times: the latest offset that fits.
      {"after a step back, at a system time met before", -3600 * kSecond, at(15), 3600 * kSecond, at(15)},
      {"after a step back of 2 s", -2 * kSecond, at(15), 2 * kSecond, at(15)},
      {"after a small step back", -kSecond / 10, at(15), kSecond / 10, at(15)},
      // Between the last reading before the step and the first after, either
      // offset may have been in force: the one that puts it there, before now.
      {"in the step's window, after a step forward", 60 * kSecond, at(10.2), -60 * kSecond, at(10.2)},
      {"in the step's window, before a step forward", 60 * kSecond, at(10.2), 0, at(10.2)},
      {"in the step's window, after a step back", -60 * kSecond, at(10.2), 60 * kSecond, at(10.2)},
      {"in the step's window, before a step back", -60 * kSecond, at(10.2), 0, at(10.2)},
      {"before the history", 60 * kSecond, at(-100), 0, at(-100)},
  };
  for (const Case& c : cases) {
    const ClockOffsets offsets = stepped(-c.step);
    EXPECT_EQ(on_trace_clock(offsets, c.made - static_cast<std::uint64_t>(c.offset), at(20)), c.expected) << c.name;
  }
  EXPECT_EQ(on_trace_clock(ClockOffsets{}, at(3)), at(3)) << "nothing learnt";
}

TEST(ClockOffsets, SamplesWithinTheToleranceTellOneOffsetAndTheJournalHearsEachMoveOnce) {
  ClockOffsets offsets;
  learn_offset(offsets, sample(at(0), 0));
  learn_offset(offsets, sample(at(1), kClockTolerance));  // a reading a little off
  learn_offset(offsets, sample(at(2), -kClockTolerance));
  EXPECT_EQ(offsets.spans, (std::vector<ClockOffsetSpan>{{0, at(0), at(2)}}));
  EXPECT_EQ(offset_to_tell(offsets), std::nullopt);

  learn_offset(offsets, sample(at(3), 2 * kSecond));
  EXPECT_EQ(offset_to_tell(offsets), 2 * kSecond);
  EXPECT_EQ(offset_to_tell(offsets), std::nullopt) << "told once";
  learn_offset(offsets, sample(at(4), 2 * kSecond + kClockTolerance / 2));
  EXPECT_EQ(offset_to_tell(offsets), std::nullopt);
  // Drift past the tolerance is a new offset, told again.
  learn_offset(offsets, sample(at(5), 2 * kSecond + 2 * kClockTolerance));
  EXPECT_EQ(offset_to_tell(offsets), 2 * kSecond + 2 * kClockTolerance);
  EXPECT_EQ(offsets.spans.size(), 3u);
}

TEST(ClockOffsets, ALateStartRecordNarrowsTheStepOrCutsASpan) {
  // A start record made at 10.2 s after the step: the step came before it.
  ClockOffsets narrowed = stepped(-60 * kSecond);
  learn_offset(narrowed, sample(at(10.2), -60 * kSecond));
  ASSERT_EQ(narrowed.spans.size(), 2u);
  EXPECT_EQ(narrowed.spans[1].first, at(10.2));
  EXPECT_EQ(on_trace_clock(narrowed, at(10.1)), at(10.1)) << "made before the step";

  // A start record inside a span's samples at another offset: the clock was
  // set and set back between two readings.
  ClockOffsets cut;
  for (int i = 0; i <= 4; ++i) learn_offset(cut, sample(at(i), 0));
  learn_offset(cut, sample(at(2.5), 5 * kSecond));
  EXPECT_EQ(cut.spans,
            (std::vector<ClockOffsetSpan>{{0, at(0), at(0)}, {5 * kSecond, at(2.5), at(2.5)}, {0, at(4), at(4)}}));
  EXPECT_EQ(on_trace_clock(cut, at(2.5) - 5 * kSecond), at(2.5));
}

TEST(ClockOffsets, HistoryAndStartRecordsAreKeptForAMinuteAndBounded) {
  ClockOffsets offsets;
  for (int i = 0; i < 100; ++i) learn_offset(offsets, sample(at(i / 10.0), i % 2 == 0 ? 0 : kSecond));
  forget_old_offsets(offsets, at(9.9));
  EXPECT_EQ(offsets.spans.size(), kClockSpansKept);
  forget_old_offsets(offsets, at(1000));
  EXPECT_EQ(offsets.spans.size(), 1u) << "the latest stays";

  ClockOffsets starts;
  for (std::uint32_t pid = 1; pid <= kStartStampsKept + 10; ++pid)
    keep_start_stamp(starts, pid, {at(pid) - 5, at(pid)});
  EXPECT_EQ(starts.starts.size(), kStartStampsKept);
  EXPECT_FALSE(starts.starts.contains(1u)) << "the oldest went";
  keep_start_stamp(starts, 20, {at(1) - 5, at(1)});
  EXPECT_EQ(starts.starts.at(20).time, at(20)) << "an older start of the pid does not replace its latest";
  forget_old_offsets(starts, at(kStartStampsKept + 60));
  EXPECT_EQ(starts.starts.size(), 11u);
}

TEST(TraceDating, AListedProcessIsPlacedByItsOwnStartElseCarriedOverOnceAndNeverAfterItsReading) {
  constexpr std::uint32_t kPid = 4040;
  // The wall clock was set an hour back since; the row's creation time, an
  // hour after the offsets would place it, is not believed past the reading.
  constexpr std::uint64_t kCreated = kT;
  organs::ProcessFactsMemory memory;
  ClockOffsets offsets;
  learn_offset(offsets, sample(at(0), 3600 * kSecond));
  memory.by_pid[kPid] = {.created = kCreated, .identified = true};
  const auto date = [&](std::optional<ClockSample> clocks, std::deque<organs::TraceEvent> records = {}) {
    RoundProcessFacts facts;
    facts.system_created[kPid] = kCreated;
    facts.clocks = clocks;
    date_listed_processes(offsets, memory, facts, records);
    return facts.created.at(kPid);
  };
  // Carried over, but made no later than the reading that listed it.
  EXPECT_EQ(date(sample(at(2), 3600 * kSecond)), at(2));
  offsets.spans.clear();
  EXPECT_EQ(date(sample(at(3), 0)), at(2)) << "placed once";
  // Its own start record, whenever it comes, places it at its time; another
  // process's start on its pid does not.
  EXPECT_EQ(date(std::nullopt, {organs::ProcessStart{"a.exe", kPid, 4, {}, at(-0.001), kCreated + 1}}), at(2));
  EXPECT_EQ(date(std::nullopt, {organs::ProcessStart{"a.exe", kPid, 4, {}, at(-0.001), kCreated}}), at(-0.001));
  learn_offset(offsets, sample(at(5), 0));
  EXPECT_EQ(date(sample(at(6), 0)), at(-0.001));
}

TEST(TraceDating, AMoveIsToldInSecondsToTheMillisecond) {
  const std::pair<std::int64_t, const char*> cases[] = {{2 * kSecond, "+2.000 s"},
                                                        {-kSecond / 10, "-0.100 s"},
                                                        {-3600 * kSecond, "-3600.000 s"},
                                                        {kClockTolerance + 10'000, "+0.021 s"},
                                                        {-12'345'678, "-1.234 s"}};
  for (const auto& [moved, text] : cases) EXPECT_EQ(clock_move_text({moved}), text);
}

}  // namespace
}  // namespace quorv::substrate
