// The trace stamps its records on a clock that never steps; the process table
// dates processes on the system clock, which steps whenever the wall clock is
// set. Through the whole loop, whatever the wall clock did since the session
// started: an encryptor made after the step is asked about and held as soon
// as with no step, and a process that takes the pid of one whose last records
// come late is never accused by them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "perception/trace_dating.hpp"
#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

using testing::RoadLoop;

constexpr std::int64_t kSecond = 10'000'000;  // in the clocks' 100 ns
constexpr std::uint64_t kMinute = 60 * kSecond;

struct SetClock : RoadLoop {
  // `readings`: the loop reads both clocks with the process table, as the
  // guard does while its session runs; without, only start records tell how
  // the clocks stand.
  SetClock(const std::string& folder, bool readings) : RoadLoop(folder) {
    s.state.round.report_folder = this->folder / "Quorvane";
    system->rows.push_back(row(4, "System", std::nullopt));  // a table is never empty
    if (readings) trace->set_clock_anchor(system->system_clocks());
    anchor = system->system_clocks();
  }

  std::uint64_t trace_now() const { return organs::trace_time_at(anchor, system->system_clocks().counter); }
  std::uint64_t system_now() const { return system->system_clocks().system; }

  // The wall clock is set `by` forward (back when negative).
  void set_wall_clock(std::int64_t by) { system->system_shift += by; }

  // One tick; the clock's moves the journal told, alone or summed, are kept
  // aside.
  void tick() {
    ticks(1);
    std::erase_if(s.journal.recent_events, [&](const RecentEvent& e) {
      if (e.event.key == "event.clock_moved") moves.push_back(e.event.detail);
      if (e.event.key == "event.clock_moves_summed")
        summed.push_back(e.event.detail + (e.event.trace.empty() ? "" : " " + e.event.trace[0].value));
      return e.event.key == "event.clock_moved" || e.event.key == "event.clock_moves_summed";
    });
  }

  void readings(std::uint64_t n) {
    const std::uint64_t until = reading() + n;
    while (reading() < until) tick();
  }

  void ticks_until_trace(std::uint64_t time) {
    while (trace_now() < time) tick();
  }

  // A program starts now: the table lists it with its creation time on the
  // system clock; its start record, when delivered, carries both times.
  void start(std::uint32_t pid, const std::string& name, bool start_record) {
    organs::ProcessTableEntry entry = row(pid, name);
    entry.created = system_now();
    system->rows.push_back(entry);
    platform.running[pid] = {.image = *entry.exe, .created = entry.created};
    if (start_record) send(organs::ProcessStart{name, pid, 4, {}, trace_now(), entry.created});
  }

  void end(std::uint32_t pid) {
    std::erase_if(system->rows, [&](const organs::ProcessTableEntry& r) { return r.pid == pid; });
    platform.running[pid].alive = false;
  }

  void send(const organs::TraceEvent& record) { ASSERT_TRUE(trace->try_send(record)); }

  // `files` documents read and renamed, stamped `time`.
  void sweep(std::uint32_t pid, int files, const std::string& batch, std::uint64_t time) {
    for (int i = 0; i < files; ++i) {
      const std::string doc =
          "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\" + batch + "rapport" + std::to_string(i) + ".docx";
      send(organs::FileEvent{doc, pid, false, time});
      send(organs::FileEvent{doc + ".locked", pid, true, time});
    }
  }

  bool held(std::uint32_t pid) {
    return std::ranges::any_of(s.state.holding.holds, [&](const auto& h) { return h.pid == pid; }) &&
           platform.running[pid].suspended;
  }

  organs::SystemClocks anchor;
  std::vector<std::string> moves;   // as the journal told them
  std::vector<std::string> summed;  // "count net" of each summary
};

// A wall-clock step, and how it is told.
struct Step {
  std::int64_t by;
  const char* name;
};

