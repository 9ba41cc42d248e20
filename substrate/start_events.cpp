/*
 * Turns the facts gathered during start into journal events, posted in a fixed order by
 * post_start_events. Most go through one small builder; the lifted isolation uses riposte_event.
 * Two alarming facts, an unrequested stop and a touched vault, also leave a node in the mesh. The
 * vault branch is the one that writes settings back, so a call does more than fill the journal.
 */
#include "substrate/start_events.hpp"

#include <array>
#include <utility>

#include "organs/key_labels.hpp"
#include "state/vault_status.hpp"
#include "substrate/state/settings_keeping.hpp"

namespace quorv::substrate {
namespace {

// Trace and tick keep their defaults; the unrequested stop adds its own trace step afterwards.
canal::InboxEvent start_event(std::string_view key, std::uint8_t verdict, float weight, std::string_view owner,
                              std::string message, std::string detail) {
  canal::InboxEvent event;
  event.message = std::move(message);
  event.detail = std::move(detail);
  event.owner = owner;
  event.key = key;
  event.weight = weight;
  event.verdict = verdict;
  return event;
}

// A perceived fact the mesh keeps for the run; none when the budget refuses it.
std::optional<std::uint32_t> start_fact_node(Mesh& mesh, std::string_view label) {
  // A refused creation is not an error for the callers: the event is still journalled, without a
  // node to point to.
  const NodeCreation made = create_node(mesh, label, "substrat");
  if (!made.created) return std::nullopt;
  mesh.nodes[made.index].flags |= kFlagProtected | kFlagPerceived;
  excite_node(mesh, made.index, 0.9f);
  return made.index;
}

// Written by exclusion, so a status other than these two raises the alarm, including one added to
// the enum later.
bool vault_touched(state::VaultStatus status) {
  return status != state::VaultStatus::intact && status != state::VaultStatus::first;
}

// Ranges from 0 to 5. The cast makes the whole sum 64-bit, and console_mode is left out because it
// marks a voluntary relaxation, not a protection.
std::uint64_t measures_applied(const canal::HardeningReport& r) {
  return std::uint64_t{r.dynamic_code} + r.extension_points + r.image_load + r.strict_handles + r.process_rights;
}

}  // namespace

std::string hardening_summary(const canal::HardeningReport& report) {
  // The order of this table is the order of the text. Console mode appears here but not in
  // measures_applied, so a report with that flag alone reads "processus arretable (hors service,
  // volontaire)" beside a count of 0.
  const std::array<std::pair<bool, std::string_view>, 6> measures = {{
      {report.dynamic_code, "code dynamique interdit"},
      {report.extension_points, "points d'extension desactives"},
      {report.image_load, "chargement d'images restreint"},
      {report.strict_handles, "handles stricts"},
      {report.process_rights, "processus verrouille"},
      {report.console_mode, "processus arretable (hors service, volontaire)"},
  }};
  std::string text;
  for (const auto& [applied, name] : measures) {
    if (!applied) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text.empty() ? "aucun durcissement n'a pu etre pose" : text;
}

void post_start_events(const StartFacts& facts, SubstrateState& state, Mesh& mesh, JournalState& journal,
                       SubstratePlatform& platform) {
  if (journal.sender)
    journal_event(journal, start_event("event.journal_ready", canal::kNormal, 0.2f, "substrat",
                                       "journal sur disque en place", ""));
  else
    journal_event(journal, start_event("event.journal_unavailable", canal::kNotice, 0.2f, "substrat",
                                       "journal sur disque indisponible", ""));

  // Tests presence, not value: an optional holding 0 would still post the event, so whoever fills
  // the facts must leave it empty when no rule was lifted.
  if (facts.isolation_removed)
    journal_event(journal, riposte_event(0, "event.isolation_recovered", canal::kNotice, *facts.isolation_removed));

  for (const auto& [pid, name] : facts.resumed)
    journal_event(journal, start_event("event.hold_released_on_start", canal::kNotice, 0.4f, "riposte", name, name));

  const std::string combo = organs::distress_combo_label(state.distress_combo.modifiers, state.distress_combo.vk);
  journal_event(journal, start_event("event.distress_delegated", canal::kNormal, 0.2f, "detresse",
                                     "geste d'urgence : " + combo + " \xE2\x80\x94 tenu par la console", combo));

  if (facts.heartbeat.kind == canal::HeartbeatReading::Past) {
    // The same text serves as the message's figure, the detail and the trace value, so the three
    // cannot disagree.
    const std::string gap = std::to_string(facts.heartbeat.gap_s);
    canal::InboxEvent killed = start_event("event.guard_killed", canal::kSuspect, 0.9f, "substrat",
                                           "arret non demande : le substrat veillait depuis " + gap + " s", gap);
    // The mesh node is created while this step is built. If the budget refuses it, .node is empty
    // and the step still carries the gap.
    killed.trace.push_back(canal::TraceStep{.value = gap,
                                            .node = start_fact_node(mesh, "arret non demande du substrat"),
                                            .organ = "substrat",
                                            .key = "trace.guard_killed"});
    journal_event(journal, std::move(killed));
  }

  // A touched vault is journalled before it is saved, and its key is read from the status before
  // the save as well. The node's index is dropped here, so unlike the stop event this one has no
  // trace step.
  if (state.vault && vault_touched(state.vault->status)) {
    const std::string_view key = state::vault_status_key(state.vault->status);
    start_fact_node(mesh, "coffre touche hors du produit");
    journal_event(journal, start_event(key, canal::kSuspect, 0.9f, "substrat", std::string(key), ""));
    keep_settings(state, journal, platform, mesh.tick, SaveCause::change);
    state.vault_event = key;
  } else if (state.vault && state.vault->status == state::VaultStatus::first) {
    // Its key and identity must be on disk from the first minute: a guard
    // stopped before the hourly save would leave a journal and no vault, and
    // the next start would judge the vault erased.
    keep_settings(state, journal, platform, mesh.tick, SaveCause::change);
  }

  // Four or five measures give a normal verdict, fewer a notice: 3 applied posts kNotice with "3"
  // as detail.
  const std::uint64_t applied = measures_applied(facts.hardening);
  journal_event(journal, start_event("event.hardening", applied >= 4 ? canal::kNormal : canal::kNotice, 0.2f,
                                     "substrat", "durcissement : " + hardening_summary(facts.hardening),
                                     std::to_string(applied)));
}

}  // namespace quorv::substrate
