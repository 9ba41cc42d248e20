/*
 * Turns file sweeps and replaced-file zones into mesh nodes, trace steps, events and questions.
 * Each round `file_burst_section` first concludes the sweeps whose signer wait is over, then
 * judges the new candidates. `judge_candidate` gathers the facts and lays the nodes at once, then
 * either parks a `WaitingBurst` in `rafales_en_attente` or calls `conclude` directly. `conclude`
 * lets the program's family, its consent and the sweep's strength pick the closing step or the
 * question. `replaced_zone_section` reports zones on its own, about no program.
 */
#include "perception/burst_section.hpp"

#include <algorithm>
#include <cmath>

#include "organs/known_programs.hpp"
#include "perception/ascii_case.hpp"
#include "perception/awaited_signer.hpp"
#include "perception/file_bursts.hpp"
#include "perception/former_records.hpp"
#include "perception/listed_nodes.hpp"
#include "perception/process_setup.hpp"
#include "perception/replaced_zones.hpp"
#include "substrate/state/habit.hpp"

namespace quorv::substrate {
namespace {

constexpr float kBurstEventWeight = 0.35f;
constexpr float kTemperEventWeight = 0.2f;
constexpr float kZoneEventWeight = 0.45f;
constexpr float kHabitLink = 0.6f;

std::uint32_t familiarity(const SubstrateState& state, std::string_view program) {
  // Without a vault there is no stored program table and the key is a default one, so only
  // `state.familiarite` still carries what this state knows.
  return organs::program_familiarity(state.vault ? &state.vault->baseline.programs : nullptr,
                                     state.vault ? state.vault->install_key : state::InstallKey{}, state.familiarite,
                                     program);
}

template <class Map>
auto optional_at(const Map& map, const typename Map::key_type& key) -> std::optional<typename Map::mapped_type> {
  // Returns a copy of the mapped value, so the result stays valid when the map changes later.
  const auto found = map.find(key);
  return found == map.end() ? std::nullopt : std::optional(found->second);
}

BurstAnchors anchors_of(const SubstrateState& state) { return {state.hypotheses[kRansomSlot], state.organ_nodes[0]}; }

// Any program can sweep files at will, so every sweep of a program lays its
// nodes only in the room of a share of the mesh, and is judged and journalled
// all the same. One without its own sign of encryption is off the ransom
// road, however a zone breached by another program weighs it: the sweeps'
// share. One with a sign of its own: the strong sweeps' share, where the
// gravest sweeps keep their nodes.
BurstAnchors sweep_anchors(SubstrateState& state, Mesh& mesh, const BurstFacts& facts) {
  BurstAnchors anchors = anchors_of(state);
  // The facts must be complete before this call: they choose the share, and the corroborations are
  // handed over before `judge_burst` has counted them. Room is made first because `lays` decides
  // whether that judgement may create nodes at all.
  anchors.lays = shows_encryption(facts)
                     ? make_sweep_room(mesh, state.acted.strong_sweeps, burst_corroborations(facts))
                     : make_listed_room(mesh, state.acted.sweeps, false);
  return anchors;
}

void keep_sweep_nodes(SubstrateState& state, Mesh& mesh, std::uint32_t pid, const BurstFacts& facts,
                      const BurstJudgement& judgement) {
  // Uses the same test as `sweep_anchors`, so nodes are recorded in the share where room was made.
  // Here only the sweep's own node is listed; a sweep with its own sign records every laid node
  // under its pid.
  if (!shows_encryption(facts)) {
    if (judgement.sweep_node) keep_listed(mesh, state.acted.sweeps, *judgement.sweep_node, false);
  } else if (!judgement.laid.empty()) {
    keep_sweep(mesh, state.acted.strong_sweeps, pid, judgement.corroborations, judgement.laid);
  }
}

void add_shadow_and_zone_facts(const SubstrateState& state, std::uint64_t now, BurstFacts& facts) {
  if (const auto& loss = state.shadow_loss) {
    // The ticks are unsigned: a loss stamped at or after `now` gets age 0 instead of wrapping to a
    // huge age.
    facts.shadows_recent = (now > loss->tick ? now - loss->tick : 0) < kShadowLossRecentTicks;
    facts.shadows_lost = loss->lost;
  }
  if (const Zone* zone = largest_breached_zone(state.tables.zones)) {
    // A flag, not a count: it stays 1 however many zones are breached, and `zone_files` carries
    // the size of the largest.
    facts.zone_breached = 1;
    facts.zone_files = zone->replaced.size();
  }
}

// The judgement laid a node that stands for files already lost.
bool reports_loss(const BurstFacts& facts, const BurstJudgement& judgement) {
  // Absence and earlier suspicion are left out, as they say nothing about files. Lost shadow
  // copies need a strong sweep, as in `judge_burst`.
  return facts.zone_breached != 0 || substitutes(facts) || (facts.shadows_recent && judgement.strong);
}

// The most frequent rename extension (the last met on a tie), its share of the
// renames, and whether the program never opened a file of that extension.
void add_substitution(const FileBurst& burst, BurstFacts& facts) {
  std::uint64_t total = 0;
  const std::pair<std::string, std::uint32_t>* top = nullptr;
  for (const auto& entry : burst.rename_extensions) {
    total += entry.second;
    // With counts 2, 5 and 5 the third extension wins with a share of 5/12, about 0.42, which is
    // below `kSubstitutionShare`.
    if (!top || entry.second >= top->second) top = &entry;
  }
  // Without renames the facts keep their defaults, which also avoids dividing by zero.
  if (total == 0) return;
  // Set even when the share is small, so the trace can still tell the renames; `substitutes`
  // decides whether they count.
  facts.substituted_extension = top->first;
  facts.substitution_share = static_cast<float>(top->second) / static_cast<float>(total);
  facts.never_read = std::ranges::find(burst.read_extensions, top->first) == burst.read_extensions.end();
}

bool suspected_elsewhere(const SubstrateState& state, std::uint32_t pid) {
  const auto record = state.tables.soupcons.find(pid);
  // Suspicion raised by "fichiers" is passed over, so that file activity does not corroborate
  // itself. A record with no other organ gives false.
  return record != state.tables.soupcons.end() &&
         std::ranges::any_of(record->second.organs, [](std::string_view organ) { return organ != "fichiers"; });
}

void emit_unnamed(SubstrateState& state, std::uint64_t now, const BurstCandidate& candidate) {
  const std::string files = std::to_string(candidate.files);
  // Without a name there is no judgement, node or question, only this event, and the file count
  // stands where the program's name would be.
  state.round_events.push_back(round_event({observed_step(files, std::nullopt, "fichiers", "trace.burst_spread", now)},
                                           "un programme sans nom lisible a parcouru " + files + " fichiers dans " +
                                               std::to_string(candidate.folders) + " dossiers",
                                           files, "fichiers", "event.burst_unnamed", now, kBurstEventWeight,
                                           canal::kNotice));
}

// An inferred step that no mesh link ties to the conclusion.
canal::TraceStep inferred_unlinked(std::string value, std::string_view organ, std::string_view key, std::uint64_t now) {
  canal::TraceStep step = observed_step(std::move(value), std::nullopt, organ, key, now);
  step.inferred = true;
  return step;
}

// "browser" of "trust.family.browser".
std::string family_word(organs::ProgramFamily family) {
  const std::string_view key = organs::program_family_key(family);
  // For a key without a dot, `rfind` gives `npos`, adding 1 wraps to 0, and the whole key is
  // returned.
  return std::string(key.substr(key.rfind('.') + 1));
}

// Rounds to the nearest whole percent: 7 renames of 8 give 0.875, shown as 88.
std::string share_percent(float share) { return std::to_string(static_cast<long long>(std::lround(share * 100.0f))); }

// The closing step, the question and the event of a sweep: what its
// program's signer decides.
void conclude(SubstrateState& state, WaitingBurst& seen, organs::ProgramFamily family, bool signer_unread,
              std::uint64_t now) {
  const std::string& program = seen.program;
  // Empties `seen.steps`, so a sweep can be concluded only once.
  std::vector<canal::TraceStep> steps = std::move(seen.steps);
  if (signer_unread) steps.push_back(signer_unread_step(program, now));
  // The label was taken when the sweep was seen, but the table is looked up now, so a consent
  // added during the wait counts. It needs both name and path, in lower case; without a path only
  // the label can consent.
  const bool consented =
      seen.consent_label ||
      (seen.exe && state.tables.accords_programmes.contains({ascii_lower(program), ascii_lower(*seen.exe)}));
  // The order decides: a known family wins over consent, and either keeps even a strong sweep from
  // becoming a question.
  if (family != organs::ProgramFamily::none) {
    steps.push_back(inferred_step(family_word(family), std::nullopt, "confiance", "trace.trusted_reference", now,
                                  LinkKind::refutation));
  } else if (consented) {
    canal::TraceStep step = observed_step(program, std::nullopt, "utilisateur", "trace.consented_program", now);
    // `observed_step` is given no link kind here, so the refutation is set by hand.
    step.relation = static_cast<std::uint8_t>(LinkKind::refutation);
    steps.push_back(std::move(step));
  } else if (seen.strong) {
    // The trace is copied because the event below takes the same steps by move.
    keep_burst_question(state.round.pending_bursts, BurstQuestion{.name = program,
                                                                  .trace = steps,
                                                                  .exe = seen.exe,
                                                                  .files = seen.files,
                                                                  .folders = seen.folders,
                                                                  .pid = seen.pid,
                                                                  .corroborations = seen.corroborations,
                                                                  .rounds_left = kBurstKeepAliveRounds,
                                                                  .user_away = seen.user_away,
                                                                  .process_ended = seen.process_ended,
                                                                  .listed = seen.listed});
  } else {
    steps.push_back(inferred_unlinked(program, "fichiers", "trace.no_loss_no_hold", now));
  }

  // Reached from all branches, so a sweep that became a question is journalled too.
  state.round_events.push_back(
      round_event(std::move(steps),
                  program + " a parcouru " + std::to_string(seen.files) + " fichiers dans " +
                      std::to_string(seen.folders) + " dossiers (" + std::to_string(seen.corroborations) +
                      " fait(s) poses)" + (signer_unread ? std::string(kSignerUnread) : ""),
                  program, "fichiers", "event.burst_spread_only", now, kBurstEventWeight, canal::kNotice));
}

// Everything but what the program's signer decides is laid in the round the
// sweep is seen: its nodes, the consent and habit events, its steps. The rest
// waits for the reading of its file while the signer is awaited, and is
// concluded even when the process ends meanwhile. A former process's sweep is
// concluded at once by its name, as an unsigned program's, about no process:
// what the pid's listed process is, holds and was granted is not its.
void judge_candidate(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& round,
                     const organs::PresenceRecord& presence, const BurstCandidate& candidate) {
  const std::uint64_t now = mesh.tick;
  const std::uint32_t pid = candidate.pid;
  const FormerProcess* former = former_of(round, pid);
  // A former process with an empty name is treated as unnamed. It does not fall back on
  // `round.names`, which may describe another process under the same pid.
  const std::optional<std::string> name =
      former ? (former->name.empty() ? std::nullopt : std::optional(former->name)) : optional_at(round.names, pid);
  if (!name) return emit_unnamed(state, now, candidate);
  const std::string& program = *name;
  // `at` throws on a missing pid; the candidates come from this same table, which keeps the lookup
  // valid.
  const FileBurst& burst = state.tables.rafales_processus.at(pid);
  // A former process counts as unread, so its conclusion carries the step saying that the signer
  // was not known.
  const SignerWait signer = former ? SignerWait::unread : signer_wait(state, round, pid, kUrgentSignerWaitRounds);
  std::optional<AwaitedSigner> awaited;
  // When the waiting list is full, no file is awaited and the sweep is concluded in this round. If
  // its signer is not settled, it is told as unread.
  if (!former && state.tables.rafales_en_attente.size() < kWaitingBurstsLimit)
    awaited = awaited_signer(state, round, pid, kUrgentSignerWaitRounds);

  BurstFacts facts;
  facts.program = program;
  add_substitution(burst, facts);
  facts.user_away = presence.away();
  facts.already_suspect = !former && suspected_elsewhere(state, pid);
  add_shadow_and_zone_facts(state, now, facts);
  if (!former) facts.consent_label = optional_at(state.accords, pid);
  // A burst without paths gives 0 instead of a division by zero.
  facts.operations_per_file =
      burst.paths.empty() ? 0.0f : static_cast<float>(burst.operations) / static_cast<float>(burst.paths.size());
  // Looked up by name alone, so it also holds for a former process, unlike the consent and the
  // publisher.
  facts.habit = is_habit(state, program);
  facts.vouched = !former && (round.system_programs.contains(pid) || round.signed_processes.contains(pid));

  // The nodes are laid before the signer is settled; a publisher learned later adds its tempering
  // through `lay_late_vouched_temper`.
  const BurstJudgement judgement = judge_burst(mesh, sweep_anchors(state, mesh, facts), facts);
  keep_sweep_nodes(state, mesh, pid, facts, judgement);
  if (reports_loss(facts, judgement)) state.loss_seen = true;
  const std::optional<std::uint32_t> program_node = optional_at(state.tables.unites_programmes, program);
  if (judgement.habit_node && program_node)
    link_nodes(mesh, *program_node, *judgement.habit_node, LinkKind::causality, kHabitLink);

  // `insert` succeeds only for a pid not yet in `accords_dits`, so further sweeps under a pid held
  // there do not repeat the event.
  if (facts.consent_label && state.tables.accords_dits.insert(pid).second)
    state.round_events.push_back(round_event({}, *facts.consent_label + " : accord deja donne, l'hypothese est refutee",
                                             *facts.consent_label, "utilisateur", "event.consent_refutes", now,
                                             kTemperEventWeight, canal::kNotice));

  std::vector<canal::TraceStep> steps;
  if (facts.habit) {
    steps.push_back(inferred_step(std::to_string(familiarity(state, program)), program_node, "habitude", "trace.habit",
                                  now, LinkKind::refutation));
    state.round_events.push_back(round_event({}, program + " : habitude du poste, l'hypothese est temperee", program,
                                             "habitude", "event.habit_tempers", now, kTemperEventWeight,
                                             canal::kNotice));
  }
  steps.push_back(observed_step(std::to_string(candidate.files), std::nullopt, "fichiers", "trace.burst_spread", now));
  steps.push_back(observed_step(std::to_string(candidate.folders), std::nullopt, "fichiers", "trace.burst_dirs", now));
  if (facts.substituted_extension) {
    const std::string& extension = *facts.substituted_extension;
    // A substitution is told with its share of the renames; otherwise the same extension is told
    // with the candidate's rename count, which claims no loss.
    if (substitutes(facts))
      steps.push_back(observed_step("." + extension + " (" + share_percent(facts.substitution_share) + " %)",
                                    std::nullopt, "fichiers", "trace.burst_substitution", now));
    else
      steps.push_back(observed_step("." + extension + " (" + std::to_string(candidate.renames) + " renommage(s))",
                                    std::nullopt, "fichiers", "trace.burst_renames_kept", now));
  }
  if (facts.user_away) steps.push_back(observed_step(program, std::nullopt, "contexte", "trace.burst_user_away", now));
  if (facts.already_suspect)
    steps.push_back(inferred_unlinked(program, "substrat", "trace.burst_already_suspect", now));
  // Told even for a weak sweep, although the loss counts as a corroboration only for a strong one.
  if (facts.shadows_recent)
    steps.push_back(observed_step(std::to_string(facts.shadows_lost), std::nullopt, "restauration",
                                  "trace.burst_shadows_lost", now));

  // Holds copies of all that `conclude` needs, because the process and its round facts may be gone
  // when the signer comes. The same record serves the immediate conclusion.
  WaitingBurst seen{.pid = pid,
                    .program = program,
                    .exe = former ? std::nullopt : optional_at(round.executables, pid),
                    .files = candidate.files,
                    .folders = candidate.folders,
                    .consent_label = facts.consent_label,
                    .habit = facts.habit,
                    .strong = judgement.strong,
                    .user_away = facts.user_away,
                    .shows_encryption = shows_encryption(facts),
                    .corroborations = judgement.corroborations,
                    .steps = std::move(steps),
                    .process_ended = former != nullptr};
  // No event or question about the sweep itself is made in this round; `settle_waiting_bursts`
  // concludes it in a later one.
  if (awaited) {
    seen.signer = std::move(*awaited);
    state.tables.rafales_en_attente.push_back(std::move(seen));
    return;
  }
  const bool system_program = !former && round.system_programs.contains(pid);
  // For a former process both the system flag and the publisher are withheld, leaving only the
  // name to decide the family.
  conclude(state, seen,
           organs::known_program(program, system_program, former ? std::nullopt : checked_publisher(state, round, pid)),
           signer != SignerWait::settled, now);
}

// The publisher's tempering of a sweep judged before its program's signer
// was read, in the share its sweep's nodes were laid in. A sweep with a sign
// of its own whose nodes its share no longer holds has nothing left to temper.
void lay_late_vouched_temper(SubstrateState& state, Mesh& mesh, const WaitingBurst& waiting) {
  BurstAnchors anchors = anchors_of(state);
  if (waiting.shows_encryption) {
    // Checked before laying, so that no node is created for a sweep the share has let go. The new
    // node then joins those already kept under this pid.
    if (!holds_sweep(mesh, state.acted.strong_sweeps, waiting.pid)) return;
    if (const std::optional<std::uint32_t> node = lay_vouched_temper(mesh, anchors, waiting.program))
      add_to_sweep(mesh, state.acted.strong_sweeps, waiting.pid, *node);
    return;
  }
  if (!waiting.strong) anchors.lays = make_listed_room(mesh, state.acted.sweeps, false);
  const std::optional<std::uint32_t> node = lay_vouched_temper(mesh, anchors, waiting.program);
  if (!waiting.strong && node) keep_listed(mesh, state.acted.sweeps, *node, false);
}

// Each waiting sweep whose signer came is concluded with it, its publisher's
// tempering laid first; one whose wait ended in vain as an unsigned program's.
void settle_waiting_bursts(SubstrateState& state, Mesh& mesh) {
  std::erase_if(state.tables.rafales_en_attente, [&](WaitingBurst& waiting) {
    const std::optional<SettledSigner> settled =
        settle_signer(state.tables.signatures, waiting.signer, kUrgentSignerWaitRounds);
    // Keeps the sweep for a later round; returning true below removes it once concluded.
    if (!settled) return false;
    // A habit already tempered this sweep, and `judge_burst` never lays both. An unread signer is
    // empty, so it lays nothing either.
    if (!waiting.habit && settled->signer) lay_late_vouched_temper(state, mesh, waiting);
    conclude(state, waiting, organs::known_program(waiting.program, settled->system_program, settled->signer),
             settled->unread, mesh.tick);
    return true;
  });
}

}  // namespace

void file_burst_section(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts,
                        const organs::PresenceRecord& presence) {
  StateTables& t = state.tables;
  // Both checks start before the settling, which may itself make room in one share or add a node
  // to the other.
  start_listed_check(state.acted.sweeps);
  start_sweep_check(state.acted.strong_sweeps);
  // Runs before the new candidates, so the places it frees under `kWaitingBurstsLimit` can be used
  // in this round, and a sweep parked below waits at least until the next.
  settle_waiting_bursts(state, mesh);
  for (const BurstCandidate& candidate : burst_candidates(t.rafales_processus)) {
    // A pid is judged once for as long as it has a burst record. It is marked before judging, so
    // an unnamed sweep is not repeated either.
    if (std::ranges::find(t.rafales_dites, candidate.pid) != t.rafales_dites.end()) continue;
    t.rafales_dites.push_back(candidate.pid);
    judge_candidate(state, mesh, facts, presence, candidate);
  }
  // Once the burst record is gone the mark goes too, so a later burst under the same pid is judged
  // afresh.
  std::erase_if(t.rafales_dites, [&](std::uint32_t pid) { return !t.rafales_processus.contains(pid); });
  age_burst_questions(state.round.pending_bursts, t.rafales_processus);
}

void replaced_zone_section(SubstrateState& state, Mesh& mesh, const organs::PresenceRecord& presence) {
  StateTables& t = state.tables;
  const std::uint64_t now = mesh.tick;
  // Old zones are dropped before the search, so a zone past its lifetime cannot be reported.
  forget_older_than(t.zones, now, kZoneLifetimeTicks);
  // One report silences all zones for `kZoneReportTicks`, a larger one included. A report stamped
  // at or after `now` has age 0 and still holds back the next.
  if (t.zone_reported && (now > *t.zone_reported ? now - *t.zone_reported : 0) < kZoneReportTicks) return;
  const Zone* zone = largest_breached_zone(t.zones);
  if (!zone) return;
  // Set only when a zone was found, so rounds without one do not start the quiet period.
  t.zone_reported = now;
  BurstFacts facts;
  add_shadow_and_zone_facts(state, now, facts);
  facts.user_away = presence.away();
  // The program stays empty, and the breached zone makes the judgement strong: with the user away
  // and a recent shadow loss it counts 3 corroborations. These anchors take no share of the mesh,
  // and no question is asked.
  const BurstJudgement judgement = judge_burst(mesh, anchors_of(state), facts);
  if (reports_loss(facts, judgement)) state.loss_seen = true;
  // `zone` points into `t.zones`, which must not change between the search and this read.
  const std::string count = std::to_string(zone->replaced.size());
  state.round_events.push_back(round_event({observed_step(count, std::nullopt, "zones", "trace.zone_entamee", now)},
                                           count + " fichiers remplaces dans un meme dossier depuis moins d'une heure",
                                           count, "zones", "event.zone_entamee", now, kZoneEventWeight,
                                           canal::kNotice));
}

}  // namespace quorv::substrate