const Step kSteps[] = {{0, "no step"},
                       {kSecond / 10, "0.1 s forward"},
                       {2 * kSecond, "2 s forward"},
                       {60 * kSecond, "60 s forward"},
                       {3600 * kSecond, "an hour forward"},
                       {-kSecond / 10, "0.1 s back"},
                       {-2 * kSecond, "2 s back"},
                       {-60 * kSecond, "60 s back"},
                       {-3600 * kSecond, "an hour back"}};

struct Reached {
  std::optional<std::uint64_t> asked;
  std::optional<std::uint64_t> held;
  std::vector<std::string> moves;
};

// An encryptor starts on a fresh pid after the wall clock was set, and renames
// 40 documents a pass, each stamped when it is done. The passes from the
// reading that first lists it to its question and its hold.
Reached encryptor_after(const Step& step, bool start_record, bool readings, const std::string& folder) {
  constexpr std::uint32_t kPid = 5050;
  SetClock loop(folder, readings);
  loop.readings(3);
  loop.set_wall_clock(step.by);
  loop.readings(2);
  loop.start(kPid, "crypt.exe", start_record);
  const std::uint64_t listed = loop.reading() + 1;
  Reached reached;
  for (int pass = 0; pass < 16 && !reached.held; ++pass) {
    loop.tick();
    loop.sweep(kPid, 40, "b" + std::to_string(pass), loop.trace_now());
    const std::uint64_t until = loop.reading() + 1;
    while (loop.reading() < until) {
      loop.tick();
      const std::uint64_t passes = loop.reading() - listed;
      for (const Question& q : loop.s.state.round.round_questions)
        if (q.reason == "ask.encryption_burst" && q.pid == kPid && !reached.asked) reached.asked = passes;
      if (loop.held(kPid) && !reached.held) reached.held = passes;
    }
  }
  reached.moves = loop.moves;
  return reached;
}

TEST(SetClock, AnEncryptorStartedAfterTheWallClockWasSetIsHeldAsWithNoStep) {
  const Reached unmoved = encryptor_after(kSteps[0], true, true, "horloge-temoin");
  ASSERT_TRUE(unmoved.asked && unmoved.held);
  EXPECT_TRUE(unmoved.moves.empty());
  int folder = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    for (const bool start_record : {true, false}) {
      SCOPED_TRACE(start_record ? "start record delivered" : "start record lost");
      const Reached reached = encryptor_after(step, start_record, true, "horloge" + std::to_string(folder++));
      ASSERT_TRUE(reached.asked && reached.held);
      EXPECT_LE(*reached.asked, *unmoved.asked);
      EXPECT_LE(*reached.held, *unmoved.held);
      // The move is journalled once, by its size: none under the tolerance.
      const std::int64_t ms = step.by / 10'000;
      const std::string size = (ms < 0 ? "-" : "+") + std::to_string(std::abs(ms) / 1000) + "." +
                               std::string(3 - std::to_string(std::abs(ms) % 1000).size(), '0') +
                               std::to_string(std::abs(ms) % 1000) + " s";
      EXPECT_EQ(reached.moves, step.by == 0 ? std::vector<std::string>{} : std::vector<std::string>{size});
    }
  }
}

// Without the loop's reading of both clocks, the encryptor's own start record
// tells the offset.
TEST(SetClock, AStartRecordAloneTellsHowTheClocksStand) {
  const Reached unmoved = encryptor_after(kSteps[0], true, false, "horloge-debut-temoin");
  ASSERT_TRUE(unmoved.asked && unmoved.held);
  int folder = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const Reached reached = encryptor_after(step, true, false, "horloge-debut" + std::to_string(folder++));
    ASSERT_TRUE(reached.asked && reached.held);
    EXPECT_LE(*reached.held, *unmoved.held);
  }
}

// What landed on the pid's newcomer: a question naming it, a tag, a hold, a
// suspension, a freeze; and whether the sweep was judged by its maker's name.
struct Landed {
  std::vector<std::string> on_newcomer;
  bool sweep_named = false;
};

