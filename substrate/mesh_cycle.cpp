/*
 * Advances the mesh by one tick. Energy comes in, upkeep is paid, and the balance picks the
 * regime, which with the queue's pressure scales emission. Hot and swept nodes then cool, links
 * decay, and hot nodes send changes along their links within a fixed budget. Changes are collected
 * first and applied afterwards, so no node emits on activation received in the same tick.
 * Forgetting and pruning come after that, because they remove links and the collected link numbers
 * would no longer hold. In the critical regime spare slots are released last, before the hot queue
 * is cleaned.
 */
#include "substrate/mesh_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "substrate/link_table.hpp"

namespace quorv::substrate {
namespace {

constexpr float kHeldHypothesisUpkeep = 0.002f;
// Hypothesis upkeep draws only on energy above this share, 54 of a capacity of 120.
constexpr float kUpkeepReserve = 0.45f;
constexpr float kActivationUpkeep = 0.0009f;
constexpr float kInhibitedUpkeepShare = 0.15f;
constexpr std::size_t kSweepSize = 32;
constexpr std::uint64_t kFatigueRecoveryTicks = 1800;
constexpr float kFatigueRecovery = 0.0015f;
constexpr float kActivationDecay = 0.0045f;
constexpr float kLinkDecay = 0.0006f;
constexpr int kEmissionBudget = 256;
constexpr float kEmissionScale = 0.05f;
constexpr float kEmissionClamp = 0.035f;
constexpr float kSmallestChange = 0x1p-23f;
constexpr float kGateThreshold = 0.6f;
constexpr float kResonance = 0.6f;
constexpr float kUseWeight = 0.002f;
constexpr float kUseTrust = 0.0008f;
constexpr float kHypothesisShare = 0.1f;
constexpr float kHypothesisCap = 0.0035f;
constexpr std::uint64_t kStaleAge = 1800;
constexpr float kForgetAgeTicks = 1800.0f;
constexpr std::uint64_t kPruneAge = 1801;
constexpr float kPruneRefund = 0.003f;
constexpr float kReleaseRefund = 0.003f;
constexpr int kReleasesPerTick = 3;

// By NodeRole: free, memory, compute, link, gate, reflect.
constexpr float kRoleCost[] = {0.0002f, 0.00075f, 0.0016f, 0.00045f, 0.0006f, 0.0011f};

// The cast value indexes the table, so the costs must follow the order of NodeRole and cover each
// role.
float role_cost(NodeRole role) { return kRoleCost[static_cast<std::uint8_t>(role)]; }

// A negative factor makes the link lower its target's activation. There is no default, so a
// compiler can warn about a kind left out of the switch.
float kind_factor(LinkKind kind) {
  switch (kind) {
    case LinkKind::causality: return 1.0f;
    case LinkKind::contradiction: return -0.75f;
    case LinkKind::replacement: return 0.45f;
    case LinkKind::membership: return 0.35f;
    case LinkKind::corroboration: return 0.8f;
    case LinkKind::refutation: return -0.7f;
    case LinkKind::sequence: return 0.7f;
  }
  return 0.0f;
}

float regime_factor(MeshRegime regime) {
  switch (regime) {
    case MeshRegime::ample: return 1.0f;
    case MeshRegime::nominal: return 0.85f;
    case MeshRegime::frugal: return 0.55f;
    case MeshRegime::critical: return 0.25f;
  }
  return 0.0f;
}

// Above 1 a node is forgotten sooner. A raw score of 1.2 becomes 1.38 for a hypothesis, past the
// 1.35 limit, and 0.66 for a user request.
float forgetting_factor(NodeClass node_class) {
  switch (node_class) {
    case NodeClass::hypothesis: return 1.15f;
    case NodeClass::user_request: return 0.55f;
    case NodeClass::familiar: return 0.8f;
    case NodeClass::doubt: return 1.1f;
    default: return 1.0f;
  }
}

// Gives 0 when then lies ahead of now, where the unsigned difference would wrap to a huge age.
std::uint64_t ticks_since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

bool protected_end(const Mesh& mesh, std::uint32_t index) {
  return index < mesh.nodes.size() && node_is_protected(mesh.nodes[index]);
}

MeshRegime target_regime(float ratio, bool capacity_positive) {
  if (!capacity_positive || ratio < 0.18f) return MeshRegime::critical;
  if (ratio < 0.4f) return MeshRegime::frugal;
  if (ratio < 0.7f) return MeshRegime::nominal;
  return MeshRegime::ample;
}

// Worse regimes are adopted at once; better ones one step a tick, past a higher ratio than the one that left.
MeshRegime next_regime(MeshRegime current, float ratio, bool capacity_positive) {
  const MeshRegime target = target_regime(ratio, capacity_positive);
  // Relies on the enum running from ample to critical, so a larger value is worse. Coming back
  // needs a margin: critical is entered below 0.18 but left only from 0.22, so a ratio wavering
  // around 0.18 does not flip the regime each tick.
  if (target >= current) return target;
  switch (current) {
    case MeshRegime::critical: return ratio >= 0.22f ? MeshRegime::frugal : current;
    case MeshRegime::frugal: return ratio >= 0.44f ? MeshRegime::nominal : current;
    case MeshRegime::nominal: return ratio >= 0.74f ? MeshRegime::ample : current;
    case MeshRegime::ample: break;
  }
  return current;
}

struct PendingChange {
  std::uint32_t target;
  float change;
  std::uint32_t source;
};

// Per hypothesis receiving positive changes this tick: who supports it and what the cap already granted.
struct Support {
  std::uint32_t target;
  std::vector<std::string_view> owners;
  bool direct = false;
  float granted = 0.0f;
};

// The pointer goes stale when the table grows, so callers use it before adding another entry.
Support* find_support(std::vector<Support>& table, std::uint32_t target) {
  for (Support& entry : table) {
    if (entry.target == target) return &entry;
  }
  return nullptr;
}

struct Candidate {
  std::uint32_t index;
  float score;
  std::uint64_t inhibited_for;
};

enum class Forget { nothing, inhibit, free };

// Maps a score to an action. Outside critical, a node is first inhibited and freed only after it
// has stayed so long enough, 7200 ticks in ample and 1800 in frugal; nominal never frees. Critical
// skips the waiting and frees from 0.81 up.
Forget forgetting_action(MeshRegime regime, const MeshNode& node, const Candidate& candidate) {
  const bool inhibited = node.state == NodeState::inhibited;
  const float score = candidate.score;
  switch (regime) {
    case MeshRegime::ample:
      if (!inhibited) return score >= 1.35f ? Forget::inhibit : Forget::nothing;
      return score >= 1.35f && candidate.inhibited_for >= 7200 ? Forget::free : Forget::nothing;
    case MeshRegime::nominal:
      if (!inhibited) return score >= 1.35f ? Forget::inhibit : Forget::nothing;
      return Forget::nothing;
    case MeshRegime::frugal:
      if (!inhibited) return score >= 1.1475f ? Forget::inhibit : Forget::nothing;
      return score >= 1.35f && candidate.inhibited_for >= 1800 ? Forget::free : Forget::nothing;
    case MeshRegime::critical: return score >= 0.81f ? Forget::free : Forget::nothing;
  }
  return Forget::nothing;
}

// The order decides: enough activation wins over age, and age over an empty label. A node excited
// 1800 ticks ago is not yet stale, one excited 1801 ticks ago is.
NodeState next_state(const MeshNode& node, std::uint64_t tick) {
  if (node.activation >= kActiveThreshold) return NodeState::active;
  if (ticks_since(tick, node.excited) > kStaleAge) return NodeState::stale;
  if (node.state == NodeState::empty || node.label.empty()) return NodeState::empty;
  return NodeState::loaded;
}

// The state step of the cycle for one node. Inhibited nodes and free slots keep theirs.
void settle_state(MeshNode& node, std::uint64_t tick) {
  if (node.state == NodeState::inhibited || node.role == NodeRole::free) return;
  const NodeState state = next_state(node, tick);
  if (node.state != state) node.state = state;  // most nodes keep theirs; leave their memory clean
}

void pay_upkeep(Mesh& mesh) {
  const float capacity = mesh.energy_capacity;
  std::uint64_t held = 0;
  float nodes = 0.0f;
  for (const MeshNode& node : mesh.nodes) {
    const bool inhibited = node.state == NodeState::inhibited;
    if (node.node_class == NodeClass::hypothesis && !inhibited && node.activation >= kResonance) ++held;
    nodes += inhibited ? kInhibitedUpkeepShare * role_cost(node.role)
                       : role_cost(node.role) + kActivationUpkeep * node.activation;
  }
  const float hypotheses = kHeldHypothesisUpkeep * capacity * static_cast<float>(held);
  // Caps the hypotheses' part. With capacity 120, energy 60 and 30 held, they ask for 7.2 but the
  // margin over 54 is 6, so 6 is charged. The other node costs are outside this cap.
  const float margin = std::max(mesh.energy_available - kUpkeepReserve * capacity, 0.0f);
  const float demand = std::min(hypotheses, margin) + nodes;
  const float spend = std::min(std::max(demand, 0.0f), mesh.energy_available);
  mesh.energy_available -= spend;
  mesh.energy_used = spend;

  const float regeneration = mesh.regen_rate * capacity;
  const float saturation =
      std::min(static_cast<float>(mesh.hot_queue.size()) / static_cast<float>(kHotQueueSize), 2.0f);
  mesh.pressure.load = regeneration > 0.0f ? demand / regeneration : 0.0f;
  mesh.pressure.saturation = saturation;
  // A fuller queue damps emission twice: at saturation 1 the gain is 0.5 and the threshold 0.42;
  // at 2 the gain is 0.2 and the threshold has stopped at 0.52.
  mesh.pressure.gain = 1.0f / (1.0f + saturation * saturation);
  mesh.pressure.emission_threshold = 0.22f + 0.2f * std::min(saturation, 1.5f);
}

void visit(Mesh& mesh, std::span<const std::uint32_t> visits) {
  for (const std::uint32_t index : visits) {
    if (index >= mesh.nodes.size()) continue;
    MeshNode& node = mesh.nodes[index];
    // A node both hot and swept appears twice in the list and must cool just once.
    if (node.visited == mesh.tick) continue;
    // Fatigue recovers for the whole time since the last visit, while activation drops one fixed
    // step per visit. After 100 unvisited ticks a fatigue of 0.3 falls to 0.15. The cap of 1800
    // ticks still allows 2.7 of recovery.
    const std::uint64_t elapsed = std::min(ticks_since(mesh.tick, node.visited), kFatigueRecoveryTicks);
    node.visited = mesh.tick;
    node.fatigue = std::max(node.fatigue - kFatigueRecovery * static_cast<float>(elapsed), 0.0f);
    if (node.state != NodeState::inhibited) node.activation = std::max(node.activation - kActivationDecay, 0.0f);
  }
}

// A hot node that passes the emission test, and where its walk over its links stands this tick.
struct Emitter {
  std::uint32_t index;
  float a;
  std::size_t next = 0;  // position in its outgoing list
  std::size_t left = 0;  // links not yet examined this tick
};

// Examines up to `limit` more links of one emitter, from where it stands, going round its list.
void emit_links(const Mesh& mesh, Emitter& e, std::size_t limit, float emission_factor, int& budget,
                std::vector<PendingChange>& pending, std::vector<std::uint32_t>& carriers) {
  const std::vector<std::uint32_t>& out = mesh.outgoing[e.index];
  for (std::size_t n = 0; n < limit && e.left > 0 && budget > 0; ++n) {
    --budget;
    --e.left;
    const std::uint32_t link_index = out[e.next];
    e.next = (e.next + 1) % out.size();
    const MeshLink& link = mesh.links[link_index];
    // Weight 0.8 and strength 0.5 over causality at factor 1 send 0.02; a full 1 by 1 would send
    // 0.05 and is clamped to 0.035.
    const float change = std::clamp(link.weight * e.a * kind_factor(link.kind) * kEmissionScale * emission_factor,
                                    -kEmissionClamp, kEmissionClamp);
    if (std::fabs(change) > kSmallestChange) {
      pending.push_back({link.to, change, e.index});
      // The mesh is const here; the links that carried something are listed so that mesh_cycle can
      // strengthen them after the emitters are done.
      carriers.push_back(link_index);
    }
  }
}

// The most links each emitter may examine so that the budget is shared as evenly as it can be: an emitter with
// fewer links than an even share examines them all and leaves the rest of its share to the others.
std::size_t fair_share(const std::vector<Emitter>& emitters, std::size_t budget) {
  std::vector<std::size_t> counts;
  for (const Emitter& e : emitters) {
    if (e.left > 0) counts.push_back(e.left);
  }
  // Sorting lets the small counts be served first. With budget 256 and counts 10, 100 and 300, the
  // even shares are 85, 123 and 146; the first two fit, the third does not, and 146 is returned:
  // 10 + 100 + 146 is 256.
  std::ranges::sort(counts);
  std::size_t remaining = budget;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::size_t even = remaining / (counts.size() - i);
    if (counts[i] > even) return even;
    remaining -= counts[i];
  }
  return budget;
}

// When the hot nodes' links fit the budget, each node emits over all its links in queue order. When they do
// not, one node with hundreds of links (an organ linked to every clue) must not silence the nodes queued behind
// it: each emitter first gets its fair share of the budget, what is left goes in queue order, and an emitter cut
// short starts the next tick at its first link not examined.
void emit(Mesh& mesh, std::span<const std::uint32_t> hot, float emission_factor, std::vector<PendingChange>& pending,
          std::vector<std::uint32_t>& carriers) {
  std::vector<Emitter> emitters;
  std::size_t links = 0;
  for (const std::uint32_t index : hot) {
    if (index >= mesh.nodes.size()) continue;
    const MeshNode& node = mesh.nodes[index];
    const bool gate = node.role == NodeRole::gate;
    if (node.activation < mesh.pressure.emission_threshold || node.state == NodeState::inhibited ||
        (gate && node.activation < kGateThreshold)) {
      continue;
    }
    const std::size_t count = mesh.outgoing[index].size();
    emitters.push_back({index, gate ? 1.0f : node.activation, 0, count});
    links += count;
  }
  // Taking the old positions out empties the list in both cases, so a tick whose links fit the
  // budget leaves none behind.
  const std::vector<EmissionResume> resume = std::exchange(mesh.emission_resume, {});
  int budget = kEmissionBudget;
  if (links <= static_cast<std::size_t>(kEmissionBudget)) {
    for (Emitter& e : emitters) emit_links(mesh, e, e.left, emission_factor, budget, pending, carriers);
    return;
  }
  for (Emitter& e : emitters) {
    // The list may have shrunk since the position was saved, hence the modulo; left above 0 rules
    // out an empty list.
    const auto found = std::ranges::find(resume, e.index, &EmissionResume::node);
    if (found != resume.end() && e.left > 0) e.next = found->link % mesh.outgoing[e.index].size();
  }
  const std::size_t share = fair_share(emitters, kEmissionBudget);
  for (Emitter& e : emitters) emit_links(mesh, e, share, emission_factor, budget, pending, carriers);
  // A second round spends the division's remainder: three emitters of 100 links get 85 each, and
  // the 256th examination goes to the first in the queue.
  for (Emitter& e : emitters) emit_links(mesh, e, e.left, emission_factor, budget, pending, carriers);
  for (const Emitter& e : emitters) {
    if (e.left > 0) mesh.emission_resume.push_back({e.index, static_cast<std::uint32_t>(e.next)});
  }
}

bool is_hypothesis(const Mesh& mesh, std::uint32_t index) {
  return mesh.nodes[index].node_class == NodeClass::hypothesis;
}

std::vector<Support> gather_support(const Mesh& mesh, const std::vector<PendingChange>& pending) {
  std::vector<Support> table;
  for (const PendingChange& p : pending) {
    if (p.change <= 0.0f || !is_hypothesis(mesh, p.target)) continue;
    Support* entry = find_support(table, p.target);
    // The entry is made before the source is judged. A hypothesis fed only by non-resonating
    // hypotheses thus has an entry without owners and is capped; with no entry its changes would
    // pass in full.
    if (entry == nullptr) entry = &table.emplace_back(Support{p.target});
    const MeshNode& source = mesh.nodes[p.source];
    const bool source_hypothesis = source.node_class == NodeClass::hypothesis;
    // Another hypothesis supports only while it resonates itself.
    if (source_hypothesis && (source.state == NodeState::inhibited || source.activation < kResonance)) continue;
    if (std::find(entry->owners.begin(), entry->owners.end(), source.owner) == entry->owners.end()) {
      entry->owners.push_back(source.owner);
    }
    if (!source_hypothesis) entry->direct = true;
  }
  return table;
}

// A hypothesis fed by a single organ, or only by its sibling hypotheses, rises by a tenth of what it is sent,
// and by at most kHypothesisCap a tick.
void apply_changes(Mesh& mesh, const std::vector<PendingChange>& pending, std::vector<Support>& support) {
  if (pending.empty()) return;
  // Marks of the hot queue's entries: the same answer as hot_queue_contains without a search per change.
  std::vector<std::uint8_t> queued(mesh.nodes.size(), 0);
  for (const std::uint32_t index : mesh.hot_queue) {
    if (index < queued.size()) queued[index] = 1;
  }
  for (const PendingChange& p : pending) {
    float change = p.change;
    if (change > 0.0f) {
      Support* entry = find_support(support, p.target);
      // The full change needs two distinct owners and at least one source that is not a
      // hypothesis.
      if (entry != nullptr && (entry->owners.size() < 2 || !entry->direct)) {
        // Changes of 0.02 each grant 0.002, then 0.0015, then 0, as the cap of 0.0035 for the tick
        // is used up.
        const float capped = std::min(kHypothesisShare * change, std::max(kHypothesisCap - entry->granted, 0.0f));
        entry->granted += capped;
        change = capped;
      }
    }
    MeshNode& target = mesh.nodes[p.target];
    if (target.state == NodeState::inhibited) continue;
    target.activation = std::clamp(target.activation + change, 0.0f, 1.0f);
    target.touched = mesh.tick;
    // A damping change touches the node but does not count as excitation, so it does not put off
    // its ageing.
    if (change > 0.0f) target.excited = mesh.tick;
    if (!queued[p.target]) {
      queued[p.target] = 1;
      mesh.hot_queue.push_back(p.target);
    }
  }
}

// Returns the number of nodes freed.
std::size_t forget(Mesh& mesh, std::span<const std::uint32_t> swept) {
  std::vector<Candidate> candidates;
  candidates.reserve(swept.size());
  for (const std::uint32_t index : swept) {
    if (index >= mesh.nodes.size()) continue;
    const MeshNode& node = mesh.nodes[index];
    if (node.role == NodeRole::free || node_is_protected(node)) continue;
    const float age = static_cast<float>(ticks_since(mesh.tick, node.excited));
    // Weight 0.9, no activation and an age of 3600 ticks give 0.017 + 0.28 + 1.1, about 1.40,
    // enough to be inhibited in ample when the class factor is 1. Age stops adding at 5400 ticks.
    const float score =
        forgetting_factor(node.node_class) * (0.17f * (1.0f - node.weight) + 0.28f * (1.0f - node.activation) +
                                              0.55f * std::min(age / kForgetAgeTicks, 3.0f));
    const std::uint64_t inhibited_for = node.state == NodeState::inhibited ? ticks_since(mesh.tick, node.touched) : 0;
    candidates.push_back({index, score, inhibited_for});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  const std::size_t quota = std::max<std::size_t>(1, mesh.nodes.size() / 20);
  std::size_t actions = 0;
  std::vector<std::uint32_t> to_free;
  for (const Candidate& candidate : candidates) {
    if (actions == quota) break;
    MeshNode& node = mesh.nodes[candidate.index];
    switch (forgetting_action(mesh.regime, node, candidate)) {
      case Forget::nothing: break;
      case Forget::inhibit:
        if (node.state != NodeState::empty && !node.label.empty()) {
          node.state = NodeState::inhibited;
          node.activation = 0.0f;
          node.touched = mesh.tick;
          ++actions;
        }
        break;
      case Forget::free:
        // Every candidate is unprotected and not free, so the freeing below succeeds.
        to_free.push_back(candidate.index);
        ++actions;
        break;
    }
  }
  return free_nodes(mesh, to_free);
}

// The comparison with exactly 0 works because decay clamps there. A protected node at either end
// keeps the link.
bool is_dead(const Mesh& mesh, const MeshLink& link) {
  return link.weight == 0.0f && ticks_since(mesh.tick, link.touched) >= kPruneAge && !protected_end(mesh, link.from) &&
         !protected_end(mesh, link.to);
}

// Returns the number of links that will be dead at pruning time unless forgetting frees a node: a link that
// carries an emission had weight left, and a freed node takes its links with it.
std::uint64_t decay_links(Mesh& mesh) {
  std::uint64_t dead = 0;
  for (MeshLink& link : mesh.links) {
    // A link of 0.5 that goes unused reaches 0 after about 834 ticks; one that carries an emission
    // nets 0.0014 that tick.
    link.weight = std::max(link.weight - kLinkDecay, 0.0f);
    if (link.weight == 0.0f && is_dead(mesh, link)) ++dead;
  }
  return dead;
}

std::uint64_t count_dead_links(const Mesh& mesh) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(mesh.links, [&mesh](const MeshLink& link) { return is_dead(mesh, link); }));
}

