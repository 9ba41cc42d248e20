/*
 * Runs the substrate tick by tick until the service asks for a stop, the mesh's collapse gate
 * opens or an exception leaves a tick. A tick takes what the console left in the shared state,
 * cycles the mesh, runs the round, then saves, reports, decides holds, journals, publishes and
 * sleeps out the remainder. The steps share one Substrate and pass work through it: stop requests
 * become excitations in the mesh, and round events collect in a list until they are journaled and
 * cleared. At the end, held programs are released and the journal is closed before the end flag is
 * set.
 */
#include "substrate/substrate_loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "perception/clock_moves_told.hpp"
#include "reactions/frozen_programs.hpp"
#include "reactions/gestures.hpp"
#include "reactions/holds.hpp"
#include "reactions/network_cut.hpp"
#include "substrate/mesh/mesh_cycle.hpp"
#include "substrate/mesh/mesh_summary.hpp"
#include "substrate/round.hpp"
#include "substrate/shadow_census.hpp"
#include "substrate/state/marker_files.hpp"
#include "substrate/state/publication.hpp"
#include "substrate/state/reflection_list.hpp"
#include "substrate/state/settings_keeping.hpp"
#include "substrate/state/state_inventory.hpp"

namespace quorv::substrate {
namespace {

// Stays at the maximum instead of wrapping to 0, which would read as if nothing had been counted.
void add_saturating(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Whole seconds and the rest are converted apart: 2,500,000,000 ns gives 2 + 0.5 = 2.5 s. An end
// before the start counts as 0, so callers never get a negative duration.
float seconds_between(Instant from, Instant to) {
  if (to < from) return 0.0f;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
}

// A stop is not immediate: it excites the request node and its gate, and the loop ends once the
// gate's activation is high enough. Without a request node this does nothing.
void request_collapse(Substrate& s) {
  const CollapseAssembly& collapse = s.state.collapse;
  if (!collapse.request) return;
  excite_node(s.mesh, *collapse.request, 1.0f);
  if (collapse.gate) excite_node(s.mesh, *collapse.gate, 1.0f);
}

// Runs before the mesh cycle, so a stop request excites its nodes in time for the same tick's
// cycle.
void take_console_reports(Substrate& s, canal::SharedState& shared, SubstratePlatform& platform, Instant now) {
  if (shared.take_distress()) add_saturating(s.state.distress_presses);
  if (shared.take_stop()) request_collapse(s);
  // A manual-reset event: once set it asks again on every tick until the loop ends.
  if (platform.stop_event_signalled()) request_collapse(s);
  if (auto windows = shared.take_windows())
    s.state.windows = WindowsSeen{std::set<std::uint32_t>(windows->begin(), windows->end()), now};
  if (auto presence = shared.take_presence()) s.state.presence = PresenceSeen{*presence, now};
  for (const canal::ClipReport& report : shared.take_clips()) {
    // Once the waiting list is full, the rest of this batch is left out; reports that pending_clip
    // refuses take no place in it.
    if (s.state.pending_clips.size() >= kMaxPendingClipReports) break;
    if (auto clip = pending_clip(report)) s.state.pending_clips.push_back(std::move(*clip));
  }
}

// A loop that stood still (its thread suspended, or a step that did not
// return) watched nothing meanwhile; it is said once, when the loop moves again.
void journal_stall(Substrate& s, Instant previous_tick_start, Instant tick_start) {
  if (tick_start - previous_tick_start < kLoopStall) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(tick_start - previous_tick_start).count();
  journal_event(s.journal, loop_stall_event(s.mesh.tick, static_cast<std::uint64_t>(seconds)));
}

void settings_save(Substrate& s, SubstratePlatform& platform) {
  // Tested before it is lowered: a countdown of 2 skips two ticks and saves on the third, whereas
  // the memory and capacity countdowns act on the tick that finds them at 1.
  std::uint32_t& countdown = s.state.settings_save_countdown;
  if (countdown != 0) {
    --countdown;
    return;
  }
  countdown = kSettingsSaveTicks;
  keep_settings(s.state, s.journal, platform, s.mesh.tick, SaveCause::periodic);
}

void memory_report(Substrate& s) {
  // A countdown of 3 is lowered on two ticks and the report comes on the third; a start value of 0
  // or 1 reports at once.
  if (s.loop.memory_countdown >= 2) {
    --s.loop.memory_countdown;
    return;
  }
  journal_event(s.journal, memory_report_event(s));
  s.loop.memory_countdown = kMemoryReportTicks;
}

void capacity_review(Substrate& s) {
  if (s.loop.capacity_countdown >= 2) {
    --s.loop.capacity_countdown;
    return;
  }
  s.loop.capacity_countdown = kCapacityReviewTicks;
  const std::uint64_t processes = s.state.running_processes;
  // Zero processes is treated as no figure to size from; the countdown is already reset, so the
  // next try comes a full period later.
  if (processes == 0) return;
  // The capacity grows with the number of processes, within 120 to 360. For 400 processes: (0.3 +
  // 0.05) / 0.0021 is about 167. For 200 it would be about 95, so 120 is used; the upper limit is
  // reached near 942 processes.
  const float target = std::clamp((static_cast<float>(processes) * 0.00075f + 0.05f) / 0.0021f, 120.0f, 360.0f);
  Mesh& mesh = s.mesh;
  const float old_capacity = mesh.energy_capacity;
  // Changes of less than one unit are ignored, and a capacity of zero or less is left alone
  // because the next line divides by it.
  if (std::abs(target - old_capacity) < 1.0f || old_capacity <= 0.0f) return;
  // The filled share is kept, not the amount: 60 left out of 120 becomes about 83 out of 167.
  // Otherwise a larger capacity would look like a sudden loss of energy.
  mesh.energy_available = std::min(target, target * std::clamp(mesh.energy_available / old_capacity, 0.0f, 1.0f));
  mesh.energy_capacity = target;
}

void journal_inbox(Substrate& s, canal::SharedState& shared) {
  for (canal::InboxEvent& event : shared.drain_inbox()) {
    // The event is stamped with the tick at which it enters the journal, replacing any tick it
    // carried.
    event.tick = s.mesh.tick;
    journal_event(s.journal, std::move(event));
  }
}

void heartbeat(Substrate& s, SubstratePlatform& platform, Instant now) {
  // Lowered before the test, so the countdown must start at 1 or more: from 0 it would not reach
  // zero on this tick.
  if (--s.loop.heartbeat_countdown != 0) return;
  s.loop.heartbeat_countdown = kHeartbeatTicks;
  if (!s.heartbeat_marker) return;
  const auto running_s =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - s.run_start).count());
  const std::uint64_t unix_now = platform.unix_seconds();
  // The marker holds the start time, worked back from the present: at Unix time 1,000,000 after
  // 600 s of running it is 999,400. Since the wall clock is read anew each time, the value follows
  // clock changes. A clock smaller than the running time gives 0 instead of wrapping.
  const std::uint64_t started = unix_now > running_s ? unix_now - running_s : 0;
  write_marker(*s.heartbeat_marker, std::to_string(started));
}

void cut_network(Substrate& s, const canal::ChannelStatus& channel, SubstratePlatform& platform, Instant now) {
  const CutMoment moment{.now = now,
                         .now_ms = platform.unix_ms(),
                         .tick = s.mesh.tick,
                         .console_recent = channel.recently_in_contact(now),
                         .console_connected = channel.console_pipe_open()};
  network_cut_step(s.state, s.mesh, s.journal, platform, moment);
}

// The owner lists change only with a round that has something to say; the
// events of the inbox and of the gestures are ranked by the last ones.
void journal_round_events(Substrate& s) {
  // Returning here leaves the previous owner lists in force. They are renewed before the events
  // are journaled, so that these are ranked by the current hypotheses.
  if (s.state.round_events.empty()) return;
  ReflectionLists lists = reflection_list(s.state.hypotheses, s.mesh);
  s.journal.held_owners = std::move(lists.held);
  s.journal.weighed_owners = std::move(lists.weighed);
  for (canal::InboxEvent& event : s.state.round_events) journal_event(s.journal, std::move(event));
  s.state.round_events.clear();
}

void measure_rate(Substrate& s, Instant now) {
  ++s.loop.rate_ticks;
  if (now - s.loop.rate_window_start < kMeasureWindow) return;
  // The real length of the window is used, not its nominal one: 40 ticks over 2 s give 20 Hz, and
  // a late tick does not inflate the rate.
  s.loop.measured_hz = static_cast<float>(s.loop.rate_ticks) / seconds_between(s.loop.rate_window_start, now);
  s.loop.rate_window_start = now;
  s.loop.rate_ticks = 0;
}

void publish_when_listened(Substrate& s, canal::SharedState& shared, canal::ChannelStatus& channel,
                           SubstratePlatform& platform) {
  const bool new_connection = channel.take_new_connection();
  // Read before publishing, so a connection that arrives during the publication is not noted as
  // served by it.
  const std::uint64_t connections = channel.connection_count();
  // A new connection is served at once, whatever the countdown says. Otherwise a snapshot goes out
  // every kPublishEveryTicks ticks while connected; with nobody connected the countdown runs down
  // to 0, and the next connected tick publishes.
  if (new_connection || (channel.connected() && s.loop.publish_countdown < 2)) {
    platform.publish(Publication{shared, s.mesh, s.state, s.journal, s.loop.measured_hz, s.loop.skipped_ticks,
                                 s.run_start, s.heartbeat, s.loop.distress_surface.surface()});
    // A Frame asked on one of these connections may now be answered.
    channel.note_publication(connections);
    s.loop.publish_countdown = kPublishEveryTicks;
  } else if (s.loop.publish_countdown > 0) {
    --s.loop.publish_countdown;
  }
}

// Sleeps only for what is left of the tick, so work time does not add to the period. An overrun
// counts as one skipped tick however long it was, and the lost time is not caught up.
void pace(Substrate& s, SubstratePlatform& platform, Instant tick_start) {
  const auto elapsed = platform.now() - tick_start;
  if (elapsed < kTickLength)
    platform.sleep_for(kTickLength - std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
  else
    add_saturating(s.loop.skipped_ticks);
}

void release_held_programs(Substrate& s) {
  std::vector<std::uint32_t> pids;
  // The pids are copied first because unfreeze_process is handed the same collection, which must
  // not change while it is being walked.
  for (const auto& entry : s.state.frozen.programs) pids.push_back(entry.first);
  std::uint64_t released = 0;
  for (std::uint32_t pid : pids)
    if (unfreeze_process(s.state.frozen, pid)) ++released;
  if (released == 0) return;
  journal_response(s.journal, s.mesh.tick, "event.hold_released_on_stop", canal::kNormal, std::to_string(released));
}

// The clock's moves still waiting for their summary are told as the loop
// ends: none is lost from the journal.
void tell_waiting_clock_moves(Substrate& s) {
  if (const auto waiting = waiting_clock_moves(s.state.round.perception.clock_moves_told))
    journal_event(s.journal, clock_event(*waiting, s.mesh.tick));
}

// The detail is set first because the message is built from it.
canal::InboxEvent substrate_failed_event(const Substrate& s, std::string_view what) {
  canal::InboxEvent event;
  event.detail = std::string(what);
  event.message = "la protection s'est arretee sur une erreur : " + event.detail;
  event.owner = "substrat";
  event.key = "event.substrate_failed";
  event.tick = s.mesh.tick;
  event.weight = 1.0f;
  event.verdict = canal::kSuspect;
  return event;
}

}  // namespace

std::optional<PendingClip> pending_clip(const canal::ClipReport& report) {
  PendingClip clip{{}, report.owner, report.writes};
  for (std::uint8_t code : report.clues) {
    // Codes of 3 and above are ignored, and a code equal to the last one kept is dropped: 0, 0, 5,
    // 0, 2 becomes 0, 2, while 0, 2, 0 stays whole.
    if (code >= 3) continue;
    if (clip.codes.empty() || clip.codes.back() != code) clip.codes.push_back(code);
  }
  // all_of is true for an empty list, so a report without a usable clue is refused as well as one
  // that holds only code 1.
  if (std::ranges::all_of(clip.codes, [](std::uint8_t code) { return code == 1; })) return std::nullopt;
  return clip;
}

// The index is checked against the node table before the activation is read. A gate without a
// request node never counts as open.
bool collapse_gate_open(const Substrate& s) {
  const auto& gate = s.state.collapse.gate;
  return s.state.collapse.request && gate && *gate < s.mesh.nodes.size() && s.mesh.activation[*gate] >= 0.6f;
}

canal::InboxEvent memory_report_event(const Substrate& s) {
  const MeshSummary summary = mesh_summary(s.mesh);
  std::vector<InventoryRow> rows = state_inventory(s.state);
  // Largest first; the stable sort keeps equal counts in inventory order, so successive reports
  // stay comparable. Only the first eight rows are written.
  std::ranges::stable_sort(rows, [](const InventoryRow& a, const InventoryRow& b) { return a.second > b.second; });
  std::string largest;
  for (std::size_t i = 0; i < rows.size() && i < 8; ++i) {
    if (!largest.empty()) largest += ' ';
    largest += std::string(rows[i].first) + "=" + std::to_string(rows[i].second);
  }
  char memory[32];
  std::snprintf(memory, sizeof memory, "%.1f", s.state.own_memory_mb);
  canal::InboxEvent event;
  event.detail =
      "service=" + std::string(memory) + "Mo unites=" + std::to_string(summary.unites) +
      " chargees=" + std::to_string(summary.unites_chargees) + " doublons=" + std::to_string(summary.doublons) +
      " inutilisees_1h=" + std::to_string(summary.chargees_inutilisees) +
      " inhibees=" + std::to_string(summary.unites_inhibees) + " libres=" + std::to_string(summary.unites_libres) +
      " liaisons=" + std::to_string(summary.liaisons) + " sortantes=" + std::to_string(summary.liaisons_sortantes) +
      " contenu=" + std::to_string(summary.octets_contenu / 1024) + "Ko | " + largest;
  event.message = "memoire retenue : " + event.detail;
  event.owner = "substrat";
  event.key = "event.memory_report";
  event.tick = s.mesh.tick;
  event.weight = 0.1f;
  event.verdict = canal::kNormal;
  return event;
}

canal::InboxEvent loop_stall_event(std::uint64_t tick, std::uint64_t seconds) {
  canal::InboxEvent event;
  event.detail = std::to_string(seconds);
  event.message = "la boucle est restee immobile " + event.detail + " s";
  event.owner = "substrat";
  event.key = "event.loop_stalled";
  event.tick = tick;
  event.weight = 0.4f;
  event.verdict = canal::kNotice;
  return event;
}

void run_tick(Substrate& s, canal::SharedState& shared, canal::ChannelStatus& channel, SubstratePlatform& platform) {
  const Instant tick_start = platform.now();
  const Instant previous_tick_start = s.loop.previous_tick_start;
  const float elapsed_s = seconds_between(previous_tick_start, tick_start);
  s.loop.previous_tick_start = tick_start;

  take_console_reports(s, shared, platform, tick_start);
  mesh_cycle(s.mesh);
  // Uses the start time saved above, since the stored one has already been overwritten for the
  // next tick.
  journal_stall(s, previous_tick_start, tick_start);
  run_round(s.state, s.mesh, elapsed_s);
  settings_save(s, platform);
  memory_report(s);
  capacity_review(s);
  journal_inbox(s, shared);
  heartbeat(s, platform, tick_start);
  decide_holds(s, platform, elapsed_s);
  apply_console_gestures(s, shared, platform);
  shadow_census_step(s, platform);
  cut_network(s, channel, platform, tick_start);
  // Must come before the next step, which moves the round's events into the journal and clears the
  // list.
  s.loop.distress_surface.note_tick(s.state.round_events);
  journal_round_events(s);
  // Reads the clock again, so the window ends after this tick's work and not at its start.
  measure_rate(s, platform.now());
  publish_when_listened(s, shared, channel, platform);
  pace(s, platform, tick_start);
}

void run_loop(Substrate& s, canal::SharedState& shared, canal::ChannelStatus& channel, canal::RunFlags& flags,
              SubstratePlatform& platform) {
  // A failure inside a tick (a slot whose lock saw an exception is broken from
  // then on) ends the loop as a stop does, with the cause in the journal, but
  // the end is marked as a failure so the service reports it as one.
  bool failed = true;
  try {
    while (!flags.service_stop_requested.load() && !collapse_gate_open(s)) run_tick(s, shared, channel, platform);
    failed = false;
  } catch (const std::exception& failure) {
    journal_event(s.journal, substrate_failed_event(s, failure.what()));
  } catch (...) {
    journal_event(s.journal, substrate_failed_event(s, "erreur inconnue"));
  }
  // From here on the steps are the same after a stop and after a failure: programs still held must
  // not stay frozen once the loop that watches them is gone. Both this and the next call write to
  // the journal, so they come before its queue is closed.
  release_held_programs(s);
  tell_waiting_clock_moves(s);
  // Closing the queue lets the writer drain it and end; waiting for it keeps
  // the last entries from being cut off when the process ends right after.
  s.journal.sender.reset();
  platform.wait_journal_writer();
  // Set last, so whoever sees the flag knows that the release and the wait for the journal are
  // over.
  if (failed)
    flags.mark_substrate_failure();
  else
    flags.mark_substrate_end();
}

}  // namespace quorv::substrate
