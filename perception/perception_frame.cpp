/*
 * Runs one perception round and supplies the helpers its sections share. The sections run in a
 * fixed order over one frame, with gates counting rounds to space some of them out; then the
 * round's facts are handed on or reset for the next. The other functions lay or strengthen clues
 * in the mesh, build trace steps and round events, and extract path extensions.
 */
#include "perception/perception_frame.hpp"

#include <algorithm>
#include <cmath>

namespace quorv::substrate {
namespace {

constexpr std::size_t kMaxExtensionBytes = 24;

}  // namespace

// Opens when the counter is 0 or 1, then reloads it. With period 20, the values 20 down to 2 stay
// closed and 1 opens, so it opens on every 20th call. Call it exactly once per round, since each
// call counts.
bool countdown_gate(std::uint32_t& counter, std::uint32_t period) {
  const std::uint32_t value = counter;
  if (value >= 1) counter = value - 1;
  if (value > 1) return false;
  counter = period;
  return true;
}

// Opens only at 0, so a period of 240 gives 240 closed calls and opens on the 241st, one call
// later than countdown_gate would.
bool zero_based_gate(std::uint32_t& counter, std::uint32_t period) {
  if (counter != 0) {
    --counter;
    return false;
  }
  counter = period;
  return true;
}

void run_perception_frame(PerceptionFrame& frame, std::set<std::uint32_t>& pids_connus, bool trace_running,
                          PerceptionSections& sections) {
  // The context refers to the frame itself, so what one section writes there is visible to the
  // sections after it.
  PassContext context{frame, trace_running, false};
  SectionCountdowns& c = frame.countdowns;
  const auto run = [&](Section section) { sections.run(section, context); };

  run(Section::setup);
  run(Section::presence);
  run(Section::process_watch);
  run(Section::processus_observation);
  if (trace_running) run(Section::outgoing_flows);
  run(Section::started_programs);
  // The section runs every round, so the gate only sets a flag, and must do so before the section
  // reads it.
  context.extensions_reading_due = countdown_gate(c.extensions, 600);
  run(Section::browser_extensions);
  if (countdown_gate(c.peripherals, 20)) run(Section::peripherals);
  if (countdown_gate(c.interpreters, 20)) run(Section::hidden_interpreters);
  // One gate covers both sections; a second call on the same counter would count the round twice.
  if (countdown_gate(c.persistence, 20)) {
    run(Section::event_log_persistence);
    run(Section::run_keys_and_tasks);
  }
  if (countdown_gate(c.firewall, 20)) run(Section::firewall_changes);
  if (countdown_gate(c.resolution, 120)) run(Section::name_resolution);
  run(Section::exit_bursts_and_hooks);
  run(Section::file_bursts);
  run(Section::replaced_file_zones);
  run(Section::decoy_access);
  context.devices_reading_due = countdown_gate(c.devices_in_use, 4);
  run(Section::devices_in_use);
  run(Section::clipboard_writers);
  context.baseline_check_due = zero_based_gate(c.baseline, 240);
  run(Section::canaries_and_baseline);
  run(Section::end_of_round);

  // These moves must precede the reset of the facts below, which would discard what the next round
  // compares against.
  pids_connus = std::move(frame.facts.current);
  frame.formers = std::move(frame.facts.formers);
  // The next round lists about as many processes: their views reuse this round's storage.
  std::vector<organs::ProcessView> views = std::move(frame.facts.views);
  // Clearing drops this round's entries but keeps the capacity.
  views.clear();
  frame.facts = RoundProcessFacts{};
  frame.facts.views = std::move(views);
  frame.intake = TraceIntake{};
  frame.first_round = false;
}

// The last component is isolated first, so a dot in a directory name does not count: "a.b/file"
// has no extension, while "x.TAR.GZ" gives "gz".
std::optional<std::string> path_extension(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  const std::string_view component = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = component.substr(dot + 1);
  if (extension.empty() || extension.size() > kMaxExtensionBytes) return std::nullopt;
  std::string lower(extension);
  // Only ASCII letters are lowered, whatever the locale; other bytes pass unchanged.
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lower;
}

// Links run from the organ to the node and from the node to each hypothesis. A slot that is out of
// range or empty is skipped without affecting the others.
void strengthen_clue(Mesh& mesh, const ClueTargets& targets, std::uint32_t node, const CluePattern& pattern) {
  excite_node(mesh, node, pattern.excitation);
  if (targets.organ_node && pattern.organ_link)
    link_nodes(mesh, *targets.organ_node, node, LinkKind::causality, *pattern.organ_link);
  for (const auto& [slot, weight] : pattern.hypothesis_links) {
    if (slot < targets.hypotheses.size() && targets.hypotheses[slot])
      link_nodes(mesh, node, *targets.hypotheses[slot], LinkKind::corroboration, weight);
  }
}

// Without a newly created node it returns before any flag, excitation or link. The label is moved
// into the mesh, so nothing after that may read it from the pattern; strengthen_clue does not.
std::optional<std::uint32_t> lay_clue(Mesh& mesh, const ClueTargets& targets, CluePattern pattern) {
  const NodeCreation created =
      create_node_from_text(mesh, NodeClass::observation, std::move(pattern.label), pattern.weight, pattern.owner);
  if (!created.created) return std::nullopt;
  MeshNode& node = mesh.nodes[created.index];
  node.flags |= kFlagPerceived;
  if (pattern.protect) node.flags |= kFlagProtected;
  strengthen_clue(mesh, targets, created.index, pattern);
  return created.index;
}

canal::TraceStep observed_step(std::string value, std::optional<std::uint32_t> node, std::string_view organ,
                               std::string_view key, std::uint64_t tick) {
  return canal::TraceStep{.value = std::move(value), .node = node, .organ = organ, .key = key, .tick = tick};
}

// Unlike an observed step, it is marked inferred and stores the link kind as a byte.
canal::TraceStep inferred_step(std::string value, std::optional<std::uint32_t> node, std::string_view organ,
                               std::string_view key, std::uint64_t tick, LinkKind link) {
  return canal::TraceStep{.value = std::move(value),
                          .node = node,
                          .organ = organ,
                          .key = key,
                          .tick = tick,
                          .inferred = true,
                          .relation = static_cast<std::uint8_t>(link)};
}

canal::InboxEvent round_event(std::vector<canal::TraceStep> trace, std::string message, std::string detail,
                              std::string_view owner, std::string_view key, std::uint64_t tick, float weight,
                              std::uint8_t verdict) {
  canal::InboxEvent event;
  event.trace = std::move(trace);
  event.message = std::move(message);
  event.detail = std::move(detail);
  event.owner = owner;
  event.key = key;
  event.tick = tick;
  // NaN is tested first because std::min would return it here. A weight of 1.3 becomes 1, and a
  // negative one passes unchanged.
  event.weight = std::isnan(weight) ? 0.0f : std::min(weight, 1.0f);  // a NaN would journal as null
  event.verdict = verdict;
  return event;
}

}  // namespace quorv::substrate