// Dead links go in batches, never one at a time.
void prune(Mesh& mesh, std::uint64_t count) {
  // Runs from 16 dead links or a fifth of the table: 3 of 15 are pruned, 3 of 16 wait.
  if (count == 0 || (count < 16 && 5 * count < mesh.links.size())) return;
  std::vector<std::uint8_t> dead(mesh.links.size(), 0);
  for (std::size_t i = 0; i < mesh.links.size(); ++i) dead[i] = is_dead(mesh, mesh.links[i]);
  remove_links(mesh, dead);
  const float refund = kPruneRefund * static_cast<float>(count);
  mesh.energy_available = std::min(mesh.energy_available + refund, mesh.energy_capacity);
  mesh.energy_recovered += refund;
  mesh.links_pruned = count > UINT64_MAX - mesh.links_pruned ? UINT64_MAX : mesh.links_pruned + count;
}

void release_slots(Mesh& mesh) {
  // Only the surplus over the reserve leaves, at most three slots a tick. The slot stays in the
  // node table, so the other indexes hold.
  for (int i = 0; i < kReleasesPerTick && mesh.free_slots.size() > mesh.reserve_floor; ++i) {
    const std::uint32_t index = mesh.free_slots.back();
    mesh.free_slots.pop_back();
    MeshNode& node = mesh.nodes[index];
    node.state = NodeState::empty;
    node.flags = 0;
    mesh.released_slots.push_back(index);
    mesh.energy_available = std::min(mesh.energy_available + kReleaseRefund, mesh.energy_capacity);
    mesh.energy_recovered += kReleaseRefund;
  }
}

