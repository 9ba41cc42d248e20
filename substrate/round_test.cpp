/*
 * Drives `run_round` directly with chosen elapsed seconds, fake system figures and hand-set mesh
 * activations, then reads the results out of the state. An elapsed time of 0 owes no pulse, which
 * lets a test exercise the trace drain, the cadence or the judging of hypotheses without any
 * sampling. Longer times are picked so that the wanted organs owe a pulse. The swap, distress and
 * pulse rate rules are also checked through their own functions.
 */
#include "substrate/round.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "substrate/state/paced_pulse.hpp"

namespace quorv::substrate {
namespace {

// Figures the test sets; every reading is counted.
struct FakeFigures : organs::SystemFigures {
  std::optional<organs::ProcessorTimes> times = organs::ProcessorTimes{};
  // 2,000,000 pages of 4 KiB of paging file, 1,000,000 of them committed.
  std::optional<organs::MemoryStatus> status =
      organs::MemoryStatus{8ull << 30, 6ull << 30, (8ull << 30) + 2'000'000ull * 4096, 1'000'000ull * 4096};
  std::vector<organs::InterfaceCounters> interfaces{{1, 5'000'000'000, 9'000'000'000}};
  // Counted in `processor_times`, which a load sample calls once, so this is the number of charge
  // samples.
  int samples = 0;
  int network_reads = 0;
  std::optional<organs::ProcessorTimes> processor_times() override {
    ++samples;
    return times;
  }
  std::optional<organs::MemoryStatus> memory() override { return status; }
  std::uint64_t tick_count_ms() override { return 3'723'999; }
  std::vector<organs::InterfaceCounters> network_interfaces() override {
    ++network_reads;
    return interfaces;
  }
};

struct RoundFixture {
  Mesh mesh = create_mesh();
  SubstrateState state;
  std::shared_ptr<FakeFigures> figures = std::make_shared<FakeFigures>();