// An encryptor that ran since before the step sweeps 120 documents and ends;
// `notes.exe` takes its pid 0.3 s later, and the sweep's records reach the
// guard `late` after it. A distress press follows.
Landed sweep_before_a_newcomer(const Step& step, bool start_record, std::int64_t late, const std::string& folder) {
  constexpr std::uint32_t kPid = 4040;
  SetClock loop(folder, true);
  loop.readings(2);
  loop.start(kPid, "crypt.exe", true);
  loop.readings(3);  // met and its file read
  loop.set_wall_clock(step.by);
  loop.readings(2);
  const std::uint64_t swept = loop.trace_now();
  loop.tick();
  loop.end(kPid);
  loop.ticks_until_trace(swept + 3 * kSecond / 10);
  loop.start(kPid, "notes.exe", start_record);
  loop.ticks_until_trace(swept + static_cast<std::uint64_t>(late));
  loop.sweep(kPid, 120, "", swept);
  Landed landed;
  const auto look = [&] {
    for (const RecentEvent& e : loop.s.journal.recent_events)
      if ((e.event.key == "event.burst_spread_only" || e.event.key == "event.encryption_burst") &&
          e.event.detail == "crypt.exe")
        landed.sweep_named = true;
    loop.s.journal.recent_events.clear();
    for (const Question& q : loop.s.state.round.round_questions)
      if (q.reason != "ask.distress" && (q.pid == kPid || q.name == "notes.exe"))
        landed.on_newcomer.push_back(std::string(q.reason) + " " + q.name);
    if (const auto entry = loop.s.state.tables.soupcons.find(kPid); entry != loop.s.state.tables.soupcons.end())
      for (std::string_view organ : entry->second.organs) landed.on_newcomer.push_back("tag " + std::string(organ));
    if (loop.held(kPid)) landed.on_newcomer.push_back("held");
    if (loop.s.state.frozen.programs.contains(kPid)) landed.on_newcomer.push_back("frozen");
  };
  const auto readings = [&](std::uint64_t n) {
    const std::uint64_t until = loop.reading() + n;
    while (loop.reading() < until) {
      loop.tick();
      look();
    }
  };
  readings(8);
  loop.press();
  look();
  readings(4);
  std::ranges::sort(landed.on_newcomer);
  landed.on_newcomer.erase(std::ranges::unique(landed.on_newcomer).begin(), landed.on_newcomer.end());
  return landed;
}

TEST(SetClock, ASweepThatComesLateAccusesNoProcessThatTookItsPidWhateverTheWallClockDid) {
  int folder = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    for (const bool start_record : {true, false}) {
      SCOPED_TRACE(start_record ? "newcomer's start record delivered" : "newcomer's start record lost");
      for (const std::int64_t late : {kSecond, 2 * kSecond}) {
        SCOPED_TRACE("records late by " + std::to_string(late / kSecond) + " s");
        const Landed landed =
            sweep_before_a_newcomer(step, start_record, late, "horloge-pid" + std::to_string(folder++));
        EXPECT_EQ(landed.on_newcomer, std::vector<std::string>{});
        EXPECT_TRUE(landed.sweep_named);
      }
    }
  }
}

