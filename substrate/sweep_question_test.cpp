// A concluded sweep's question through the whole loop: it waits for hyp.rancon
// only as long as its sweep lasts, and however many programs swept before, or
// sweep at once, the encryptor that comes is asked about and held.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kEncryptor = 4242;
constexpr const char* kEncryptorName = "crypt.exe";
constexpr std::uint32_t kFirstSorter = 5000;
constexpr std::uint64_t kAway = 10 * 60 * 1000;
constexpr std::uint64_t kWorking = 1000;

std::string sorter_name(int i) { return "tri" + std::to_string(i) + ".exe"; }

struct SweepLoop : testing::RoadLoop {
  explicit SweepLoop(const std::string& name) : RoadLoop(name) {
    system->rows.push_back(row(4, "System", std::nullopt));  // a table is never empty
  }

  // One tick, noting the sweep questions asked and the sweep events journalled.
  void tick() {
    ticks(1);
    for (const Question& q : s.state.round.round_questions)
      if (q.reason == "ask.encryption_burst") {
        asked.push_back(q.name);
        asked_pids.push_back(q.pid);
      }
    for (const RecentEvent& e : s.journal.recent_events)
      if (e.event.key == "event.encryption_burst") raised.push_back(e.event.detail);
    s.journal.recent_events.clear();  // the journal keeps the newest only: each is looked at once
  }
  template <class Condition>
  bool tick_until(Condition done) {
    for (int i = 0; i < 20000 && !done(); ++i) tick();
    return done();
  }

  // The program starts and the process table lists it.
  void start(std::uint32_t pid, const std::string& name) {
    run_program(pid, name);
    ASSERT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(pid); }));
  }

  // 60 photos over three folders, each opened twice, as a sorter reads them:
  // a strong sweep that loses nothing.
  void sort_photos(std::uint32_t pid) {
    for (int i = 0; i < 60; ++i) {
      const std::string photo =
          "c:\\users\\u\\pictures\\p" + std::to_string(i % 3) + "\\img" + std::to_string(i) + ".jpg";
      for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(trace->try_send(organs::FileEvent{photo, pid, false}));
    }
  }

  // The sweep is judged, then ends after its quiet rounds.
  void sweep_to_its_end(std::uint32_t pid) {
    sort_photos(pid);
    const StateTables& t = s.state.tables;
    ASSERT_TRUE(tick_until([&] { return std::ranges::find(t.rafales_dites, pid) != t.rafales_dites.end(); }));
    ASSERT_TRUE(tick_until([&] { return !t.rafales_processus.contains(pid); }));
  }

  bool held(std::uint32_t pid) { return platform.running[pid].suspended; }

  // The process ends; after a round without it, or at once, another program
  // takes its pid and the process table lists it.
  void give_pid_again(std::uint32_t pid, const std::string& taker, bool after_a_gap) {
    std::erase_if(system->rows, [&](const organs::ProcessTableEntry& r) { return r.pid == pid; });
    platform.running[pid].alive = false;
    if (after_a_gap) {
      ASSERT_TRUE(tick_until([&] { return !s.state.tables.pids_connus.contains(pid); }));
    }
    organs::ProcessTableEntry entry = row(pid, taker);
    entry.created = 2;
    system->rows.push_back(entry);
    platform.running[pid] = {.image = entry.exe};
    ASSERT_TRUE(tick_until([&] {
      const auto name = s.state.tables.processus_sysinfo.find(pid);
      return name != s.state.tables.processus_sysinfo.end() && name->second == taker;
    }));
  }

  std::vector<std::string> asked;                        // the program of each sweep question, in order
  std::vector<std::optional<std::uint32_t>> asked_pids;  // and the process it is about
  std::vector<std::string> raised;                       // the program of each event.encryption_burst, in order
};

// Sweeps while the user works, one program again and again or many programs
// once each, then the user leaves and an encryptor renames 120 documents.
struct EarlierSweepsRow {
  int sweeps;
  bool many_programs;
};

// Each row runs minutes of the loop under the sanitizers: a case of its own,
// so that each can be a test entry of its own.
class EarlierSweeps : public ::testing::TestWithParam<EarlierSweepsRow> {};

