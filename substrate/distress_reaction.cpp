/*
 * Answers one distress press in a single pass. The foreground program's name is resolved first,
 * then one list of programs is built, and that same list feeds the questions, the report, the
 * links of the mesh node and the count in the journalled event, so they agree. Results go to the
 * round's questions and events in SubstrateState, to the mesh and to one file. The press counter
 * rises before the report reads it, and the node is made before the event steps that point at it.
 */
#include "substrate/distress_reaction.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "organs/key_labels.hpp"
#include "organs/process_facts.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/emergency_report.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/press_targets.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {

namespace fs = std::filesystem;

// Empty when no presence was read, when it has no foreground pid, or when that pid has no row in
// the process table. A name returned here therefore proves that presence and its foreground pid
// are set, which freeze_list relies on when it dereferences both.
std::optional<std::string> foreground_name(const SubstrateState& state) {
  if (!state.presence || !state.presence->report.foreground) return std::nullopt;
  const auto record = state.tables.processus_sysinfo.find(*state.presence->report.foreground);
  if (record == state.tables.processus_sysinfo.end()) return std::nullopt;
  return record->second;
}

// Familiar to this station before this run saw it appear: a program that
// turned up a moment before the press is familiar from its first sighting on.
bool familiar_before_this_run(const SubstrateState& state, const std::string& name) {
  return is_familiar_program(state, name) && !state.tables.nouveaux_venus.contains(name);
}

bool listed(const std::vector<FreezeEntry>& list, std::uint32_t pid) {
  return std::ranges::any_of(list, [&](const FreezeEntry& e) { return e.pid == pid; });
}

// What a press acts on (the suspects, and the running processes whose
// accusation waits for their signer), then the foreground program unless it is
// already listed, the guard itself or a program familiar to this station before
// this run; ordered by pid.
std::vector<FreezeEntry> freeze_list(const SubstrateState& state, const std::optional<std::string>& foreground) {
  std::vector<FreezeEntry> list;
  for (const auto& [pid, name] : press_targets(state)) list.push_back({pid, name});
  if (foreground) {
    const std::uint32_t pid = *state.presence->report.foreground;
    // The check by pid keeps a foreground program that is already a suspect from entering twice:
    // with suspects 812 and 4120, foreground 812 adds nothing, while an unfamiliar 3000 gives 812,
    // 3000, 4120 once sorted.
    if (!listed(list, pid) && pid != state.round.own_pid && !familiar_before_this_run(state, *foreground))
      list.push_back({pid, *foreground});
  }
  std::ranges::sort(list, {}, &FreezeEntry::pid);
  return list;
}

// The number of familiar programs comes from the vault's baseline when there is a vault, and from
// the familiarite table otherwise. Without presence, idle_ms keeps the default of EmergencyFacts.
EmergencyFacts emergency_facts(const SubstrateState& state, std::uint64_t unix_seconds) {
  EmergencyFacts facts;
  facts.unix_seconds = unix_seconds;
  facts.procedure = state.distress_reactions;
  facts.administrator = state.administrator;
  facts.trace_failure = state.trace_failure;
  if (state.presence) facts.idle_ms = state.presence->report.idle_ms;
  facts.running_processes = state.running_processes;
  facts.familiar_programs = state.vault ? state.vault->baseline.programs.size() : state.familiarite.size();
  facts.regimes = state.census.judged;
  facts.canaries = state.traps.canaries.canaries.size();
  facts.decoys = state.traps.decoys.size();
  facts.devices = organs::devices_in_use_list(state.devices);
  return facts;
}

// If the mesh creates no node, nothing is linked and the empty result leaves the event's steps
// without a node. Units are looked up by program name, and a listed program that has none simply
// gets no link.
std::optional<std::uint32_t> distress_node(Mesh& mesh, const SubstrateState& state,
                                           const std::vector<FreezeEntry>& list) {
  const NodeCreation created =
      create_typed_node(mesh, NodeRole::memory, NodeClass::observation, "signal de detresse", 1.0f, "detresse");
  if (!created.created) return std::nullopt;
  mesh.nodes[created.index].flags |= kFlagProtected | kFlagPerceived;
  excite_node(mesh, created.index, 1.0f);
  for (const FreezeEntry& entry : list) {
    const auto unit = state.tables.unites_programmes.find(entry.name);
    if (unit != state.tables.unites_programmes.end())
      link_nodes(mesh, created.index, unit->second, LinkKind::causality, 0.9f);
  }
  return created.index;
}

}  // namespace

organs::Replacement write_emergency_report(const fs::path& folder, const std::string& text) {
  // With the error_code overload, a folder that can't be created comes back as a failed
  // replacement instead of an exception; a folder that already exists is no error.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return organs::Replacement::failed;
  return organs::replace_file_no_follow(folder / "urgence.txt", text);
}

void distress_reaction(SubstrateState& state, Mesh& mesh, std::uint64_t unix_seconds) {
  // Stops at the maximum rather than wrapping to 0. The report prints this value as its procedure
  // number, so the first press reads 1.
  if (state.distress_reactions != UINT64_MAX) ++state.distress_reactions;
  const std::uint64_t now = mesh.tick;

  const std::optional<std::string> foreground = foreground_name(state);
  const std::vector<FreezeEntry> list = freeze_list(state, foreground);
  // Each entry is the process the latest reading of the process table saw
  // under its pid; the pid may be another program's by the time it is held.
  const organs::ProcessFactsMemory& seen = state.round.perception.process_memory;
  for (const FreezeEntry& entry : list)
    state.round.round_questions.push_back(
        {entry.name, "", std::nullopt, "ask.distress", entry.pid, organs::identified_creation(seen, entry.pid)});

  // Without a folder only the report is skipped; the questions, the node and the event don't
  // depend on it. A linked name adds its own event, placed ahead of the distress event.
  if (state.round.report_folder) {
    const std::string text = emergency_report_text(emergency_facts(state, unix_seconds), list, foreground);
    if (write_emergency_report(*state.round.report_folder, text) == organs::Replacement::linked) {
      const std::string name = sys::path_utf8(*state.round.report_folder / "urgence.txt");
      state.round_events.push_back(round_event({}, "nom lie a un autre fichier, laisse tel quel : " + name, name,
                                               "detresse", "event.linked_name_left", now, 0.7f, canal::kSuspect));
    }
  }

  const std::optional<std::uint32_t> node = distress_node(mesh, state, list);
  const std::string count = std::to_string(list.size());
  std::vector<canal::TraceStep> steps;
  steps.push_back(observed_step(organs::distress_combo_label(state.distress_combo.modifiers, state.distress_combo.vk),
                                node, "detresse", "trace.distress_hotkey", now));
  steps.push_back(inferred_step(count, node, "substrat", "trace.distress_conclusion", now, LinkKind::causality));
  state.round_events.push_back(round_event(std::move(steps), "Signal de detresse : " + count + " programme(s) gele(s)",
                                           count, "detresse", "event.distress_pressed", now, 1.0f, canal::kSuspect));
}

}  // namespace quorv::substrate
