/*
 * Checks the processus observation from outside: facts are set by hand, one pass runs, and the
 * organ, mesh, events and tables are read back. The first test covers the pulse, the next two the
 * reports of new programs, and the last the routing of trace records. The tests sit on the edges
 * of the limits: four programs a round, 599 ticks for a spike, 1800 for a hosts opener.
 */
#include "perception/first_seen_programs.hpp"

#include <gtest/gtest.h>

#include "perception/fake_perception.hpp"
#include "perception/listed_nodes.hpp"

namespace quorv::substrate {
namespace {

// One processus observation over hand-made round facts.
struct ObservationFixture {
  // Must be declared before frame, which is bound to a part of it; members are initialised in
  // order of declaration.
  PerceptionFixture f;
  PerceptionFrame &frame = f.state.round.perception;

  // Events of an earlier call are cleared, so the checks see one pass's. The trace is off by
  // default, which leaves the pending queue untouched.
  void observe(bool trace_running = false) {
    f.state.round_events.clear();
    PassContext pass{frame, trace_running};
    processus_observation(f.state, f.mesh, pass);
  }
};

TEST(ProcessChurn, TheMergedObservationOfAppearancesAndDisappearances) {
  struct Case {
    std::uint64_t appeared, ended;
    float value, confidence;
  };
  // Appearances and disappearances become 0 and 0, 1 and 0, then 1 (9/6, capped) and 0.5 (3/6). In
  // these rows the merged value is the greater of the two, and the confidence falls as they draw
  // apart: 0.75 when equal, 0.625 at a distance of 0.5, 0.5 at a distance of 1.
  const Case cases[] = {{0, 0, 0.0f, 0.75f}, {6, 0, 1.0f, 0.5f}, {9, 3, 1.0f, 0.625f}};
  for (const Case &c : cases) {
    // A new fixture for each case keeps one case's memory and pulse count out of the next.
    ObservationFixture o;
    o.frame.facts.appearances = c.appeared;
    o.frame.facts.disappearances = c.ended;
    o.observe();
    const Observation &memory = *o.f.state.organs[0].memory;
    EXPECT_EQ(memory.label,
              std::to_string(c.appeared) + " apparition(s) + " + std::to_string(c.ended) + " disparition(s)");
    EXPECT_FLOAT_EQ(memory.value, c.value);
    EXPECT_FLOAT_EQ(memory.confidence, c.confidence);
    EXPECT_EQ(o.f.state.organs[0].pulses, 1u);
  }
}

// Four a round, each with its unit while the units' share has room for it:
// two new units a round, the others reported without one.
TEST(FirstSeenPrograms, FourARoundEachWithItsUnit) {
  ObservationFixture o;
  // Seven programs, so that three lie beyond the round's limit of four.
  for (std::uint32_t i = 1; i <= 7; ++i) o.frame.facts.first_seen.push_back({"n" + std::to_string(i) + ".exe", i});
  // The node's label must equal the table's name, or forget_released_units would drop the entry
  // before the lookup.
  const std::uint32_t n2 = create_node_from_text(o.f.mesh, NodeClass::observation, "n2.exe", 0.55f, "processus").index;
  o.f.state.tables.unites_programmes["n2.exe"] = n2;
  o.observe();
  // n4.exe gets its event although no room was left for its unit.
  ASSERT_EQ(o.f.state.round_events.size(), 4u);
  EXPECT_EQ(o.f.state.round_events[3].message, "Programme vu pour la premiere fois : n4.exe (PID 4)");
  // n1.exe and n3.exe take the round's new units, and n2.exe needs no room because it has one.
  EXPECT_EQ(o.f.state.tables.unites_programmes.size(), 1u + kListedLaysEachCheck) << "n2.exe kept its unit";
  EXPECT_EQ(o.f.state.tables.unites_programmes["n2.exe"], n2);
  EXPECT_FALSE(o.f.state.tables.unites_programmes.contains("n4.exe")) << "past the share's room";
  // Absent for another reason than n4.exe: the fifth program is not reached this round.
  EXPECT_FALSE(o.f.state.tables.unites_programmes.contains("n5.exe"));
  const std::uint32_t unit = o.f.state.tables.unites_programmes["n1.exe"];
  EXPECT_EQ(o.f.mesh.nodes[unit].label, "n1.exe");
  EXPECT_TRUE(o.f.mesh.nodes[unit].flags & kFlagPerceived);
}

TEST(FirstSeenPrograms, ARecentOutgoingSpikeAndTheUsersAbsenceRaiseTheEvent) {
  struct Case {
    std::uint64_t spike_age;
    std::optional<std::uint64_t> idle_ms;
    std::string_view key;
    float weight;
    std::uint8_t verdict;
    std::size_t steps;
  };
  // The rows step over both edges. A spike aged 600 ticks no longer links, and an idle time of
  // 120,000 ms counts as away where 119,999 does not. An unknown idle time counts as present.
  const Case cases[] = {
      {599, 1000, "event.unfamiliar_process_coincidence", 0.45f, 1, 3},
      {600, 1000, "event.unfamiliar_process", 0.35f, 1, 1},
      {599, 119'999, "event.unfamiliar_process_coincidence", 0.45f, 1, 3},
      {599, 120'000, "event.unfamiliar_process_correlated", 0.6f, 2, 3},
      {599, std::nullopt, "event.unfamiliar_process_coincidence", 0.45f, 1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.spike_age) + " " + std::to_string(c.idle_ms.value_or(0)));
    ObservationFixture o;
    // Large enough that subtracting the spike's age does not wrap below zero.
    o.f.mesh.tick = 10'000;
    o.f.state.round.network.last_outbound = OutboundBurst{10'000 - c.spike_age, 40'000, o.f.state.organ_nodes[2]};
    o.frame.presence.idle_ms = c.idle_ms;
    o.frame.facts.first_seen = {{"x.exe", 5}};
    o.observe();
    ASSERT_EQ(o.f.state.round_events.size(), 1u);
    const canal::InboxEvent &event = o.f.state.round_events[0];
    EXPECT_EQ(event.key, c.key);
    EXPECT_FLOAT_EQ(event.weight, c.weight);
    EXPECT_EQ(event.verdict, c.verdict);
    ASSERT_EQ(event.trace.size(), c.steps);
    if (c.steps == 3) {
      EXPECT_EQ(event.trace[0].value, "40000");
      // The spike's step carries the spike's own tick, not that of the pass.
      EXPECT_EQ(event.trace[0].tick, 10'000 - c.spike_age);
      // The corroboration's value is the spike's age in ticks.
      EXPECT_EQ(event.trace[2].value, std::to_string(c.spike_age));
    }
  }
}

TEST(TraceIntake, RecordsGoToTheirSectionsAndTheHostsFileToItsOpeners) {
  ObservationFixture o;
  // The reference stays good across passes, since taking the records empties this same queue
  // object.
  std::deque<organs::TraceEvent> &pending = o.f.state.round.tracage_en_attente;
  // One record of each kind, plus a second watched file to tell the hosts tag from a decoy's. The
  // pids have no former and no creation time, so their keys are the plain pids expected below.
  pending = {organs::ProcessStart{"a.exe", 1, 0, {}},          organs::ModuleLoad{"m.dll", "", "depot", 2, false},
             organs::FileEvent{"\\users\\u\\x", 3, false},     organs::WatchedFileTouched{4, 2},
             organs::WatchedFileTouched{5, organs::kHostsTag}, organs::Connection{6, 443, {8, 8, 4}}};
  o.observe(false);
  EXPECT_EQ(pending.size(), 6u) << "nothing is taken while the trace does not run";

  o.f.mesh.tick = 5000;
  o.observe(true);
  EXPECT_TRUE(pending.empty());
  const TraceIntake &intake = o.frame.intake;
  EXPECT_EQ(intake.started.size(), 1u);
  EXPECT_EQ(intake.module_loads.size(), 1u);
  EXPECT_EQ(intake.file_events.size(), 1u);
  ASSERT_EQ(o.f.state.tables.trap_touches.size(), 1u);
  EXPECT_EQ(o.f.state.tables.trap_touches.at(4).decoy_kinds, (std::vector<std::uint8_t>{2}));
  // The two watched-file touches do not count as traced files.
  EXPECT_EQ(o.f.state.traced_files, 1u);
  EXPECT_EQ(intake.connections, (std::vector<organs::Connection>{{6, 443, {8, 8, 4}}}));
  using Openers = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  EXPECT_EQ(o.f.state.tables.hosts_ouvreurs, (Openers{{5, 5000}}));

  // Runs one pass at the given tick with a single hosts touch in the queue.
  const auto touch = [&](std::uint32_t pid, std::uint64_t tick) {
    o.f.mesh.tick = tick;
    pending = {organs::WatchedFileTouched{pid, organs::kHostsTag}};
    o.observe(true);
  };
  touch(5, 5100);
  EXPECT_EQ(o.f.state.tables.hosts_ouvreurs, (Openers{{5, 5000}})) << "the first touch's tick stays";
  // Pid 5 is 1799 ticks old here, one short of being dropped.
  touch(9, 6799);
  EXPECT_EQ(o.f.state.tables.hosts_ouvreurs, (Openers{{5, 5000}, {9, 6799}}));
  // Pid 5 is now 2000 ticks old, so it is dropped and added again behind pid 9, which is 201 ticks
  // old.
  touch(5, 7000);
  EXPECT_EQ(o.f.state.tables.hosts_ouvreurs, (Openers{{9, 6799}, {5, 7000}})) << "1800 ticks old: dropped, listed anew";
}

}  // namespace
}  // namespace quorv::substrate
