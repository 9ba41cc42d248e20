// What the guard finds of a process stays with that process through the whole
// loop: a tool that opened everything stays a tool once it is quiet, and once
// a process ended and the system gave its pid to another program, without the
// trace saying that one started, the newcomer is neither accused of what the
// former did, nor asked about, nor frozen by a press.
#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kPid = 4040;
// What Wine's GetProcessTimes gives while a process is still starting.
constexpr std::uint64_t kStartingFiller = 0x5555555555555555;

enum class Former {
  tool,           // went through 45 files and opened a decoy
  partial_sweep,  // renamed 12 documents, too few to be a sweep alone
  suspect,        // an unusual process, tagged as a suspect
};
enum class Newcomer {
  none,                       // the former keeps running, quiet
  after_a_gap,                // a reading without the pid, then the newcomer listed whole
  without_its_creation_time,  // listed as it starts: no name, no creation time
  unlisted_before_the_press,  // the press comes before any reading lists it
};
enum class Then { nothing, reads_documents, press };

struct Row {
  const char* label;
  Former former;
  Newcomer newcomer;
  Then then;
};

class Accused final : public testing::RoadLoop {
 public:
  Accused() : RoadLoop("accused") {
    s.state.round.report_folder = folder / "Quorvane";
    system->rows.push_back(row(4, "System", std::nullopt));  // a table is never empty
  }

  void check(const Row& c) {
    const int before = failures();
    accuse(c.former);
    if (c.newcomer != Newcomer::none) {
      end_former(c.newcomer);
      take_pid(c.newcomer);
    }
    if (c.then == Then::reads_documents) read_documents("note", 20);  // harmless on its own
    if (c.then == Then::press) press();
    if (failures() > before) return;
    // Long enough for every record of the former to come back: a touch record
    // lives 120 readings after its last hit, a file burst 60.
    const std::uint64_t until = reading() + 130;
    while (reading() < until && failures() == before) {
      ticks(1);
      EXPECT_EQ(journalled("event.decoy_selective"), std::vector<std::string>{}) << "reading " << reading();
      EXPECT_EQ(journalled("event.held_and_asking"), std::vector<std::string>{}) << "reading " << reading();
      EXPECT_FALSE(s.state.frozen.programs.contains(kPid)) << "reading " << reading();
      EXPECT_FALSE(platform.running[kPid].suspended) << "reading " << reading();
    }
  }

  // The former process runs under the pid and does what the guard notes.
  void accuse(Former former) {
    ASSERT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(4); }));  // the first round is past
    if (former == Former::suspect) s.state.tables.drapeaux_modules[kPid] = {true, true};
    run_program(kPid, "ancien.exe");
    ASSERT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(kPid); }));
    switch (former) {
      case Former::tool:
        read_documents("outil", 45);
        ASSERT_TRUE(trace->try_send(organs::WatchedFileTouched{kPid, 0}));
        ASSERT_TRUE(tick_until([&] { return s.state.tables.trap_touches.contains(kPid); }));
        break;
      case Former::partial_sweep:
        encrypt(kPid, 12);
        ASSERT_TRUE(tick_until([&] { return s.state.tables.rafales_processus.contains(kPid); }));
        break;
      case Former::suspect: ASSERT_TRUE(tick_until([&] { return s.state.tables.soupcons.contains(kPid); })); break;
    }
  }

  void press() {
    const std::uint64_t before = s.state.distress_reactions;
    shared.request_distress();
    ASSERT_TRUE(tick_until([&] { return s.state.distress_reactions > before; }));
  }

 private:
  template <class Condition>
  bool tick_until(Condition done) {
    for (int i = 0; i < 20000 && !done(); ++i) ticks(1);
    return done();
  }
  // This row's own, whatever the rows before it found.
  static int failures() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }
  // The perception pass's readings of the process table.

  void read_documents(const std::string& batch, int files) {
    for (int i = 0; i < files; ++i)
      ASSERT_TRUE(trace->try_send(organs::FileEvent{
          "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\" + batch + std::to_string(i) + ".txt", kPid,
          false}));
  }
  // The former ends; after a gap, a reading passes without the pid.
  void end_former(Newcomer newcomer) {
    platform.running[kPid].alive = false;
    std::erase_if(system->rows, [](const organs::ProcessTableEntry& r) { return r.pid == kPid; });
    if (newcomer != Newcomer::after_a_gap) return;
    ASSERT_TRUE(tick_until([&] { return !s.state.tables.pids_connus.contains(kPid); }));
  }
  // The newcomer starts under the pid; no trace record says so.
  void take_pid(Newcomer newcomer) {
    organs::ProcessTableEntry taker = row(kPid, "notes.exe");
    taker.created = 2;
    platform.running[kPid] = {.image = "C:\\Apps\\notes.exe", .created = 2};
    if (newcomer == Newcomer::without_its_creation_time) {
      taker.name.clear();
      taker.created = 0;
      taker.exe.reset();
      platform.running[kPid].created = kStartingFiller;
    }
    system->rows.push_back(taker);
    if (newcomer == Newcomer::unlisted_before_the_press) return;
    const std::uint64_t listed_from = reading() + 1;
    ASSERT_TRUE(tick_until([&] { return reading() > listed_from; }));
  }
};

TEST(AccusedProcess, WhatAProcessDidLandsOnNoOtherAndAToolStaysATool) {
  const Row rows[] = {
      {"a tool, quiet since its files", Former::tool, Newcomer::none, Then::nothing},
      {"a tool, its pid given again after a gap", Former::tool, Newcomer::after_a_gap, Then::nothing},
      {"a partial sweep, then the newcomer's reads", Former::partial_sweep, Newcomer::after_a_gap,
       Then::reads_documents},
      {"a suspect, the press before a reading lists the newcomer", Former::suspect, Newcomer::unlisted_before_the_press,
       Then::press},
      {"a suspect, the newcomer listed without its creation time, then the press", Former::suspect,
       Newcomer::without_its_creation_time, Then::press},
  };
  for (const Row& c : rows) {
    SCOPED_TRACE(c.label);
    Accused().check(c);
  }
}

// The check above is no refusal of every process: the suspect that still
// runs under its pid is frozen by the press.
TEST(AccusedProcess, APressFreezesTheSuspectThatStillRuns) {
  Accused road;
  road.accuse(Former::suspect);
  road.press();
  EXPECT_TRUE(road.s.state.frozen.programs.contains(kPid));
  EXPECT_TRUE(road.platform.running[kPid].suspended);
}

}  // namespace
}  // namespace quorv::substrate