TEST_P(EarlierSweeps, LeaveNoQuestionAndTheEncryptorIsAskedAndHeld) {
  const EarlierSweepsRow& c = GetParam();
  SweepLoop loop("balayages" + std::to_string(c.sweeps) + (c.many_programs ? "m" : "u"));
  loop.system->local.idle_ms = kWorking;
  for (int i = 0; i < c.sweeps; ++i) {
    const int program = c.many_programs ? i : 0;
    const std::uint32_t pid = kFirstSorter + static_cast<std::uint32_t>(program);
    if (c.many_programs || i == 0) loop.start(pid, sorter_name(program));
    loop.sweep_to_its_end(pid);
  }
  EXPECT_TRUE(loop.asked.empty()) << "the user works: a sweep is journalled, not asked about";

  loop.system->local.idle_ms = kAway;
  loop.start(kEncryptor, kEncryptorName);
  loop.encrypt(kEncryptor, 120);
  EXPECT_TRUE(loop.tick_until([&] { return loop.held(kEncryptor); }));
  loop.ticks(60);
  EXPECT_EQ(loop.asked, std::vector<std::string>{kEncryptorName}) << loop.asked.size() << " questions";
  EXPECT_EQ(loop.raised, std::vector<std::string>{kEncryptorName}) << loop.raised.size() << " raised";
  for (int i = 0; i < (c.many_programs ? c.sweeps : 1); ++i)
    EXPECT_FALSE(loop.held(kFirstSorter + static_cast<std::uint32_t>(i))) << sorter_name(i);
}

INSTANTIATE_TEST_SUITE_P(Rows, EarlierSweeps,
                         ::testing::Values(EarlierSweepsRow{1, false}, EarlierSweepsRow{63, false},
                                           EarlierSweepsRow{64, false}, EarlierSweepsRow{200, false},
                                           EarlierSweepsRow{1, true}, EarlierSweepsRow{63, true},
                                           EarlierSweepsRow{64, true}, EarlierSweepsRow{200, true}),
                         [](const ::testing::TestParamInfo<EarlierSweepsRow>& info) {
                           return std::to_string(info.param.sweeps) +
                                  (info.param.many_programs ? "ByManyPrograms" : "ByOneProgram");
                         });

// 100 programs sweep at once with the user away, the encryptor among them.
TEST(SweepQuestion, AFloodOfSweepingProgramsLeavesTheEncryptorAskedAndHeld) {
  constexpr int kSorters = 100;
  for (const int at : {0, kSorters / 2, kSorters}) {
    SCOPED_TRACE(::testing::Message() << "the encryptor after " << at << " sorters");
    SweepLoop loop("deluge" + std::to_string(at));
    for (int i = 0; i < kSorters; ++i) loop.run_program(kFirstSorter + static_cast<std::uint32_t>(i), sorter_name(i));
    loop.start(kEncryptor, kEncryptorName);
    // The trace delivers the flood as fast as its channel lets it.
    for (int i = 0; i <= kSorters; ++i) {
      if (i == at) loop.encrypt(kEncryptor, 120);
      if (i < kSorters) loop.sort_photos(kFirstSorter + static_cast<std::uint32_t>(i));
      loop.tick();
    }
    EXPECT_TRUE(loop.tick_until([&] { return loop.held(kEncryptor); }));
    EXPECT_EQ(std::ranges::count(loop.asked, kEncryptorName), 1);
    EXPECT_EQ(std::ranges::count(loop.raised, kEncryptorName), 1);
    loop.ticks(60);
    EXPECT_EQ(loop.asked.size(), kSorters + 1u) << "every program sweeping is asked about once";
  }
}

// A sorter's question waits while the user works; the sorter ends and its pid
// goes to notes.exe; the user leaves and an encryptor sweeps while the
// sorter's question still waits. That question is asked by name only:
// notes.exe is neither tagged nor held.
TEST(SweepQuestion, AWaitingQuestionWhosePidWasGivenAgainLandsOnNoProcess) {
  for (const bool after_a_gap : {false, true}) {
    SCOPED_TRACE(after_a_gap ? "the pid given again after a round without it" : "the pid given again at once");
    SweepLoop loop(after_a_gap ? "pid-rendu-apres" : "pid-rendu");
    loop.system->local.idle_ms = kWorking;
    loop.start(kFirstSorter, sorter_name(0));
    loop.sort_photos(kFirstSorter);
    ASSERT_TRUE(loop.tick_until([&] { return !loop.s.state.round.pending_bursts.empty(); }));
    loop.give_pid_again(kFirstSorter, "notes.exe", after_a_gap);

    loop.system->local.idle_ms = kAway;
    loop.start(kEncryptor, kEncryptorName);
    loop.encrypt(kEncryptor, 120);
    EXPECT_TRUE(loop.tick_until([&] { return loop.held(kEncryptor); }));
    loop.ticks(60);
    EXPECT_EQ(loop.asked, (std::vector<std::string>{sorter_name(0), kEncryptorName}))
        << "the sorter's sweep still lasted";
    EXPECT_EQ(loop.asked_pids, (std::vector<std::optional<std::uint32_t>>{std::nullopt, kEncryptor}));
    EXPECT_FALSE(loop.held(kFirstSorter)) << "notes.exe runs";
    EXPECT_FALSE(loop.s.state.tables.soupcons.contains(kFirstSorter));
  }
}

