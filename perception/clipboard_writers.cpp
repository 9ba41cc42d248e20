/*
 * Turns pending clipboard findings into mesh nodes, process tags and round events. Each round the
 * guard state is refreshed from the process names first, the pending list is emptied next, and
 * only then is it decided whether the findings are judged or dropped. Judging resolves the owner's
 * name, weighs the codes, lays a node and ends with one event per finding. The guard flag, the
 * findings count and the list of laid clips live in the state and carry over from round to round.
 */
#include "perception/clipboard_writers.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "perception/former_records.hpp"
#include "perception/listed_nodes.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kExfiltrationSlot = 0;
// Must stay in lower case, since it is searched for in names already lowered.
constexpr std::string_view kGuardMark = "darudodurazodurur";

struct ClipClue {
  std::string_view key;
  float weight;
};
// A finding's code is the index into this table, so the order of rows matters: kRewriteCode has to
// point at the rewrite row.
constexpr std::array<ClipClue, 3> kClipClues = {{
    {"clue.clip_no_gesture", 0.25f},
    {"clue.clip_background", 0.3f},
    {"clue.clip_rewrite", 0.45f},
}};
constexpr std::uint8_t kRewriteCode = 2;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns the name as listed, not lowered; with several matches, the first in the map's order
// wins.
std::optional<std::string> guard_program(const RoundProcessFacts &facts) {
  for (const auto &[pid, name] : facts.names)
    if (ascii_lower(name).find(kGuardMark) != std::string::npos) return name;
  return std::nullopt;
}

// The deferred and resumed notices mark the guard's comings and goings only.
void watch_guard(SubstrateState &state, const Mesh &mesh, const RoundProcessFacts &facts) {
  ClipboardWatch &watch = state.clipboard;
  // Refreshed before the early return, so the kept name follows the current match even when
  // presence has not changed.
  watch.guard_name = guard_program(facts);
  const bool present = watch.guard_name.has_value();
  if (present == watch.guard_present) return;
  watch.guard_present = present;
  // Empty on a resumed notice, as no guard is left to name.
  const std::string text = watch.guard_name.value_or("");
  state.round_events.push_back(round_event({}, text, text, "presse-papier",
                                           present ? "event.clip_deferred" : "event.clip_resumed", mesh.tick, 0.3f,
                                           canal::kNotice));
}

void judge_finding(SubstrateState &state, Mesh &mesh, const RoundProcessFacts &facts, const PendingClip &finding) {
  // The count stops at its maximum instead of wrapping to 0.
  if (state.clipboard.findings != UINT64_MAX) ++state.clipboard.findings;
  // The report may name the owner's pid after its process ended: it is then
  // the former process's, named by it, and tags no process.
  std::string owner;
  const FormerProcess *former = finding.owner ? former_at_reading(facts, *finding.owner) : nullptr;
  if (former)
    owner = former->name;
  else if (finding.owner)
    if (const auto named = facts.names.find(*finding.owner); named != facts.names.end()) owner = named->second;
  // A name without a former process can only come from the pid lookup, so the owner holds a value
  // here.
  if (!owner.empty() && !former)
    organs::tag_process_organe(state.tables.soupcons, *finding.owner, owner, "presse-papier");

  const float weight = clip_weight(finding.codes);
  const bool rewrite = std::ranges::find(finding.codes, kRewriteCode) != finding.codes.end();
  // Any program can write the clipboard again and again: the writes' nodes
  // keep to their share of the mesh, and a rewrite takes the place of a write.
  const std::optional<std::uint32_t> node = lay_listed(mesh, state.acted.clips, rewrite, [&] {
    return lay_clue(mesh, ClueTargets{state.organ_nodes[0], state.hypotheses},
                    CluePattern{.label = "presse-papier " + owner,
                                .weight = weight,
                                .owner = "presse-papier",
                                .excitation = weight,
                                .organ_link = 0.5f,
                                .hypothesis_links = {{kCredentialsSlot, 0.7f}, {kExfiltrationSlot, 0.45f}}});
  });
  const std::uint64_t tick = mesh.tick;
  std::vector<canal::TraceStep> steps;
  // Codes outside the table give no step but still count in the conclusion: {0, 7} yields one
  // observed step and a conclusion of 2.
  for (const std::uint8_t code : finding.codes)
    if (code < kClipClues.size())
      steps.push_back(observed_step(owner, node, "presse-papier", kClipClues[code].key, tick));
  steps.push_back(inferred_step(std::to_string(finding.codes.size()), node, "substrat", "trace.clip_conclusion", tick,
                                LinkKind::causality));
  state.round_events.push_back(round_event(std::move(steps), owner, owner, "presse-papier",
                                           rewrite ? "event.clip_rewritten" : "event.clip_background", tick, weight,
                                           rewrite ? canal::kSuspect : canal::kNotice));
}

}  // namespace

// Repeated codes add up again: {2, 2} weighs 0.9, and {2, 2, 2} reaches 1.35 and is cut to 1.
float clip_weight(std::span<const std::uint8_t> codes) {
  float sum = 0.0f;
  for (const std::uint8_t code : codes)
    if (code < kClipClues.size()) sum += kClipClues[code].weight;
  return std::min(sum, 1.0f);
}

void clipboard_writers(SubstrateState &state, Mesh &mesh, const RoundProcessFacts &facts) {
  watch_guard(state, mesh, facts);
  // Taken before the guard test, so findings that arrive under a guard are not judged later in one
  // batch.
  const std::vector<PendingClip> findings = std::exchange(state.pending_clips, {});
  if (state.clipboard.guard_present) return;
  start_listed_check(state.acted.clips);
  for (const PendingClip &finding : findings) judge_finding(state, mesh, facts, finding);
}

}  // namespace quorv::substrate
