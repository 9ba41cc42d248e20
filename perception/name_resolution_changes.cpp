#include "perception/name_resolution_changes.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "perception/former_records.hpp"
#include "perception/perception_platform.hpp"

namespace quorv::substrate {
namespace {

constexpr std::string_view kOrgan = "resolution";
constexpr std::size_t kResolutionSlot = 2;  // "hyp.resolution" in HYPOTHESES
// A scanner or an editor holds the file for a moment; a file unreadable this
// many checks in a row (about six minutes) is kept from the guard.
constexpr std::uint32_t kHostsFailuresToSay = 3;

struct Change {
  std::string label;
  float weight = 0.0f;
  std::string detail;
  std::string_view key;
};

Change hosts_change(const organs::HostsPicture& hosts) {
  const std::string lines = std::to_string(hosts.lines);
  return {"hosts modifie (" + lines + " ligne(s))", 0.9f, lines, "event.hosts_changed"};
}

Change hosts_unreadable(std::uint32_t failures) {
  const std::string count = std::to_string(failures);
  return {"hosts illisible (" + count + " lectures de suite)", 0.6f, count, "event.hosts_unreadable"};
}

Change dns_addition(const std::string& server) {
  return {"serveur DNS nouveau " + server, 0.7f, server, "event.dns_added"};
}

// The hosts file is compared with its last readable picture: a file held for
// a moment by an editor or a scanner is judged once it can be read again.
std::vector<Change> changes_since(const organs::Resolution& previous, const organs::Resolution& now) {
  std::vector<Change> changes;
  if (now.hosts && previous.hosts && now.hosts->digest != previous.hosts->digest)
    changes.push_back(hosts_change(*now.hosts));
  for (const std::string& server : now.dns_servers)
    if (std::ranges::find(previous.dns_servers, server) == previous.dns_servers.end())
      changes.push_back(dns_addition(server));
  return changes;
}

// Newcomers among the processes that touched the hosts file; each draws its
// program unit into the hypothesis and is tagged.
std::size_t weigh_newcomer_openers(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts) {
  StateTables& t = state.tables;
  const std::optional<std::uint32_t> hypothesis = state.hypotheses[kResolutionSlot];
  std::size_t newcomers = 0;
  for (const auto& [key, tick] : t.hosts_ouvreurs) {
    // A touch by the process before the pid's listed one counts by its name
    // and tags no process.
    const FormerProcess* former = former_of(facts, key);
    const auto listed = facts.names.find(key);
    const std::string* name = former != nullptr             ? &former->name
                              : listed != facts.names.end() ? &listed->second
                                                            : nullptr;
    if (name == nullptr || !t.nouveaux_venus.contains(*name)) continue;
    if (const auto unit = t.unites_programmes.find(*name); unit != t.unites_programmes.end()) {
      excite_node(mesh, unit->second, 0.6f);
      if (hypothesis) link_nodes(mesh, unit->second, *hypothesis, LinkKind::corroboration, 0.8f);
    }
    if (former == nullptr) organs::tag_process_organe(t.soupcons, key, *name, kOrgan);
    ++newcomers;
  }
  return newcomers;
}

void report(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts, Change change) {
  const ClueTargets targets{state.organ_nodes[0], state.hypotheses};
  const std::optional<std::uint32_t> node = lay_clue(mesh, targets,
                                                     CluePattern{.label = change.label,
                                                                 .weight = change.weight,
                                                                 .owner = kOrgan,
                                                                 .excitation = 0.8f,
                                                                 .protect = true,
                                                                 .organ_link = 0.5f,
                                                                 .hypothesis_links = {{kResolutionSlot, 0.9f}}});
  const bool newcomer = weigh_newcomer_openers(state, mesh, facts) > 0;
  const std::uint64_t tick = mesh.tick;
  std::vector<canal::TraceStep> steps{observed_step(change.detail, node, kOrgan, change.key, tick)};
  state.round_events.push_back(round_event(std::move(steps), std::move(change.label), std::move(change.detail), kOrgan,
                                           change.key, tick, newcomer ? 0.8f : 0.4f, newcomer ? 2 : 1));
}

}  // namespace

void name_resolution_changes(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts) {
  PerceptionPlatform* system = state.round.perception_platform.get();
  if (system == nullptr) return;
  organs::Resolution now = system->name_resolution();
  std::uint32_t& failures = state.hosts_failed_reads;
  failures = now.hosts ? 0 : failures == UINT32_MAX ? failures : failures + 1;
  // Said once while it lasts: every later change would otherwise go unseen.
  if (failures == kHostsFailuresToSay) report(state, mesh, facts, hosts_unreadable(failures));
  std::optional<organs::Resolution> previous = std::exchange(state.resolution, now);
  if (!now.hosts && previous) state.resolution->hosts = previous->hosts;
  if (!previous) return;  // the first picture is the baseline
  for (Change& change : changes_since(*previous, now)) report(state, mesh, facts, std::move(change));
}

}  // namespace quorv::substrate