// The user at the keyboard sees documents turn ".locked" and presses
// distress: the encryptor, whose question waits for hyp.rancon, is frozen and
// listed, whether its file was read before its sweep or is still being read.
TEST(SweepQuestion, APressFreezesAProgramWhoseSweepsQuestionWaits) {
  for (const bool signer_read_first : {true, false}) {
    SCOPED_TRACE(signer_read_first ? "its signer read first" : "its signer still awaited");
    SweepLoop loop(signer_read_first ? "detresse-lu" : "detresse-attendu");
    loop.s.state.round.report_folder = loop.folder / "Quorvane";
    loop.system->local.idle_ms = kWorking;
    loop.system->publisher_still_reading = !signer_read_first;
    loop.start(kEncryptor, kEncryptorName);
    ASSERT_TRUE(loop.tick_until(
        [&] { return loop.s.state.tables.signatures.cache.contains("C:\\Apps\\crypt.exe") || !signer_read_first; }));
    loop.encrypt(kEncryptor, 120);
    const StateTables& t = loop.s.state.tables;
    ASSERT_TRUE(
        loop.tick_until([&] { return std::ranges::find(t.rafales_dites, kEncryptor) != t.rafales_dites.end(); }));
    loop.ticks(30);
    EXPECT_FALSE(loop.held(kEncryptor)) << "the user works: not asked about";
    loop.press();
    loop.ticks(2);
    EXPECT_TRUE(loop.held(kEncryptor));
    EXPECT_NE(loop.report().find("PID 4242    crypt.exe"), std::string::npos) << loop.report();
  }
}

// A mesh kept short of energy refuses the sweep's nodes, so hyp.rancon never
// resonates: the encryptor's question is asked all the same once it waited
// its bound, and its journal entry says it was asked without the hypothesis.
// With the mesh's energy, it is asked on the resonance, as ever.
TEST(SweepQuestion, AQuestionTheMeshCannotWeighIsAskedAfterItsWait) {
  for (const bool drained : {false, true}) {
    SCOPED_TRACE(drained ? "the mesh short of energy" : "the mesh with its energy");
    SweepLoop loop(drained ? "maillage-vide" : "maillage-plein");
    loop.system->local.idle_ms = kAway;
    loop.start(kEncryptor, kEncryptorName);
    loop.encrypt(kEncryptor, 120);
    std::vector<std::string> steps;
    const std::uint64_t judged_at = loop.s.state.tables.signatures.round;
    std::uint64_t asked_at = 0;
    for (int tick = 0; tick < 2000 && !loop.held(kEncryptor); ++tick) {
      if (drained) loop.s.mesh.energy_available = 0.1f * loop.s.mesh.energy_capacity;
      loop.ticks(1);
      for (const RecentEvent& e : loop.s.journal.recent_events)
        if (e.event.key == "event.encryption_burst")
          for (const canal::TraceStep& step : e.event.trace) steps.emplace_back(step.key);
      loop.s.journal.recent_events.clear();
      for (const Question& q : loop.s.state.round.round_questions)
        if (q.reason == "ask.encryption_burst" && asked_at == 0) asked_at = loop.s.state.tables.signatures.round;
    }
    EXPECT_TRUE(loop.held(kEncryptor));
    const bool unweighed = std::ranges::find(steps, "trace.burst_unweighed") != steps.end();
    EXPECT_EQ(unweighed, drained);
    if (drained) {
      EXPECT_LE(asked_at - judged_at, kUnweighedWaitRounds + 2) << "within its bound";
    }
  }
}

}  // namespace
}  // namespace quorv::substrate