  RoundFixture() {
    state.organs[0].pulse_hz = 2;
    state.organs[1].pulse_hz = 4;
    state.organs[2].pulse_hz = 2;
    for (std::size_t i = 0; i < 3; ++i) {
      PacedOrgan& organ = state.organs[i];
      organ.input_a = quiet_node("entree a");
      organ.input_b = quiet_node("entree b");
      state.organ_nodes[i] = quiet_node("organe");
    }
    // The state shares the pointer the fixture keeps, so a test can change the figures between
    // rounds.
    state.round.figures = figures;
  }
  std::uint32_t quiet_node(std::string_view label) {
    const std::uint32_t index = create_node(mesh, label, "substrat").index;
    // No mesh cycle runs here, so from 0 any activation found later was put there by the round.
    mesh.activation[index] = 0.0f;
    return index;
  }
  float activation(std::uint32_t index) const { return mesh.activation[index]; }
};

TEST(Round, TheFirstTickNeitherPulsesNorSamplesNorPerceives) {
  RoundFixture f;
  run_round(f.state, f.mesh, 0.0f);
  EXPECT_EQ(f.figures->samples, 0);
  EXPECT_EQ(f.figures->network_reads, 0);
  EXPECT_TRUE(f.state.round.perception.first_round);
  for (const PacedOrgan& organ : f.state.organs) EXPECT_EQ(organ.pulses, 0u) << organ.name;
}

TEST(Round, PulsesFollowTheirRatesAndALateTickStillSamplesOnce) {
  RoundFixture f;
  // 0.25 s: charge (4 Hz) owes one pulse, processus and reseau half a pulse each.
  run_round(f.state, f.mesh, 0.25f);
  EXPECT_EQ(f.figures->samples, 1);
  EXPECT_EQ(f.figures->network_reads, 0);
  EXPECT_TRUE(f.state.round.perception.first_round);
  // The charge now held by the organs lowers their cadence a little: 0.3 s still owes a pulse.
  run_round(f.state, f.mesh, 0.3f);
  EXPECT_EQ(f.figures->samples, 2);
  EXPECT_EQ(f.figures->network_reads, 1);
  EXPECT_FALSE(f.state.round.perception.first_round) << "the first pass ran";
  EXPECT_EQ(f.state.round.perception.countdowns.resolution, 1u);

  // A late tick of 3 s owes 12 charge pulses and 6 of the others: one of each, the rest dropped.
  run_round(f.state, f.mesh, 3.0f);
  EXPECT_EQ(f.figures->samples, 3);
  EXPECT_EQ(f.figures->network_reads, 2);
  EXPECT_EQ(f.state.round.perception.countdowns.resolution, 120u) << "exactly one more pass";
  // This counts samples made, not pulses owed: three rounds, three samples.
  EXPECT_EQ(f.state.organs[1].pulses, 3u);
  for (const PacedOrgan& organ : f.state.organs) EXPECT_LT(organ.accumulator, 1.0f) << organ.name;
}

TEST(Round, TheTraceChannelIsDrainedByAtMost256AndTheListKeepsTheNewest8192) {
  RoundFixture f;
  // Wide enough for the 8,700 records sent at once below, which no round drains meanwhile.
  f.state.round.trace_channel = std::make_shared<organs::TraceChannel>(20000);
  for (std::uint32_t pid = 0; pid < 300; ++pid)
    ASSERT_TRUE(f.state.round.trace_channel->try_send(organs::FileEvent{"p", pid}));
  // With no elapsed time no perception pass runs, so the list only grows: 256 records, then the
  // remaining 44.
  run_round(f.state, f.mesh, 0.0f);
  EXPECT_EQ(f.state.round.tracage_en_attente.size(), 256u);
  EXPECT_EQ(f.state.tables.tracage_en_attente, 256u);
  run_round(f.state, f.mesh, 0.0f);
  EXPECT_EQ(f.state.round.tracage_en_attente.size(), 300u);
  EXPECT_EQ(f.state.round.received_events, 300u);
  EXPECT_EQ(std::get<organs::FileEvent>(f.state.round.tracage_en_attente.back()).pid, 299u) << "in order";

  for (std::uint32_t pid = 300; pid < 9000; ++pid) f.state.round.trace_channel->try_send(organs::FileEvent{"p", pid});
  while (f.state.round.received_events < 9000) run_round(f.state, f.mesh, 0.0f);
  ASSERT_EQ(f.state.round.tracage_en_attente.size(), 8192u);
  // The pid equals the place in the sending order, so records 0 to 807 are gone and 808 leads the
  // list.
  EXPECT_EQ(std::get<organs::FileEvent>(f.state.round.tracage_en_attente.front()).pid, 9000u - 8192u);

  // The pass takes the whole list.
  run_round(f.state, f.mesh, 0.5f);
  EXPECT_TRUE(f.state.round.tracage_en_attente.empty());
  EXPECT_EQ(f.state.tables.tracage_en_attente, 0u);
}

TEST(Round, CadenceFallsAtOnceUnderLoadAndRecoversSlowly) {
  RoundFixture f;
  f.mesh.pressure.load = 3.0f;
  f.mesh.pressure.saturation = 2.0f;
  run_round(f.state, f.mesh, 0.0f);
  for (const PacedOrgan& organ : f.state.organs) EXPECT_FLOAT_EQ(organ.cadence, 0.25f) << organ.name;
  f.mesh.pressure = MeshPressure{};
  run_round(f.state, f.mesh, 0.0f);
  // The way back goes in equal steps, 0.75 / 600 = 0.00125 a round, while the fall to 0.25 took a
  // single round.
  EXPECT_FLOAT_EQ(f.state.organs[0].cadence, 0.25f + 0.00125f);
  for (int i = 1; i < 600; ++i) run_round(f.state, f.mesh, 0.0f);
  EXPECT_NEAR(f.state.organs[0].cadence, 1.0f, 1e-3) << "about 600 rounds back to 1";
}

TEST(Round, LoadSampleFiguresLevelsAndTheChargeOrgan) {
  RoundFixture f;
  f.figures->times = organs::ProcessorTimes{1000, 3000, 1000};
  run_round(f.state, f.mesh, 0.3f);  // first reading: 0 %
  EXPECT_FLOAT_EQ(f.state.round.load.cpu_percent, 0.0f);
  // The first figure is part of the second, so the time is 300 + 100 = 400 and the share in use is
  // (400 - 100) / 400.
  f.figures->times = organs::ProcessorTimes{1000 + 100, 3000 + 300, 1000 + 100};  // 400 of time, 100 idle: 75 %
  const float input_a = f.activation(f.state.organs[1].input_a);
  run_round(f.state, f.mesh, 0.3f);
  const LoadFigures& load = f.state.round.load;
  EXPECT_FLOAT_EQ(load.cpu_percent, 75.0f);
  // Used memory is total minus available: 8 GiB - 6 GiB = 2048 MB. Swap takes physical memory off
  // the commit limit, leaving 2,000,000 pages, of which 1,000,000 are still available.
  EXPECT_DOUBLE_EQ(load.memory_total_mb, 8192.0);
  EXPECT_DOUBLE_EQ(load.memory_used_mb, 2048.0);
  EXPECT_DOUBLE_EQ(load.swap_total_mb, 2'000'000.0 * 4096 / 1048576);
  EXPECT_DOUBLE_EQ(load.swap_used_mb, 1'000'000.0 * 4096 / 1048576);
  EXPECT_EQ(load.uptime_s, 3723u);
  EXPECT_GT(f.activation(f.state.organs[1].input_a), input_a);
  ASSERT_TRUE(f.state.organs[1].memory.has_value());
  EXPECT_EQ(f.state.organs[1].memory->label, "processeur 75% + memoire 25%");
  EXPECT_EQ(f.state.organs[1].pulses, 2u);

  // Failing calls keep the previous figures; zero memory gives a zero share.
  f.figures->times.reset();
  f.figures->status.reset();
  run_round(f.state, f.mesh, 0.3f);
  EXPECT_FLOAT_EQ(f.state.round.load.cpu_percent, 75.0f);
  EXPECT_DOUBLE_EQ(f.state.round.load.memory_total_mb, 8192.0);
  EXPECT_DOUBLE_EQ(f.state.round.load.swap_used_mb, 1'000'000.0 * 4096 / 1048576);
  // A status that is present but all zero replaces the kept figures, unlike a missing one, and its
  // share must come out as 0, not as a division by zero.
  f.figures->status = organs::MemoryStatus{0, 0};
  run_round(f.state, f.mesh, 0.3f);
  EXPECT_FLOAT_EQ(memory_level(f.state.round.load), 0.0f);
  EXPECT_EQ(f.state.organs[1].memory->label.substr(f.state.organs[1].memory->label.find(" + ")), " + memoire 0%");
}

TEST(Round, SwapFromTheMemoryStatusEqualsTheOnePageCountsGive) {
  // Pages committed, the commit limit and physical memory, as the system's
  // performance counters give them; swap = (figure - physical) x page size, floored at 0.
  struct Case {
    std::uint64_t commit_total, commit_limit, physical_total;
    double used_mb, total_mb;
  };
  constexpr std::uint64_t kPage = 4096;
  // With 2,000,000 physical pages, 4,000,000 - 2,000,000 pages of 4 KiB are 7812.5 MB in all, and
  // 3,000,000 - 2,000,000 are 3906.25 MB used. The second case commits less than physical memory,
  // so no swap is used; in the third even the limit is below it, so there is no swap at all.
  for (const Case& c :
       {Case{3'000'000, 4'000'000, 2'000'000, 3906.25, 7812.5}, Case{1'500'000, 4'000'000, 2'000'000, 0.0, 7812.5},
        Case{1'500'000, 1'800'000, 2'000'000, 0.0, 0.0}}) {
    // The status carries what is still available, not what is committed, hence limit minus total.
    const organs::MemoryStatus status{c.physical_total * kPage, 0, c.commit_limit * kPage,
                                      (c.commit_limit - c.commit_total) * kPage};
    const auto swap = swap_mb(status);
    ASSERT_TRUE(swap.has_value());
    EXPECT_DOUBLE_EQ(swap->used, c.used_mb) << c.commit_total;
    EXPECT_DOUBLE_EQ(swap->total, c.total_mb) << c.commit_total;
  }
}

TEST(Round, NetworkSampleStartsFromABaselineAndRecordsOutboundBursts) {
  RoundFixture f;
  const std::uint32_t input_a = f.state.organs[2].input_a;
  // 0.6 s at 2 Hz owes one pulse, and this first reading only sets the baseline for later ones.
  run_round(f.state, f.mesh, 0.6f);
  EXPECT_EQ(f.figures->network_reads, 1);
  EXPECT_EQ(f.state.round.network.received, 0u) << "the counters since boot are no burst";
  EXPECT_EQ(f.state.round.network.sent, 0u);
  EXPECT_FALSE(f.state.round.network.last_outbound.has_value());
  EXPECT_FLOAT_EQ(f.activation(input_a), 0.0f);

  // Interface 1 gains 8,000,000 in and 125,000 out. The new one has no earlier count to compare
  // with, so its 777 add nothing.
  f.figures->interfaces = {{1, 5'008'000'000, 9'000'125'000}, {2, 777, 777}};  // interface 2 is new
  f.mesh.tick = 4321;
  run_round(f.state, f.mesh, 0.6f);
  const NetworkFigures& net = f.state.round.network;
  EXPECT_EQ(net.received, 8'000'000u);
  EXPECT_EQ(net.sent, 125'000u);
  EXPECT_EQ(net.interval, 500u);
  EXPECT_EQ(net.last_volume_received, 8'000'000u);
  // An inbound level of 1, weighted by 0.5, on a node that was at 0.
  EXPECT_FLOAT_EQ(f.activation(input_a), 0.5f);
  EXPECT_EQ(f.state.organs[2].memory->label, "8000000 o entrants + 125000 o sortants");
  ASSERT_TRUE(net.last_outbound.has_value());
  EXPECT_EQ(net.last_outbound->tick, 4321u);
  EXPECT_EQ(net.last_outbound->bytes_sent, 125'000u);
  EXPECT_EQ(net.last_outbound->reseau_node, f.state.organ_nodes[2]);
  EXPECT_FLOAT_EQ(outbound_level(125'000), 0.5f);

  // Counters that went back (an interface reset) count as nothing.
  f.figures->interfaces = {{1, 1, 1}, {2, 777, 778}};
  run_round(f.state, f.mesh, 0.6f);
  EXPECT_EQ(f.state.round.network.received, 0u);
  EXPECT_EQ(f.state.round.network.sent, 1u);
}

TEST(Round, ADistressPressDuringTheCooldownIsAbsorbed) {
  DistressWatch watch;
  EXPECT_TRUE(distress_due(watch, 1));
  for (int tick = 0; tick < 99; ++tick) EXPECT_FALSE(distress_due(watch, 1));
  EXPECT_FALSE(distress_due(watch, 2)) << "100 ticks later";
  EXPECT_EQ(watch.last_seen, 2u);
  for (int tick = 0; tick < 199; ++tick) distress_due(watch, 2);
  // 99 + 1 + 199 + 1 = 300 calls since the reaction, the last of which brings the cooldown to 0
  // before it is checked.
  EXPECT_TRUE(distress_due(watch, 3)) << "300 ticks after the reaction";
}

TEST(Round, AResonantRansomHypothesisAsksAboutThePendingBurstAfterItsResonance) {
  RoundFixture f;
  for (std::size_t i = 0; i < HYPOTHESES.size(); ++i)
    f.state.hypotheses[i] =
        create_typed_node(f.mesh, NodeRole::memory, NodeClass::hypothesis, HYPOTHESES[i], 0.5f, "substrat").index;
  for (const auto& h : f.state.hypotheses) f.mesh.activation[*h] = 0.0f;
  // The other hypotheses stay at 0, so the events expected below come from this one.
  f.mesh.activation[*f.state.hypotheses[kRansomSlot]] = 0.9f;
  f.state.round.pending_bursts = {BurstQuestion{.name = "x.exe", .files = 40, .folders = 3, .pid = 12}};
  f.state.round_events.push_back(canal::InboxEvent{});  // left from an earlier round
  // With no elapsed time the perception pass does not run, so the pending burst set by hand is
  // what gets judged.
  run_round(f.state, f.mesh, 0.0f);
  // Two, not three: the leftover event was cleared before the hypotheses were judged.
  ASSERT_EQ(f.state.round_events.size(), 2u);
  EXPECT_EQ(f.state.round_events[0].key, "hyp.rancon");
  EXPECT_EQ(f.state.round_events[1].key, "event.encryption_burst");
  ASSERT_EQ(f.state.round.round_questions.size(), 1u);
  EXPECT_EQ(f.state.round.round_questions[0].reason, "ask.encryption_burst");
  run_round(f.state, f.mesh, 0.0f);
  EXPECT_TRUE(f.state.round.round_questions.empty()) << "emptied at the start of every round";
}

}  // namespace
}  // namespace quorv::substrate

namespace quorv::substrate {
namespace {

TEST(Cadence, OnlyEvenPulseRatesAreAccepted) {
  // An empty result means the rate is accepted, 0 included.
  for (std::uint32_t hz : {2u, 4u, 0u}) EXPECT_FALSE(check_pulse_rate(hz).has_value()) << hz;
  const auto odd = check_pulse_rate(3);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(cadence_error_text(*odd), "cadence 3 Hz invalide : un multiple de 2 est requis");
  EXPECT_EQ(cadence_error_text({CadenceError::Kind::axis_with_several_inputs}),
            "l'axe haut/bas n'admet qu'une seule entree");
}

}  // namespace
}  // namespace quorv::substrate
