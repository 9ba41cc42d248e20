// A decision that waits for a program's signer follows its process, not its
// pid, through the whole loop: once the process ended and the system gave its
// pid to another program, the decision is still judged by name but neither a
// suspect tag, nor a question, nor a hold, nor a distress press lands on the
// program that took the pid.
#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kPid = 4040;
constexpr const char* kTaker = R"(C:\Windows\System32\svchost.exe)";

enum class Waits { suspect, flow, decoy_question, sweep };
enum class Reuse {
  at_once,      // before the reading: the table lists the pid under another process from one round to the next
  after_a_gap,  // before the reading: a round without the pid, then the other process under it
  after_reading,
};

struct Row {
  Waits waits;
  Reuse reuse;
  const char* program;
  const char* event;   // journalled by name when the decision is taken
  const char* detail;  // its detail
};

// The road's fixture as a value, one per row.
class Road final : public testing::RansomRoad {
 public:
  void TestBody() override {}

  void check(const Row& c) {
    s.state.round.report_folder = folder / "Quorvane";
    system->rows.push_back(row(4, "System", std::nullopt));                           // a table is never empty
    ASSERT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(4); }));  // the first round is past
    system->publisher_still_reading = true;  // the signer is awaited until let through
    start(c);
    ASSERT_TRUE(tick_until([&] { return waiting(c.waits); }));
    if (c.reuse == Reuse::after_reading) {
      system->publisher_still_reading = false;
      ASSERT_TRUE(tick_until([&] { return !waiting(c.waits); }));
    }
    if (c.reuse == Reuse::at_once)
      std::erase_if(system->rows, [](const organs::ProcessTableEntry& r) { return r.pid == kPid; });
    else
      end();
    reuse();

    press();  // the decision still waiting, or taken
    EXPECT_EQ(report().find("PID 4040"), std::string::npos) << report();
    system->publisher_still_reading = false;
    ASSERT_TRUE(tick_until([&] { return !waiting(c.waits); }));
    ticks(60);  // two rounds more for what the decision leads to
    EXPECT_EQ(journalled(c.event), std::vector<std::string>{c.detail}) << "judged by name";
    EXPECT_FALSE(s.state.tables.soupcons.contains(kPid));
    EXPECT_FALSE(s.state.frozen.programs.contains(kPid));
    EXPECT_FALSE(platform.running[kPid].suspended) << "the program that took the pid runs";
  }

 private:
  bool waiting(Waits waits) const {
    const StateTables& t = s.state.tables;
    switch (waits) {
      case Waits::suspect: return !t.soupcons_en_attente.empty();
      case Waits::flow: return !t.flux_en_attente.empty();
      case Waits::decoy_question: return !t.questions_leurre.empty();
      case Waits::sweep: return !t.rafales_en_attente.empty();
    }
    return false;
  }
  // The process the decision is about starts, is met by the process table,
  // and does what makes the decision wait.
  void start(const Row& c) {
    if (c.waits == Waits::suspect) s.state.tables.drapeaux_modules[kPid] = {true, true};
    run_program(kPid, c.program);
    ASSERT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(kPid); }));
    switch (c.waits) {
      case Waits::suspect: break;
      case Waits::flow: ASSERT_TRUE(trace->try_send(organs::Connection{kPid, 443, {203, 0, 113}})); break;
      case Waits::decoy_question: ASSERT_TRUE(trace->try_send(organs::WatchedFileTouched{kPid, 0})); break;
      case Waits::sweep: encrypt(kPid, 120); break;
    }
  }
  // The process ends and a round passes without it; a held one is let go, as
  // the system closes it.
  void end() {
    platform.running[kPid].alive = false;
    std::erase_if(system->rows, [](const organs::ProcessTableEntry& r) { return r.pid == kPid; });
    ASSERT_TRUE(tick_until(
        [&] { return !s.state.tables.pids_connus.contains(kPid) && !s.state.frozen.programs.contains(kPid); }));
  }
  // Another program starts under the pid and the process table lists it.
  void reuse() {
    organs::ProcessTableEntry taker = row(kPid, "svchost.exe");
    taker.created = 2;
    taker.exe = kTaker;
    system->rows.push_back(taker);
    platform.running[kPid] = {.image = kTaker};
    const auto listed = [&] {
      const auto name = s.state.tables.processus_sysinfo.find(kPid);
      return name != s.state.tables.processus_sysinfo.end() && name->second == "svchost.exe";
    };
    ASSERT_TRUE(tick_until(listed));
  }
};

// The process ends and the system gives its pid to another program before the
// decision's reading comes (from one table reading to the next, or after a
// round without the pid), or after.
TEST(ReusedPid, AWaitingDecisionLandsOnNoOtherProcessThanItsOwn) {
  const Row rows[] = {
      {Waits::suspect, Reuse::at_once, "attend.exe", "event.unusual_regime", "attend.exe (PID 4040)"},
      {Waits::suspect, Reuse::after_a_gap, "attend.exe", "event.unusual_regime", "attend.exe (PID 4040)"},
      {Waits::suspect, Reuse::after_reading, "attend.exe", "event.unusual_regime", "attend.exe (PID 4040)"},
      {Waits::flow, Reuse::at_once, "nouveau.exe", "event.flow_unknown", "nouveau.exe (443)"},
      {Waits::flow, Reuse::after_a_gap, "nouveau.exe", "event.flow_unknown", "nouveau.exe (443)"},
      {Waits::flow, Reuse::after_reading, "nouveau.exe", "event.flow_unknown", "nouveau.exe (443)"},
      {Waits::decoy_question, Reuse::at_once, "sonde.exe", "event.decoy_selective", "sonde.exe"},
      {Waits::decoy_question, Reuse::after_a_gap, "sonde.exe", "event.decoy_selective", "sonde.exe"},
      {Waits::decoy_question, Reuse::after_reading, "sonde.exe", "event.decoy_selective", "sonde.exe"},
      {Waits::sweep, Reuse::at_once, "crypt.exe", "event.burst_spread_only", "crypt.exe"},
      {Waits::sweep, Reuse::after_a_gap, "crypt.exe", "event.burst_spread_only", "crypt.exe"},
      {Waits::sweep, Reuse::after_reading, "crypt.exe", "event.burst_spread_only", "crypt.exe"},
  };
  for (const Row& c : rows) {
    SCOPED_TRACE(::testing::Message() << c.program << ", reuse " << static_cast<int>(c.reuse));
    Road().check(c);
  }
}

}  // namespace
}  // namespace quorv::substrate
