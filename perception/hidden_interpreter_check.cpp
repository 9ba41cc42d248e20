/*
 * Each turn gathers the running interpreters from the frame, has the tracker judge them against
 * the pids with a visible window, and turns each finding into a mesh node and a round event. The
 * tracker's memory lives in the state and carries over from turn to turn, so a turn skipped for
 * want of a fresh window report leaves it as it was.
 */
#include "perception/hidden_interpreter_check.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "perception/perception_platform.hpp"
#include "perception/wired_clue.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

constexpr std::string_view kOrgan = "fenetres";
constexpr std::size_t kPersistenceSlot = 4;

struct ClueRow {
  std::string_view key;
  float weight;
};
// Indexed by the numeric value of the clue, so the rows must stand in the order of
// organs::HiddenClue.
constexpr std::array<ClueRow, 4> kClues = {{{"clue.hidden_absent", 0.4f},
                                            {"clue.hidden_chain", 0.45f},
                                            {"clue.hidden_unknown_parent", 0.35f},
                                            {"clue.hidden_lasting", 0.35f}}};

void report(SubstrateState& state, Mesh& mesh, const organs::HiddenInterpreterFinding& finding) {
  const bool grave =
      finding.clues.size() >= 3 && std::ranges::find(finding.clues, organs::HiddenClue::absent) != finding.clues.end();
  float weight = 0.0f;
  for (const organs::HiddenClue clue : finding.clues) weight += kClues[static_cast<std::size_t>(clue)].weight;
  weight = std::min(weight, 1.0f);

  // May come back empty: the steps then carry no node, and the event is pushed all the same.
  const std::optional<std::uint32_t> node =
      lay_wired_clue(state, mesh, "fenetre " + finding.name, weight, kOrgan,
                     {.hypotheses = {{kPersistenceSlot, grave ? 0.6f : 0.35f}, {kCredentialsSlot, 0.3f}},
                      .protect = grave,
                      .excitation = weight,
                      .organ_link = 0.7f});

  const std::uint64_t tick = mesh.tick;
  std::vector<canal::TraceStep> steps;
  for (const organs::HiddenClue clue : finding.clues)
    steps.push_back(observed_step(finding.name, node, kOrgan, kClues[static_cast<std::size_t>(clue)].key, tick));
  steps.push_back(observed_step(finding.parent_name, node, kOrgan, "hidden.parent", tick));
  state.round_events.push_back(
      round_event(std::move(steps), "interpreteur sans fenetre (T1564.003) : " + finding.name, finding.name, kOrgan,
                  grave ? "event.hidden_interpreter" : "event.hidden_seen", tick, weight, grave ? 2 : 1));
}

}  // namespace

bool window_report_fresh(const std::optional<WindowsSeen>& windows, Instant now) {
  return windows && (now <= windows->at || now - windows->at <= kWindowReportLife);
}

void hidden_interpreter_section(SubstrateState& state, Mesh& mesh, const PerceptionFrame& frame) {
  PerceptionPlatform* system = state.round.perception_platform.get();
  // The platform is tested before its clock is read, and a fresh report implies that state.windows
  // holds a value, which the next line relies on.
  if (system == nullptr || !window_report_fresh(state.windows, system->now())) return;
  const std::set<std::uint32_t> visible = state.windows->pids;

  // Filled from every view before the first extraction, so that a name is found whatever the order
  // of the views.
  std::map<std::uint32_t, std::string> names;
  for (const organs::ProcessView& view : frame.facts.views) names[view.pid] = view.name;
  std::vector<organs::InterpreterProcess> interpreters;
  // The loop ends when the call returns nothing, so it relies on the call moving `rest` past what
  // it has read.
  std::span<const organs::ProcessView> rest(frame.facts.views);
  while (auto process = organs::next_interpreter_process(rest, names)) interpreters.push_back(std::move(*process));

  const auto familiar = [&state](std::string_view name) { return is_familiar_program(state, name); };
  for (const organs::HiddenInterpreterFinding& finding :
       organs::track_hidden_interpreters(state.interpreters, interpreters, visible, frame.presence.away(), familiar))
    report(state, mesh, finding);
}

}  // namespace quorv::substrate