// The time service slews the system clock: the offset grows a little every
// reading, 40 ms in all, past the tolerance several times.
TEST(SetClock, AnOffsetThatGrowsReadingByReadingLeavesBothOutcomesAsWithNone) {
  for (const bool start_record : {true, false}) {
    SCOPED_TRACE(start_record ? "start records delivered" : "start records lost");
    SetClock loop(start_record ? "horloge-derive" : "horloge-derive-sans-debut", true);
    constexpr std::uint32_t kFormer = 4040, kEncryptor = 5050;
    loop.readings(2);
    loop.start(kFormer, "crypt.exe", start_record);
    for (int i = 0; i < 120; ++i) {
      loop.set_wall_clock(kSecond / 3000);  // a third of a millisecond
      loop.readings(1);
    }
    const std::uint64_t swept = loop.trace_now();
    loop.tick();
    loop.end(kFormer);
    loop.ticks_until_trace(swept + 3 * kSecond / 10);
    loop.start(kFormer, "notes.exe", start_record);
    loop.start(kEncryptor, "chiffre.exe", start_record);
    loop.ticks_until_trace(swept + kSecond);
    loop.sweep(kFormer, 120, "", swept);
    bool encryptor_held = false;
    for (int pass = 0; pass < 8; ++pass) {
      loop.set_wall_clock(kSecond / 3000);
      loop.sweep(kEncryptor, 40, "c" + std::to_string(pass), loop.trace_now());
      loop.readings(1);
      encryptor_held = encryptor_held || loop.held(kEncryptor);
      EXPECT_FALSE(loop.held(kFormer));
      EXPECT_FALSE(loop.s.state.tables.soupcons.contains(kFormer));
      for (const Question& q : loop.s.state.round.round_questions) EXPECT_NE(q.name, "notes.exe");
    }
    EXPECT_TRUE(encryptor_held);
    EXPECT_FALSE(loop.moves.empty());
  }
}

// The time service wavers: the system clock set 30 ms forward and back in
// turn, a reading each, and the wall clock set 2 s forward amid it. The first
// move is told at once, the step within its reading, and every other move in
// one summary ten minutes after the first, with their count and net move.
TEST(SetClock, AClockThatWaversEachReadingIsSummedAndAStepAmidItIsToldAtOnce) {
  constexpr std::int64_t kWave = kSecond / 100 * 3;  // 30 ms
  SetClock loop("horloge-vacille", true);
  loop.readings(2);
  std::int64_t shift = 0;
  std::uint64_t waves = 0;
  const auto waver = [&](std::int64_t also) {
    const std::int64_t by = (waves++ % 2 == 0 ? kWave : -kWave) + also;
    loop.set_wall_clock(by);
    shift += by;
    loop.readings(1);
    return by;
  };
  waver(0);
  const std::uint64_t first = loop.trace_now();
  while (loop.trace_now() < first + 5 * kMinute) waver(0);
  const std::int64_t step = waver(2 * kSecond);
  const std::vector<std::string> told = {"+0.030 s", clock_move_text({step})};
  EXPECT_EQ(loop.moves, told);
  while (loop.summed.empty() && loop.trace_now() < first + 11 * kMinute) waver(0);
  EXPECT_GE(loop.trace_now(), first + 10 * kMinute);
  EXPECT_EQ(loop.moves, told) << "the step told once";
  const std::int64_t net = shift - kWave - step;
  EXPECT_EQ(loop.summed, std::vector<std::string>{std::to_string(waves - 2) + " " + clock_move_text({net})});
}

// The wall clock set 2 s forward and back in turn, a reading each: each step
// is told within its reading up to the hour's share of the journal, 54 and one
// more in the place of the summaries; the rest are summed ten minutes later.
TEST(SetClock, AStepEveryReadingIsToldWithinTheHoursShareAndTheRestSummed) {
  SetClock loop("horloge-sauts", true);
  loop.readings(2);
  std::int64_t shift = 0;
  std::uint64_t steps = 0;
  const auto step = [&] {
    const std::int64_t by = steps++ % 2 == 0 ? 2 * kSecond : -2 * kSecond;
    loop.set_wall_clock(by);
    shift += by;
    loop.readings(1);
  };
  const std::uint64_t first = loop.trace_now();
  while (steps < 55) {
    step();
    ASSERT_EQ(loop.moves.size(), steps) << "told within its reading";
  }
  while (loop.summed.empty() && loop.trace_now() < first + 11 * kMinute) step();
  EXPECT_GE(loop.trace_now(), first + 10 * kMinute);
  EXPECT_EQ(loop.moves.size(), 55u);
  // The 55 told alone add up to +2 s.
  EXPECT_EQ(loop.summed,
            std::vector<std::string>{std::to_string(steps - 55) + " " + clock_move_text({shift - 2 * kSecond})});
}

}  // namespace
}  // namespace quorv::substrate