void compact_hot_queue(Mesh& mesh) {
  std::erase_if(mesh.hot_queue, [&mesh](std::uint32_t index) {
    if (index >= mesh.nodes.size()) return true;
    const MeshNode& node = mesh.nodes[index];
    return node.state == NodeState::inhibited || node.activation < kActiveThreshold;
  });
}

}  // namespace

void mesh_cycle(Mesh& mesh) {
  // The tick stops at its maximum; wrapping to 0 would make the stored ticks lie in the future.
  if (mesh.tick != UINT64_MAX) ++mesh.tick;
  mesh.energy_used = 0.0f;
  mesh.energy_recovered = 0.0f;
  mesh.energy_available =
      std::min(mesh.energy_available + mesh.regen_rate * mesh.energy_capacity, mesh.energy_capacity);

  pay_upkeep(mesh);

  const bool capacity_positive = mesh.energy_capacity > 0.0f;
  const float ratio = capacity_positive ? mesh.energy_available / mesh.energy_capacity : 0.0f;
  mesh.regime = next_regime(mesh.regime, ratio, capacity_positive);
  const float emission_factor = regime_factor(mesh.regime) * mesh.pressure.gain;

  while (mesh.hot_queue.size() > kHotQueueSize) mesh.hot_queue.pop_front();

  // Hot entries come first and swept slots after hot_count; the spans below split the list there.
  // They are taken after the last push_back, which could move the storage.
  std::vector<std::uint32_t> visits(mesh.hot_queue.begin(), mesh.hot_queue.end());
  const std::size_t hot_count = visits.size();
  const std::size_t slots = mesh.nodes.size();
  if (slots > 0) {
    const std::size_t sweep = std::min(kSweepSize, slots);
    for (std::size_t k = 0; k < sweep; ++k) {
      // Goes round the table 32 slots a tick, so 3200 slots take 100 ticks; the minimum above
      // keeps a small table from listing a slot twice.
      visits.push_back(static_cast<std::uint32_t>((mesh.sweep_cursor + k) % slots));
    }
    mesh.sweep_cursor = (mesh.sweep_cursor + sweep) % slots;
  }
  visit(mesh, visits);

  // Decay runs before emission: the links send with the weakened value, and what the carriers gain
  // below is kept till the next tick.
  const std::uint64_t dead_links = decay_links(mesh);

  std::vector<PendingChange> pending;
  std::vector<std::uint32_t> carriers;
  const std::span<const std::uint32_t> hot(visits.data(), hot_count);
  const std::span<const std::uint32_t> swept(visits.data() + hot_count, visits.size() - hot_count);
  emit(mesh, hot, emission_factor, pending, carriers);
  for (const std::uint32_t index : carriers) {
    MeshLink& link = mesh.links[index];
    link.weight = std::min(link.weight + kUseWeight, 1.0f);
    link.trust = std::min(link.trust + kUseTrust, 1.0f);
    link.touched = mesh.tick;
  }
  // Support is judged on the activations before the changes are applied, so the order of the
  // changes cannot make a hypothesis resonate midway.
  std::vector<Support> support = gather_support(mesh, pending);
  apply_changes(mesh, pending, support);

  for (MeshNode& node : mesh.nodes) settle_state(node, mesh.tick);
  // The count from decay_links holds as long as no node was freed; a freed node takes links along,
  // so the rest are counted again.
  const std::uint64_t dead = forget(mesh, swept) == 0 ? dead_links : count_dead_links(mesh);
  prune(mesh, dead);
  if (mesh.regime == MeshRegime::critical) release_slots(mesh);
  // Comes last, so that nodes inhibited by forget leave the queue in the same tick.
  compact_hot_queue(mesh);
}

}  // namespace quorv::substrate
