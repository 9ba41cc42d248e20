/*
 * Turns one round's process facts into the processus organ's pulse, mesh nodes and journal events,
 * then sorts the pending trace records by kind. The pulse comes first, then the newly seen
 * programs, which share one allowance of new units for the round, and last the trace records, when
 * the trace runs. Each record gets its key before it is stored, so what is kept downstream is
 * filed under a key that may differ from the pid the trace gave. File events reach the burst
 * tables after the whole queue has been routed.
 */
#include "perception/first_seen_programs.hpp"

#include <algorithm>
#include <deque>
#include <variant>

#include "organs/trace_callbacks.hpp"
#include "perception/clock_moves_told.hpp"
#include "perception/decoy_access.hpp"
#include "perception/file_bursts.hpp"
#include "perception/former_records.hpp"
#include "perception/listed_nodes.hpp"
#include "perception/process_watch.hpp"
#include "perception/trace_dating.hpp"
#include "substrate/state/paced_pulse.hpp"

namespace quorv::substrate {
namespace {

// Positions in both state.organs and state.organ_nodes, so the two arrays must keep the same
// order.
constexpr std::size_t kProcessus = 0;
constexpr std::size_t kReseau = 2;
constexpr float kChurnDivisor = 6.0f;
constexpr float kInputExcitation = 0.6f;
constexpr float kKnownUnitExcitation = 0.45f;
constexpr float kNewUnitWeight = 0.55f;
constexpr float kOrganLink = 0.6f;
constexpr float kSpikeLink = 0.7f;
constexpr float kSpikeExcitation = 0.3f;

// The value grows by a sixth for each change and stops at 1: 3 changes give 0.5, 6 or more give 1.
Observation churn(std::uint64_t count, const char *what) {
  return Observation{.label = std::to_string(count) + " " + what,
                     .organ = "processus",
                     .value = std::min(static_cast<float>(count) / kChurnDivisor, 1.0f),
                     .confidence = 0.5f,
                     .kind = 7};
}

// Each count excites its own input before the two are merged: 3 appearances give 0.5 and excite
// input_a by 0.5 * 0.6 = 0.3. The organ then pulses with the merged value, not with either
// count's.
void pulse_processus(SubstrateState &state, Mesh &mesh, const RoundProcessFacts &facts) {
  PacedOrgan &organ = state.organs[kProcessus];
  const Observation appeared = churn(facts.appearances, "apparition(s)");
  const Observation ended = churn(facts.disappearances, "disparition(s)");
  excite_node(mesh, organ.input_a, appeared.value * kInputExcitation);
  excite_node(mesh, organ.input_b, ended.value * kInputExcitation);
  const Observation merged = merge_observations(appeared, ended);
  blend_observation(organ, merged);
  pulse_organ(organ, mesh, state.organ_nodes[kProcessus], merged.value, 0.15f, 0.5f);
}

std::string with_pid(const std::string &name, std::uint32_t pid) { return name + " (PID " + std::to_string(pid) + ")"; }

// A unit whose node the mesh or its share let go names no program: its slot
// may already hold another node.
void forget_released_units(SubstrateState &state, const Mesh &mesh) {
  // The bounds test has to stay first, since the two tests after it index the mesh with the same
  // number. Comparing labels catches a slot that was freed and filled again under another name.
  std::erase_if(state.tables.unites_programmes, [&](const auto &unit) {
    return unit.second >= mesh.nodes.size() || mesh.role[unit.second] == NodeRole::free ||
           mesh.nodes[unit.second].label != unit.first;
  });
}

// The unit the program already has, excited again.
std::optional<std::uint32_t> known_unit(SubstrateState &state, Mesh &mesh, const std::string &name) {
  // Dropping stale entries before the lookup keeps a reused slot from being excited as this
  // program. It also leaves the name free in the table, where the emplace in new_unit would
  // otherwise keep the old index.
  forget_released_units(state, mesh);
  const auto known = state.tables.unites_programmes.find(name);
  if (known == state.tables.unites_programmes.end()) return std::nullopt;
  excite_node(mesh, known->second, kKnownUnitExcitation);
  return known->second;
}

// A new unit, in the room made for it in the units' share; none when the mesh
// refuses it.
std::optional<std::uint32_t> new_unit(SubstrateState &state, Mesh &mesh, const std::string &name) {
  const NodeCreation created = create_node_from_text(mesh, NodeClass::observation, name, kNewUnitWeight, "processus");
  if (!created.created) return std::nullopt;
  // The node enters the same list that make_listed_room makes room in, so the units' share knows
  // of it from its creation on.
  keep_listed(mesh, state.acted.units, created.index, false);
  mesh.nodes[created.index].flags |= kFlagPerceived;
  // Without an organ node the unit is still kept and recorded, just not linked.
  if (const auto organ = state.organ_nodes[kProcessus])
    link_nodes(mesh, *organ, created.index, LinkKind::causality, kOrganLink);
  state.tables.unites_programmes.emplace(name, created.index);
  return created.index;
}

// Finds or makes the program's unit, ties it to a recent outbound spike if there is one, then
// writes one event whose key, weight and verdict follow from that link and from the user's
// presence.
void report_first_seen(SubstrateState &state, Mesh &mesh, const organs::PresenceRecord &presence,
                       const FirstSeenProgram &program) {
  // Any program can start others under new names: their units keep to their
  // share of the mesh, and a program past it is reported without a node. One
  // whose unit the mesh refuses is dropped.
  std::optional<std::uint32_t> unit = known_unit(state, mesh, program.name);
  // Room is asked for only when the program has no unit yet, so a known program uses none of the
  // round's allowance. When there is no room, unit stays empty and the event still goes out.
  if (!unit && make_listed_room(mesh, state.acted.units, false)) {
    unit = new_unit(state, mesh, program.name);
    if (!unit) return;
  }
  const std::uint64_t now = mesh.tick;
  const std::optional<OutboundBurst> &spike = state.round.network.last_outbound;
  const std::optional<std::uint32_t> reseau = state.organ_nodes[kReseau];
  bool spike_linked = false;
  // A spike stamped later than the present tick counts as age 0, because the unsigned subtraction
  // would wrap to a huge age. Age 599 still links and 600 does not. A program without a unit has
  // nothing to link and gets the plain event whatever the spike.
  if (unit && spike && reseau && (spike->tick >= now ? 0 : now - spike->tick) <= kSpikeWindowTicks) {
    spike_linked = link_nodes(mesh, *reseau, *unit, LinkKind::corroboration, kSpikeLink);
    // The result of the link governs all that follows: if the mesh refuses it, there is no extra
    // excitation, no spike step and no raised weight.
    if (spike_linked) excite_node(mesh, *unit, kSpikeExcitation);
  }

  // The steps run from cause to conclusion: the spike, the program, then the inferred
  // corroboration. Without a linked spike the program's step stands alone.
  std::vector<canal::TraceStep> trace;
  if (spike_linked)
    trace.push_back(
        observed_step(std::to_string(spike->bytes_sent), spike->reseau_node, "reseau", "trace.out_spike", spike->tick));
  trace.push_back(observed_step(program.name, unit, "processus", "trace.unknown_program", now));
  if (spike_linked)
    trace.push_back(inferred_step(std::to_string(now >= spike->tick ? now - spike->tick : 0), unit, "substrat",
                                  "trace.corroboration", now, LinkKind::corroboration));

  // The user's absence counts only together with a linked spike; alone it changes nothing. The
  // weights are 0.6 with both, 0.45 with the spike and 0.35 with neither, and the verdict is 2
  // only with both.
  const bool correlated = spike_linked && presence.away();
  const std::string_view key = correlated     ? "event.unfamiliar_process_correlated"
                               : spike_linked ? "event.unfamiliar_process_coincidence"
                                              : "event.unfamiliar_process";
  const float weight = correlated ? 0.6f : spike_linked ? 0.45f : 0.35f;
  state.round_events.push_back(
      round_event(std::move(trace), "Programme vu pour la premiere fois : " + with_pid(program.name, program.pid),
                  with_pid(program.name, program.pid), "processus", key, now, weight, correlated ? 2 : 1));
}

// Entries are dropped at an age of 1800 ticks before the pid is looked for, so an expired pid is
// listed again with the new tick, while one still listed keeps its first. Pid 5 listed at 5000
// stays at 6799 (age 1799) and goes from 6800 on.
void note_hosts_opener(std::vector<std::pair<std::uint32_t, std::uint64_t>> &openers, std::uint32_t pid,
                       std::uint64_t now) {
  std::erase_if(openers, [&](const auto &opener) {
    return (opener.second >= now ? 0 : now - opener.second) >= kHostsOpenerTicks;
  });
  if (std::ranges::find(openers, pid, &std::pair<std::uint32_t, std::uint64_t>::first) == openers.end())
    openers.emplace_back(pid, now);
}

// Both counters stop at their maximum instead of wrapping to 0. A removal counts in both.
void count_file_event(SubstrateState &state, bool removal) {
  if (state.traced_files != UINT64_MAX) ++state.traced_files;
  if (removal && state.traced_renames != UINT64_MAX) ++state.traced_renames;
}

// The overloads share one signature, though some parameters go unused, so that the visitor can
// make the same call for each record type. Process starts have no overload because the visitor
// handles them itself.
void route(SubstrateState &, std::uint64_t, TraceIntake &intake, organs::ModuleLoad load) {
  intake.module_loads.push_back(std::move(load));
}

void route(SubstrateState &state, std::uint64_t, TraceIntake &intake, organs::FileEvent file) {
  // Counted before the event is moved into the intake on the next line.
  count_file_event(state, file.removal);
  intake.file_events.push_back(std::move(file));
}

// The pid here is already the record's key, so a touch by a former process is filed apart from the
// process now listed under that pid. Neither branch adds to the intake.
void route(SubstrateState &state, std::uint64_t now, TraceIntake &, organs::WatchedFileTouched touch) {
  if (touch.tag == organs::kHostsTag)
    note_hosts_opener(state.tables.hosts_ouvreurs, touch.pid, now);
  else
    feed_trap_touch(state.tables.trap_touches, touch.pid, touch.tag);
}

void route(SubstrateState &, std::uint64_t, TraceIntake &intake, organs::Connection connection) {
  intake.connections.push_back(connection);
}

}  // namespace

void take_trace_records(SubstrateState &state, std::uint64_t now, TraceIntake &intake, RoundProcessFacts &facts) {
  // The exchange leaves the queue empty and makes the records local, which is why they can be
  // changed and moved from below.
  std::deque<organs::TraceEvent> records = std::exchange(state.round.tracage_en_attente, {});
  PerceptionFrame &frame = state.round.perception;
  // Runs before a key is asked for, so start_key and record_key read the facts as this call leaves
  // them.
  const std::optional<ClockMove> move =
      date_listed_processes(frame.clock_offsets, frame.process_memory, facts, records);
  // The clock's moves as the journal's share lets them be told, by the
  // newest sample's time on the trace's clock.
  if (!frame.clock_offsets.spans.empty())
    for (const ClockEntry &entry : clock_entries(frame.clock_moves_told, move, frame.clock_offsets.spans.back().last))
      state.round_events.push_back(clock_event(entry, now));
  // A start stamped with its time tells whose every record of its pid is,
  // also those that came before it.
  for (const organs::TraceEvent &record : records)
    if (const auto *start = std::get_if<organs::ProcessStart>(&record);
        start != nullptr && start->time != 0 && start_key(facts, start->pid, start->time) == start->pid)
      note_start(facts, start->pid, start->time);
  // The second pass goes in queue order, with the timed starts already noted. If pid 7 has a file
  // event at time 90 queued ahead of its start at 100, and no creation time, the event is known
  // not to be the new process's.
  for (organs::TraceEvent &record : records) {
    std::visit(
        [&](auto &r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, organs::ProcessStart>) {
            const std::uint32_t key = start_key(facts, r.pid, r.time);
            if (key == r.pid) {
              // What the trace reported of the pid before this start, and the
              // pass cannot tell by its time, was another process's.
              if (!time_decides(facts, r.pid, r.time)) forget_process(state, r.pid);
              // Untimed starts are noted here and not in the first pass, because only their place
              // in the queue tells which records came before them. Untimed records ahead of the
              // start can still go to the former, those after it go to the pid.
              if (r.time == 0) note_start(facts, r.pid, 0);
            }
            r.pid = key;
            intake.started.push_back(std::move(r));
          } else {
            // Every other record is kept under the key of the process that
            // had its pid at the record's time.
            r.pid = record_key(facts, r.pid, r.time);
            route(state, now, intake, std::move(r));
          }
        },
        record);
  }
  state.tables.tracage_en_attente = 0;
}

void processus_observation(SubstrateState &state, Mesh &mesh, PassContext &pass) {
  const RoundProcessFacts &facts = pass.frame.facts;
  pulse_processus(state, mesh, facts);
  // Must come before the loop, whose reports draw on the room this check opens for the round.
  start_listed_check(state.acted.units);
  const std::size_t handled = std::min(facts.first_seen.size(), kFirstSeenPerRound);
  for (std::size_t i = 0; i < handled; ++i) report_first_seen(state, mesh, pass.frame.presence, facts.first_seen[i]);
  // With the trace stopped the pending records stay queued, and the bursts and trap touches do not
  // age.
  if (!pass.trace_running) return;
  // Fills intake.file_events, which the loop below reads, so the two cannot change places.
  take_trace_records(state, mesh.tick, pass.frame.intake, pass.frame.facts);
  for (const organs::FileEvent &file : pass.frame.intake.file_events)
    feed_file_event(state, file.path, file.pid, file.removal, mesh.tick);
  age_file_bursts(state.tables.rafales_processus);
  age_trap_touches(state.tables.trap_touches);
}

}  // namespace quorv::substrate
