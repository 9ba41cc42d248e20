// Whatever the system clock does against the trace's, its moves take a
// bounded share of the journal: an hour of the pass's readings of both
// clocks, one every half second, and what the journal told of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "perception/clock_offsets.hpp"
#include "perception/first_seen_programs.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint64_t kT = 134'000'000'000'000'000;  // a trace time, 100 ns since 1601
constexpr std::int64_t kMs = 10'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::uint64_t kReading = kSecond / 2;
constexpr int kAnHour = 7200;      // readings
constexpr int kTenMinutes = 1200;  // readings
constexpr std::uint64_t kHour = kAnHour * kReading;

// How far the system clock stands from where it stood at the session's start
// at reading `i`, 100 ns; forward is positive.
using SystemClock = std::function<std::int64_t(int)>;

// "+2.000 s" back to 100 ns, to the millisecond.
std::int64_t moved(const std::string& text) {
  const std::size_t dot = text.find('.');
  const std::int64_t ms = std::stoll(text.substr(1, dot - 1)) * 1000 + std::stoll(text.substr(dot + 1, 3));
  return (text[0] == '-' ? -ms : ms) * kMs;
}

struct Entry {
  std::uint64_t at;     // trace time of its reading
  std::uint64_t moves;  // 1: told alone
  std::int64_t net;
};

struct Journalled {
  std::vector<Entry> entries;
  std::uint64_t moves_seen = 0;  // as the offsets tell them, each past the tolerance
  std::int64_t last_shift = 0;
};

// `readings` readings of the clock, then ten minutes of it standing still so
// that what waits is told.
Journalled journal_of(const SystemClock& clock, int readings) {
  SubstrateState state;
  ClockOffsets seen;
  Journalled out;
  for (int i = 0; i <= readings + kTenMinutes; ++i) {
    const std::uint64_t at = kT + static_cast<std::uint64_t>(i) * kReading;
    if (i < readings) out.last_shift = clock(i);
    const ClockSample sample{at, at + static_cast<std::uint64_t>(out.last_shift)};
    learn_offset(seen, sample);
    if (offset_to_tell(seen)) ++out.moves_seen;
    RoundProcessFacts facts;
    facts.clocks = sample;
    TraceIntake intake;
    state.round_events.clear();
    take_trace_records(state, static_cast<std::uint64_t>(i), intake, facts);
    for (const canal::InboxEvent& e : state.round_events) {
      if (e.key == "event.clock_moved") out.entries.push_back({at, 1, moved(e.detail)});
      if (e.key == "event.clock_moves_summed") {
        EXPECT_EQ(e.trace.size(), 1u);
        out.entries.push_back({at, std::stoull(e.detail), e.trace.empty() ? 0 : moved(e.trace[0].value)});
      }
    }
  }
  return out;
}

// The most entries told within any hour.
std::size_t most_in_an_hour(const std::vector<Entry>& entries) {
  std::size_t most = 0;
  for (std::size_t last = 0, first = 0; last < entries.size(); ++last) {
    while (entries[first].at + kHour <= entries[last].at) ++first;
    most = std::max(most, last - first + 1);
  }
  return most;
}

std::int64_t jitter(std::minstd_rand& draw, std::int64_t by) {
  return static_cast<std::int64_t>(draw() % static_cast<std::uint64_t>(2 * by + 1)) - by;
}

TEST(ClockMovesTold, AnHourOfAnyClockTakesABoundedShareOfTheJournalAndLosesNoMove) {
  constexpr int kStepAt = kAnHour / 2;
  struct Row {
    const char* name;
    SystemClock clock;
    std::size_t most_an_hour;  // entries within any hour
    bool under_a_second;       // every move under a second: one entry each ten minutes at the most
    std::optional<int> one_step_at;
    int readings = kAnHour;
  };
  std::minstd_rand draw(93);
  const Row rows[] = {
      {"a steady clock", [](int) { return 0; }, 0, true, {}},
      {"jitter of 30 ms each reading", [&](int) { return jitter(draw, 30 * kMs); }, 6, true, {}},
      {"jitter of 50 ms each reading", [&](int) { return jitter(draw, 50 * kMs); }, 6, true, {}},
      {"+30 ms and -30 ms in turn, a reading each", [](int i) { return i % 2 * 30 * kMs; }, 6, true, {}},
      {"a drift of 500 ppm", [](int i) { return i * static_cast<std::int64_t>(kReading) / 2000; }, 6, true, {}},
      {"a drift of 5,000 ppm", [](int i) { return i * static_cast<std::int64_t>(kReading) / 200; }, 6, true, {}},
      {"one 2 s step amid jitter of 30 ms",
       [&](int i) { return jitter(draw, 30 * kMs) + (i >= kStepAt ? 2 * kSecond : 0); }, 7, false, kStepAt},
      {"a step of 2 s forward or back every reading, for two hours",
       [](int i) { return i % 2 * 2 * kSecond; },
       60,
       false,
       {},
       2 * kAnHour},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Journalled journalled = journal_of(row.clock, row.readings);
    const std::vector<Entry>& entries = journalled.entries;
    const auto in_the_hour = std::ranges::count_if(entries, [](const Entry& e) { return e.at < kT + kHour; });
    EXPECT_LE(most_in_an_hour(entries), row.most_an_hour) << in_the_hour << " entries in the first hour";
    if (row.under_a_second) {
      for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_GE(entries[i].at - entries[i - 1].at, kTenMinutes * kReading);
    }
    // Every move is told alone or counted in a summary, and the entries add
    // up to where the clock stands, within the tolerance and a millisecond
    // an entry.
    std::uint64_t moves = 0;
    std::int64_t net = 0;
    for (const Entry& e : entries) {
      moves += e.moves;
      net += e.net;
    }
    EXPECT_EQ(moves, journalled.moves_seen);
    EXPECT_LE(std::abs(net - journalled.last_shift), kClockTolerance + static_cast<std::int64_t>(entries.size()) * kMs);
    // A lone step is told alone at the reading that saw it, and once.
    if (row.one_step_at) {
      std::vector<Entry> steps;
      std::ranges::copy_if(entries, std::back_inserter(steps),
                           [](const Entry& e) { return std::abs(e.net) >= kSecond; });
      ASSERT_EQ(steps.size(), 1u);
      EXPECT_EQ(steps[0].at, kT + static_cast<std::uint64_t>(*row.one_step_at) * kReading);
      EXPECT_EQ(steps[0].moves, 1u);
      EXPECT_LE(std::abs(steps[0].net - 2 * kSecond), 60 * kMs);
    }
  }
}

}  // namespace
}  // namespace quorv::substrate
