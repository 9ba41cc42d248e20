/*
 * Turns the changes found in the planted files into clues, events and at most one question for the
 * round. Reports are first completed with their names and with whether their folder went too,
 * because the question needs the number of changes before any is reported. A canary lost along
 * with its folder is told more mildly throughout: no link to the ransom hypothesis, a lower weight
 * and verdict, and no part in the question. The trap names left alone are journalled first and the
 * status events, when due, come last.
 */
#include "perception/canary_check.hpp"

#include <algorithm>

#include "organs/canaries.hpp"
#include "perception/former_records.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {

namespace fs = std::filesystem;

struct Finding {
  organs::CanaryReport report;
  std::string file_name;
  std::string folder_name;
  bool folder_removed = false;
};

// `u8string` yields `char8_t`, which does not convert to `std::string`, so the bytes are copied
// one by one.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Finding finding_of(organs::CanaryReport report) {
  Finding f{std::move(report), {}, {}, false};
  // Refers to the report now held by the finding, since the parameter has been moved from.
  const fs::path& path = f.report.path;
  f.file_name = utf8(path.filename());
  f.folder_name = utf8(path.parent_path().filename());
  std::error_code ec;
  // Only a vanished canary can have lost its folder. The error code keeps the query from throwing;
  // when the status cannot be had the answer is false, which counts as removed.
  f.folder_removed = f.report.state == organs::CanaryState::vanished && !fs::is_directory(path.parent_path(), ec);
  return f;
}

std::optional<std::string> optional_at(const std::map<std::uint32_t, std::string>& map, std::uint32_t pid) {
  const auto found = map.find(pid);
  return found == map.end() ? std::nullopt : std::optional(found->second);
}

// The one process the trace saw touching a canary file, if only one did.
std::optional<std::uint32_t> single_canary_toucher(const StateTables& tables) {
  std::optional<std::uint32_t> culprit;
  for (const auto& [pid, touch] : tables.trap_touches) {
    if (!touch.control_touched) continue;
    // A second toucher ends the search with no answer: the trace cannot tell which of them made
    // the change.
    if (culprit) return std::nullopt;
    culprit = pid;
  }
  return culprit;
}

// A touch by a process that no longer had the pid's listed process's place
// is asked about by that process's name, about no process.
void ask_about_culprit(SubstrateState& state, const RoundProcessFacts& facts, std::size_t changed) {
  const auto culprit = single_canary_toucher(state.tables);
  // A touch without a change asks nothing, and neither does a change that no single process can be
  // tied to.
  if (changed == 0 || !culprit) return;
  const FormerProcess* former = former_of(facts, *culprit);
  // The former process's name goes before the one now listed under the pid, which belongs to
  // another process.
  const auto named = former != nullptr ? std::optional(former->name) : optional_at(facts.names, *culprit);
  // An empty name counts as none and becomes, for pid 7, `PID 7`. The table's key is not printed
  // as it is; the pid is taken out of it first.
  const std::string name = named && !named->empty() ? *named : "PID " + std::to_string(pid_of_key(*culprit));
  // Returns before the suspicion is filed, so the process now listed under that pid is not accused
  // of its predecessor's touch; the question carries neither path nor pid.
  if (former != nullptr) {
    state.round.round_questions.push_back(
        {name, std::to_string(changed), std::nullopt, "ask.canary_touched", std::nullopt});
    return;
  }
  organs::tag_process_organe(state.tables.soupcons, *culprit, name, "canari");
  state.round.round_questions.push_back(
      {name, std::to_string(changed), optional_at(facts.executables, *culprit), "ask.canary_touched", *culprit});
}

void report_finding(SubstrateState& state, Mesh& mesh, const Finding& f) {
  const bool modified = f.report.state == organs::CanaryState::modified;
  CluePattern clue{.label = "canari " + f.file_name,
                   .weight = 1.0f,
                   .owner = "canari",
                   .excitation = 1.0f,
                   .protect = true,
                   .organ_link = 1.0f,
                   .hypothesis_links = {}};
  // Removing a whole folder is something a user may do, so the clue is laid but does not feed the
  // hypothesis. Any other change does, at 0.9.
  if (!f.folder_removed) clue.hypothesis_links.emplace_back(kRansomSlot, 0.9f);
  // The clue is moved away here; what follows reads the finding alone. The node may be absent, and
  // the steps then carry none.
  const std::optional<std::uint32_t> node = lay_clue(mesh, {state.organ_nodes[0], state.hypotheses}, std::move(clue));

  const std::uint64_t tick = mesh.tick;
  std::vector<canal::TraceStep> steps;
  steps.push_back(
      observed_step(f.folder_name, node, "canari", modified ? "trace.canary_modified" : "trace.canary_vanished", tick));
  steps.push_back(inferred_step("", node, "substrat", "trace.canary_conclusion", tick, LinkKind::causality));
  const std::string message = "Fichier temoin touche dans " + f.folder_name;
  if (f.folder_removed)
    state.round_events.push_back(
        round_event(std::move(steps), message, f.folder_name, "canari", "event.canary_folder_removed", tick, 0.4f, 1));
  else
    state.round_events.push_back(round_event(std::move(steps), message, f.folder_name, "canari",
                                             modified ? "event.canary_modified" : "event.canary_vanished", tick, 1.0f,
                                             2));
}

void status_events(SubstrateState& state, const Mesh& mesh) {
  // With a vault the known programs are counted in its baseline, without one in the plain table of
  // sightings.
  const std::size_t known = state.vault ? state.vault->baseline.programs.size() : state.familiarite.size();
  const std::string programs = std::to_string(known);
  state.round_events.push_back(
      round_event({}, "Activite conforme a l'habitude du poste (" + programs + " programmes connus)", programs,
                  "processus", "event.baseline_nominal", mesh.tick, 0.05f, 0));
  const std::string files = std::to_string(state.traced_files);
  const std::string renames = std::to_string(state.traced_renames);
  const std::string bursts = std::to_string(state.tables.rafales_processus.size());
  state.round_events.push_back(
      round_event({}, files + " acces fichiers, " + renames + " renommages, " + bursts + " programme(s) suivi(s)",
                  files + " / " + renames + " / " + bursts, "fichiers", "event.perception_files", mesh.tick, 0.05f, 0));
}

// A trap's name found linked to another file was left alone when the traps
// were planted: journalled once, at the next round.
void report_linked_names(SubstrateState& state, const Mesh& mesh) {
  for (const std::filesystem::path& path : state.traps.linked_names) {
    const std::string name = sys::path_utf8(path);
    state.round_events.push_back(round_event({}, "nom de piege lie a un autre fichier, laisse tel quel : " + name, name,
                                             "canaris", "event.linked_name_left", mesh.tick, 0.7f, canal::kSuspect));
  }
  // Emptying the list is what makes each name journalled once.
  state.traps.linked_names.clear();
}

}  // namespace

void canary_section(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts, bool status_due) {
  report_linked_names(state, mesh);
  std::vector<Finding> findings;
  for (organs::CanaryReport& report : organs::check_canaris(state.traps.canaries, state.round.canary_folders.get()))
    findings.push_back(finding_of(std::move(report)));
  // Counts the changes whose folder is still there. One modified file plus two lost with their
  // folder gives 1; a removed folder alone gives 0 and no question.
  ask_about_culprit(state, facts, std::ranges::count(findings, false, &Finding::folder_removed));
  for (const Finding& f : findings) report_finding(state, mesh, f);
  if (status_due) status_events(state, mesh);
}

}  // namespace quorv::substrate
