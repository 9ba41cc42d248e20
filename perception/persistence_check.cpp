#include "perception/persistence_check.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "perception/listed_nodes.hpp"
#include "perception/perception_frame.hpp"
#include "perception/persistence_events.hpp"
#include "perception/told_findings.hpp"
#include "perception/watcher_platform.hpp"
#include "perception/wired_clue.hpp"

namespace quorv::substrate {
namespace {

using organs::PersistenceAnchor;

constexpr std::string_view kOrgan = "persistance";
constexpr std::size_t kExfiltrationSlot = 0;
constexpr std::size_t kPersistenceSlot = 4;

enum class AnchorClue : std::uint8_t { absent = 0, system_account = 1, autostart = 2, several = 3 };

struct ClueRow {
  std::string_view key;
  float weight;
};
constexpr std::array<ClueRow, 4> kClues = {{{"clue.persistence_absent", 0.35f},
                                            {"clue.persistence_system_account", 0.4f},
                                            {"clue.persistence_autostart", 0.3f},
                                            {"clue.persistence_several_anchors", 0.5f}}};

struct SourceRow {
  std::string_view conclusion;
  std::string_view technique;
};
// By source: service, scheduled task, Run value, WMI consumer.
constexpr std::array<SourceRow, 4> kSources = {{{"persistence.service", "T1543.003"},
                                                {"persistence.task", "T1053.005"},
                                                {"persistence.run_key", "T1547.001"},
                                                {"persistence.wmi", "T1546.003"}}};

struct Finding {
  PersistenceAnchor anchor;
  std::vector<AnchorClue> clues;
};

constexpr MoreFindings kMoreAnchors{"autres inscriptions au demarrage", kOrgan, "event.persistence_more"};

bool planted(const Finding& finding) {
  return finding.clues.size() >= 3 && finding.clues.front() == AnchorClue::absent;
}

FindingLevel level_of(const Finding& finding) {
  float weight = 0.0f;
  for (const AnchorClue clue : finding.clues) weight += kClues[static_cast<std::size_t>(clue)].weight;
  return {std::min(weight, 1.0f), planted(finding) ? canal::kSuspect : canal::kNotice};
}

// Values and task paths not in the previous reading; none at the first.
std::vector<std::string> newly_listed(std::optional<std::set<std::string>>& remembered,
                                      const std::vector<std::string>& reading) {
  std::set<std::string> current(reading.begin(), reading.end());
  std::vector<std::string> added;
  if (remembered) std::ranges::set_difference(current, *remembered, std::back_inserter(added));
  remembered = std::move(current);
  return added;
}

// A startup entry planted while the user was away accuses what planted it. No
// process is known, so the accusation names the kind of entry: told once an
// hour for each of the four, a flood of Run values cannot hide a service.
std::optional<std::string> accused(const Finding& finding) {
  if (!planted(finding)) return std::nullopt;
  return std::string(kSources[finding.anchor.source].conclusion);
}

std::vector<Finding> judge(PersistenceMemory& memory, const std::vector<PersistenceAnchor>& anchors, bool away,
                           std::uint64_t tick) {
  std::erase_if(memory.recent_anchors, [tick](const auto& recent) {
    return (tick >= recent.first ? tick - recent.first : 0) >= kRecentAnchorTicks;
  });
  std::set<std::uint8_t> sources;
  for (const auto& recent : memory.recent_anchors) sources.insert(recent.second);
  std::vector<Finding> findings;
  for (const PersistenceAnchor& anchor : anchors) {
    // One pair a source, its newest: the clue asks only which sources were
    // seen within the minute, and a check may bring thousands of anchors.
    std::erase_if(memory.recent_anchors, [&](const auto& recent) { return recent.second == anchor.source; });
    memory.recent_anchors.emplace_back(tick, anchor.source);
    sources.insert(anchor.source);
    std::vector<AnchorClue> clues;
    if (away) clues.push_back(AnchorClue::absent);
    if (anchor.account == 0) clues.push_back(AnchorClue::system_account);
    if (anchor.autostart != 0) clues.push_back(AnchorClue::autostart);
    if (sources.size() > 1) clues.push_back(AnchorClue::several);
    if (clues.size() >= 2) findings.push_back({anchor, std::move(clues)});
  }
  return findings;
}

// The finding's clue node, whether its entry is told or counted, while the
// startup entries' share of nodes has room.
std::optional<std::uint32_t> lay_node(SubstrateState& state, Mesh& mesh, const Finding& finding) {
  const bool is_planted = planted(finding);
  const float weight = level_of(finding).weight;
  return lay_listed(mesh, state.persistence.listed, is_planted, [&] {
    return lay_wired_clue(state, mesh, "persistance " + finding.anchor.label, weight, kOrgan,
                          {.hypotheses = {{kPersistenceSlot, is_planted ? 0.85f : 0.45f}, {kExfiltrationSlot, 0.25f}},
                           .protect = is_planted,
                           .excitation = weight,
                           .organ_link = 0.7f});
  });
}

canal::InboxEvent entry(const Finding& finding, std::optional<std::uint32_t> node, std::uint64_t tick) {
  const bool is_planted = planted(finding);
  const float weight = level_of(finding).weight;
  const std::string& label = finding.anchor.label;
  const SourceRow& source = kSources[finding.anchor.source];
  std::vector<canal::TraceStep> steps;
  for (const AnchorClue clue : finding.clues)
    steps.push_back(observed_step(label, node, kOrgan, kClues[static_cast<std::size_t>(clue)].key, tick));
  steps.push_back(observed_step(label, node, kOrgan, source.conclusion, tick));
  return round_event(std::move(steps), "inscription au demarrage (" + std::string(source.technique) + ") : " + label,
                     label, kOrgan, is_planted ? "event.persistence_planted" : "event.persistence_new", tick, weight,
                     is_planted ? 2 : 1);
}

}  // namespace

void persistence_check(SubstrateState& state, Mesh& mesh, const organs::PresenceRecord& presence) {
  WatcherPlatform* system = state.round.watchers.get();
  if (system == nullptr) return;
  PersistenceMemory memory = std::exchange(state.persistence, PersistenceMemory{});
  const bool first = !memory.checked;

  // A channel without a mark yet only records its newest number: what it
  // holds was there before the guard looked.
  std::vector<PersistenceAnchor> anchors;
  for (std::size_t c = 0; c < PERSISTENCE_CHANNELS.size(); ++c) {
    std::optional<std::uint64_t>& mark = memory.event_marks[c];
    std::vector<PersistenceAnchor> kept =
        channel_anchors(system->event_log(), PERSISTENCE_CHANNELS[c], mark.value_or(0));
    if (kept.empty()) continue;
    const bool judged = mark.has_value();
    for (const PersistenceAnchor& anchor : kept) mark = std::max(mark.value_or(0), anchor.record);
    if (judged) std::ranges::move(kept, std::back_inserter(anchors));
  }
  for (std::string& value : newly_listed(memory.run_values, system->run_key_values()))
    anchors.push_back({.label = std::move(value), .record = 0, .autostart = 1, .account = 2, .source = 2});
  for (std::string& path : newly_listed(memory.task_paths, system->scheduled_tasks()))
    anchors.push_back({.label = std::move(path), .record = 0, .autostart = 0, .account = 2, .source = 1});

  std::vector<Finding> findings;
  if (!first) findings = judge(memory, anchors, presence.away(), mesh.tick);
  memory.checked = true;
  state.persistence = std::move(memory);
  start_listed_check(state.persistence.listed);

  // Among equals the event logs' anchors come first: a flood of Run values
  // or task files is what falls into the count, and goes without nodes.
  order_gravest_first(findings, level_of);
  std::vector<std::pair<Finding, std::optional<std::uint32_t>>> judged;
  judged.reserve(findings.size());
  for (Finding& finding : findings) {
    const std::optional<std::uint32_t> node = lay_node(state, mesh, finding);
    judged.emplace_back(std::move(finding), node);
  }
  const auto level = [](const auto& j) { return level_of(j.first); };
  tell_within_hour(
      state.round_events, state.persistence.journalled, std::span<const decltype(judged)::value_type>(judged),
      [&](const auto& j) { return entry(j.first, j.second, mesh.tick); }, level,
      [](const auto& j) { return accused(j.first); }, kMoreAnchors, mesh.tick);
}

}  // namespace quorv::substrate
