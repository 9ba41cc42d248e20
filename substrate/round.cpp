/*
 * Runs one round of three paced organs over the shared substrate state and the mesh. A round
 * empties the last one's events and questions, answers a due distress press, moves trace records
 * to the pending list and refreshes each organ's cadence. An organ that owes a pulse then samples:
 * load and traffic figures go into the round record, excite mesh nodes as levels and blend into
 * the organ's memory. Hypotheses are judged last, so they see what the same round perceived.
 */
#include "substrate/round.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "perception/perception_pass.hpp"
#include "substrate/distress_reaction.hpp"
#include "substrate/state/paced_pulse.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kProcessus = 0;
constexpr std::size_t kCharge = 1;
constexpr std::size_t kReseau = 2;

std::string no_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

Observation observation(std::string label, std::string_view organ, float value) {
  return Observation{.label = std::move(label), .organ = organ, .value = value, .confidence = 0.5f, .kind = 7};
}

void load_sample(SubstrateState& state, Mesh& mesh) {
  RoundRecord& record = state.round;
  organs::SystemFigures& figures = *record.figures;
  LoadFigures& load = record.load;
  load.cpu_percent = record.processor_use.refresh(figures.processor_times());
  const std::optional<organs::MemoryStatus> status = figures.memory();
  // A failed reading leaves the last good figures in place, and the memory level below is then
  // computed from those.
  if (const auto memory = memory_mb(status)) {
    load.memory_used_mb = memory->used;
    load.memory_total_mb = memory->total;
  }
  if (const auto swap = swap_mb(status)) {
    load.swap_used_mb = swap->used;
    load.swap_total_mb = swap->total;
  }
  load.uptime_s = figures.tick_count_ms() / 1000;

  PacedOrgan& charge = state.organs[kCharge];
  const float cpu = cpu_level(load.cpu_percent);
  const float memory = memory_level(load);
  excite_node(mesh, charge.input_a, 0.5f * cpu);
  excite_node(mesh, charge.input_b, 0.35f * memory);
  const Observation merged =
      merge_observations(observation("processeur " + no_decimals(load.cpu_percent) + "%", "charge", cpu),
                         observation("memoire " + no_decimals(100.0 * memory) + "%", "charge", memory));
  blend_observation(charge, merged);
  pulse_organ(charge, mesh, state.organ_nodes[kCharge], merged.value, 0.15f, 0.4f);
}

void network_sample(SubstrateState& state, Mesh& mesh) {
  RoundRecord& record = state.round;
  const Volume volume = record.network_volume.refresh(record.figures->network_interfaces());
  NetworkFigures& network = record.network;
  network.received = volume.received;
  network.sent = volume.sent;
  network.interval = 500;

  PacedOrgan& reseau = state.organs[kReseau];
  const float in = inbound_level(volume.received);
  const float out = outbound_level(volume.sent);
  excite_node(mesh, reseau.input_a, 0.5f * in);
  excite_node(mesh, reseau.input_b, 0.7f * out);
  const Observation merged =
      merge_observations(observation(std::to_string(volume.received) + " o entrants", "reseau", in),
                         observation(std::to_string(volume.sent) + " o sortants", "reseau", out));
  blend_observation(reseau, merged);
  pulse_organ(reseau, mesh, state.organ_nodes[kReseau], merged.value, 0.1f, 0.4f);
  // A quiet sample leaves the previous burst in place; the mesh tick stored with it tells how old
  // it is.
  if (out >= 0.25f) network.last_outbound = OutboundBurst{mesh.tick, volume.sent, state.organ_nodes[kReseau]};
  network.last_volume_received = volume.received;
  network.last_volume_sent = volume.sent;
}

std::uint64_t unix_seconds_now() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_1970).count();
  // A system clock set before 1970 gives a negative count, which would wrap to a huge unsigned
  // value; it becomes 0.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

// Each call counts as one tick of the cooldown, so it must be called exactly once per round.
// `presses` is a running total: going from 3 to 5 between two calls gives one reaction.
bool distress_due(DistressWatch& watch, std::uint64_t presses) {
  if (watch.cooldown > 0) --watch.cooldown;
  if (presses <= watch.last_seen) return false;
  // The press is marked seen before the cooldown is checked; otherwise one made during the
  // cooldown would fire as soon as it ended.
  watch.last_seen = presses;
  if (watch.cooldown != 0) return false;
  watch.cooldown = kDistressCooldownTicks;
  return true;
}

void drain_trace(RoundRecord& record) {
  if (!record.trace_channel) return;
  // The bound keeps a flood of records from holding up the round; what is left stays in the
  // channel for the next.
  for (std::size_t moved = 0; moved < kTraceMovesPerRound; ++moved) {
    std::optional<organs::TraceEvent> event = record.trace_channel->try_receive();
    if (!event) break;
    if (record.received_events != UINT64_MAX) ++record.received_events;
    record.tracage_en_attente.push_back(std::move(*event));
  }
  while (record.tracage_en_attente.size() > kMaxPendingTrace) record.tracage_en_attente.pop_front();
}

void run_round(SubstrateState& state, Mesh& mesh, float elapsed_s) {
  RoundRecord& record = state.round;
  state.round_events.clear();
  record.round_questions.clear();

  if (distress_due(record.distress, state.distress_presses)) distress_reaction(state, mesh, unix_seconds_now());

  drain_trace(record);
  state.tables.tracage_en_attente = record.tracage_en_attente.size();

  for (PacedOrgan& organ : state.organs) update_cadence(organ, mesh.pressure);

  // `take_pulses` stands first in the condition so that pulses are consumed even without figures.
  // A late tick that owes several still samples once.
  if (take_pulses(state.organs[kCharge], elapsed_s) > 0 && record.figures) load_sample(state, mesh);
  if (take_pulses(state.organs[kProcessus], elapsed_s) > 0) perception_pass(state, mesh);
  if (take_pulses(state.organs[kReseau], elapsed_s) > 0 && record.figures) network_sample(state, mesh);

  judge_hypotheses({state.hypotheses, state.tables.doubts, record.pending_bursts, state.tables.soupcons,
                    state.round_events, record.round_questions},
                   mesh);
}

}  // namespace quorv::substrate
