/*
 * Turns a publication of the substrate loop into the flat inputs that the snapshot writer reads,
 * then publishes them. Plain figures are copied, while larger data is passed as pointers and spans
 * into the publication's state or into a GatheredLists owned by the caller. Both must therefore
 * stay alive and unchanged until the text has been written. The publisher at the end keeps that
 * order within one call: facts, gathering, start-up and channel status, then publication.
 */
#include "snapshot/snapshot_gathering.hpp"

#include "perception/former_records.hpp"
#include "reactions/verrou_lock.hpp"
#include "snapshot/photographie.hpp"
#include "substrate/state/press_targets.hpp"
#include "substrate/state/state_inventory.hpp"

namespace quorv::substrate {
namespace {

// Changes only the bytes A to Z, so the multi-byte characters of a UTF-8 name pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only 0 and 1 give a definite answer; another value, such as 2, is reported as unknown and not as
// unprotected.
std::optional<bool> lsa_posture(std::uint8_t lsa_protection) {
  if (lsa_protection == 0) return false;
  if (lsa_protection == 1) return true;
  return std::nullopt;
}

// The hold's start on the monotonic clock, from its wall-clock age; a clock
// set back counts as a hold that has just begun.
Instant held_since(std::uint64_t since_ms, const PublicationFacts& facts) {
  // Comparing first keeps the unsigned subtraction from wrapping. With now_ms 1000 and since_ms
  // 750 the hold began 250 ms before facts.now.
  const std::uint64_t age_ms = facts.now_ms > since_ms ? facts.now_ms - since_ms : 0;
  return facts.now - std::chrono::milliseconds(age_ms);
}

// The item starts out as signed and is corrected for an unsigned grant, whose detail is the
// executable path. kind is a view, so it must keep pointing at literals and never at a temporary
// string.
ConsentItem consent_item(const responses::Grant& grant) {
  ConsentItem item{responses::identity_key(grant.identity), grant.label, "signed", {}};
  if (const auto* s = std::get_if<responses::Signed>(&grant.identity)) {
    item.detail = s->publisher;
  } else {
    item.kind = "unsigned";
    item.detail = std::get<responses::Unsigned>(grant.identity).path;
  }
  return item;
}

TableSizes table_sizes(const SubstrateState& s) {
  const StateTables& t = s.tables;
  TableSizes sizes;
  sizes.rafales_processus = t.rafales_processus.size();
  // The sizes are added up per process, so a path or folder held under two pids counts twice.
  for (const auto& [pid, burst] : t.rafales_processus) {
    sizes.rafales_fichiers += burst.paths.size();
    sizes.rafales_dossiers += burst.folders.size();
  }
  sizes.familiarite = s.familiarite.size();
  sizes.unites_programme = t.unites_programmes.size();
  sizes.drapeaux_modules = t.drapeaux_modules.size();
  sizes.pids_connus = t.pids_connus.size();
  sizes.suspects = press_targets(s).size();  // what a distress press would act on
  sizes.nouveaux_venus = t.nouveaux_venus.size();
  sizes.tracage_en_attente = s.round.tracage_en_attente.size();
  sizes.ouvreurs_hosts = t.hosts_ouvreurs.size();
  return sizes;
}

}  // namespace

// The result views both p and lists, so neither may be changed or destroyed before the inputs have
// been used. Hardening and channel status are not set here; the publisher adds them afterwards.
SnapshotInputs gather_snapshot_inputs(const Publication& p, const PublicationFacts& facts, GatheredLists& lists) {
  const SubstrateState& s = p.state;
  SnapshotInputs in;
  in.mesh = &p.mesh;
  for (const auto& [name, size] : state_inventory(s)) in.inventory.emplace_back(name, size);

  const LoadFigures& load = s.round.load;
  in.reading.cpu_percent = load.cpu_percent;
  in.reading.memory_used_mb = load.memory_used_mb;
  in.reading.memory_total_mb = load.memory_total_mb;
  in.reading.swap_used_mb = load.swap_used_mb;
  in.reading.uptime_seconds = load.uptime_s;
  const ProcessCensus& census = s.census;
  in.reading.process_count = census.process_count;
  in.reading.new_processes = census.appearances;
  in.reading.ended_processes = census.disappearances;
  for (const CensusRecord& r : census.busiest)
    in.reading.top_processes.push_back({r.pid, ascii_lower(r.name), r.cpu, r.memory_mb, r.is_new});
  in.reading.net_in_bytes = s.round.network.received;
  in.reading.net_out_bytes = s.round.network.sent;
  // A fixed figure: nothing here measures the window over which the two byte counts were taken.
  in.reading.net_window_ms = 500;
  in.reading.self_cpu_percent = census.own.cpu_percent;
  in.reading.self_memory_mb = census.own.memory_mb;
  in.reading.self_cpu_service = census.own.guard_cpu_percent;
  in.reading.self_cpu_console = census.own.console_cpu_percent;
  in.reading.self_memory_service_mb = census.own.guard_memory_mb;
  in.reading.self_memory_console_mb = census.own.console_memory_mb;
  // The order of judged carries the meaning: index 0 is user, 1 habitual and 2 unusual.
  in.tally = {census.judged[0], census.judged[1], census.judged[2]};

  // Stops at the shorter of the two arrays; an entry that is not reached keeps its default name
  // and pulse.
  for (std::size_t i = 0; i < in.organs.size() && i < s.organs.size(); ++i) {
    const PacedOrgan& organ = s.organs[i];
    in.organs[i] = {organ.name, organ.pulse_hz, organ.pulses, organ.cadence};
  }
  in.recent_events = &p.journal.recent_events;
  in.measured_hz = p.measured_hz;
  in.skipped_ticks = p.skipped_ticks;
  in.run_start = p.run_start;
  in.now = facts.now;
  in.now_ms = facts.now_ms;
  // Points into the state when a vault exists; the null pointer otherwise tells the writer that
  // there is none.
  in.vault = s.vault ? &s.vault->baseline : nullptr;
  in.familiar_in_memory = s.familiarite.size();
  in.idle_ms = s.round.perception.presence.idle_ms;
  in.elevated = s.administrator;
  in.coffre = s.vault_event;
  in.tracing = s.round.trace_channel != nullptr;
  in.tracing_error = s.trace_failure;
  // Without a trace session the drop counter is passed as null, and without a channel the received
  // count is passed as 0.
  const organs::TraceCounters traced = organs::tracing_counters(s.trace ? &s.trace->sink->dropped : nullptr,
                                                                s.round.trace_channel ? s.round.received_events : 0);
  in.traced_events = s.round.trace_channel ? s.round.received_events : 0;
  in.traced_dropped = traced.dropped;
  in.traced_files = s.traced_files;
  in.traced_renames = s.traced_renames;
  // Each list is cleared before it is filled, so a caller that reuses its GatheredLists does not
  // publish the previous entries again.
  lists.bursts.clear();
  for (const auto& [pid, burst] : s.tables.rafales_processus)
    // A burst of the process before the one listed under its pid names the pid it had.
    lists.bursts.push_back(
        {pid_of_key(pid), burst.paths.size(), burst.folders.size(), burst.operations, burst.renames});
  // The span is taken after the last push_back, because a growing vector may move its elements and
  // leave an earlier span dangling. The other lists follow the same order.
  in.bursts = lists.bursts;
  lists.canaries.clear();
  for (const organs::Canari& canary : s.traps.canaries.canaries) lists.canaries.push_back(canary.path);
  lists.decoys.clear();
  for (const organs::Leurre& decoy : s.traps.decoys) lists.decoys.push_back({decoy.path, decoy.kind});
  in.canaries = lists.canaries;
  in.decoys = lists.decoys;
  in.profile_folder = facts.profile_folder;
  in.user_profile_resolved = facts.user_profile_resolved;

  in.isolation.armed = s.isolation.armed;
  in.isolation.enforce = s.isolation.enforce;
  // The cast relies on IsolationStatus numbering its values as IsolationInputs documents them: 0
  // open, 1 isolated, 2 failed.
  in.isolation.state = static_cast<std::uint8_t>(s.isolation.status);
  in.isolation.deadline = s.isolation.deadline;
  in.recovery.points = s.shadows.indices.size();
  in.recovery.reprises = s.restored_total;

  lists.questions.clear();
  // The hold's wall-clock start becomes a monotonic one here, and can_remember is true only while
  // an identity is pending for that pid.
  for (const responses::HeldProcess& hold : s.holding.holds)
    lists.questions.push_back({hold.pid, hold.name, std::string(hold.reason), hold.detail,
                               held_since(hold.since_ms, facts), s.holding.pending_identities.contains(hold.pid)});
  in.questions = lists.questions;
  lists.consents.clear();
  for (const responses::Grant& grant : s.grants) lists.consents.push_back(consent_item(grant));
  in.consents = lists.consents;

  const VerrouState& lock = s.verrou;
  // Taken from the vault's record and not from the lock's running state, so without a vault
  // nothing is reported as protected.
  in.verrou.protege = s.vault && s.vault->baseline.verrou.has_value();
  in.verrou.en_cours = verrou_busy(lock);
  // Zero stands for no refusal and leaves the optional empty. A time already past is still copied,
  // so its reader has to compare it with now_ms.
  if (lock.locked_until_ms > 0) in.verrou.refuse_until_ms = lock.locked_until_ms;
  in.verrou.issues = lock.issues;
  in.verrou.derniere = lock.derniere;

  in.distress.modifiers = s.distress_combo.modifiers;
  in.distress.vk = s.distress_combo.vk;
  in.distress.count = s.distress_reactions;
  in.clipboard.retrait = s.clipboard.guard_present;
  in.clipboard.gardien = s.clipboard.guard_name.value_or("");
  in.clipboard.constats = s.clipboard.findings;
  lists.devices = organs::devices_in_use_list(s.devices);
  in.devices = lists.devices;
  in.devices_unread = s.device_watch.unread_keys;
  in.extensions = s.extensions.inventory;
  in.extensions_unread = s.extensions.unread;
  in.surface = p.surface;

  // The readings are drawn one at a time until an empty optional ends the loop, then viewed as a
  // whole.
  FullHypothesisReadings readings(s.hypotheses, s.tables.doubts, p.mesh);
  lists.hypotheses.clear();
  while (auto reading = readings.next_hypothesis_reading()) lists.hypotheses.push_back(*reading);
  in.hypotheses = lists.hypotheses;

  in.tables = table_sizes(s);
  in.lsass_protected = lsa_posture(s.lsa_protection);

  in.guard.last_stop = p.last_stop.kind;
  // Only an interrupted run leaves its watching time behind.
  if (p.last_stop.kind == canal::HeartbeatReading::Past) in.guard.last_stop_uptime = p.last_stop.gap_s;
  in.guard.service = s.service_mode;
  // True only while the journal has a sender. The counters below are tested separately, so written
  // and lost figures can appear with journal false.
  in.guard.journal = p.journal.sender.has_value();
  if (s.settings_unsaved) in.guard.settings_unsaved = *s.settings_unsaved;
  if (p.journal.counters) {
    // Each counter is loaded on its own, so the two figures may belong to slightly different
    // moments.
    in.guard.journal_written = p.journal.counters->journal_written.load();
    in.guard.journal_lost = p.journal.counters->journal_lost.load();
  }
  return in;
}

// The returned function owns the hardening report, shares the channel status and calls facts anew
// at each publication, so the clocks are never those of start-up.
std::function<void(const Publication&)> snapshot_publisher(canal::HardeningReport hardening,
                                                           std::shared_ptr<const canal::ChannelStatus> channel,
                                                           std::function<PublicationFacts()> facts) {
  return
      [hardening = std::move(hardening), channel = std::move(channel), facts = std::move(facts)](const Publication& p) {
        // Declared before the inputs, hence destroyed after them, and kept in this scope until
        // publish_photographie has returned.
        GatheredLists lists;
        SnapshotInputs inputs = gather_snapshot_inputs(p, facts(), lists);
        // Copied and not moved, since the same report is needed again at the next publication.
        inputs.guard.hardening = hardening;
        // A null channel is accepted and leaves the defaults: no console departures and no unknown
        // caller.
        if (channel) {
          inputs.guard.console_departs = channel->console_departs();
          inputs.guard.unknown_caller = channel->unknown_caller();
        }
        publish_photographie(p.shared, inputs);
      };
}

}  // namespace quorv::substrate
