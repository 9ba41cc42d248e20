#include "substrate/mesh/mesh_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "substrate/mesh/link_table.hpp"

namespace quorv::substrate {
namespace {

constexpr float kHeldHypothesisUpkeep = 0.002f;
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

float role_cost(NodeRole role) { return kRoleCost[static_cast<std::uint8_t>(role)]; }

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

float forgetting_factor(NodeClass node_class) {
  switch (node_class) {
    case NodeClass::hypothesis: return 1.15f;
    case NodeClass::user_request: return 0.55f;
    case NodeClass::familiar: return 0.8f;
    case NodeClass::doubt: return 1.1f;
    default: return 1.0f;
  }
}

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

Forget forgetting_action(MeshRegime regime, NodeState state, const Candidate& candidate) {
  const bool inhibited = state == NodeState::inhibited;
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

// Whether a < b, as the borrow out of a - b: the same answer as the comparison, in operations the baseline x86-64
// vector instructions have for 64-bit lanes (they have no 64-bit comparison), so the loop below is vectorised.
std::uint8_t borrows(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint8_t>(((~a & b) | (~(a ^ b) & (a - b))) >> 63);
}

// The state step of the cycle. Inhibited nodes and free slots keep theirs; an active node is one above the
// threshold, a stale one was last excited more than kStaleAge ticks ago, an empty one stays empty and a node
// without a label becomes empty; the others are loaded. A branch-free pass over the swept arrays first, then the
// label check for the nodes it left loaded.
void settle_states(Mesh& mesh) {
  const std::size_t count = mesh.nodes.size();
  const float* activation = mesh.activation.data();
  const std::uint64_t* excited = mesh.excited.data();
  const NodeRole* role = mesh.role.data();
  NodeState* state = mesh.state.data();
  // Excited before this tick: more than kStaleAge ticks ago, since tick - excited > kStaleAge.
  const std::uint64_t stale_before = mesh.tick > kStaleAge ? mesh.tick - kStaleAge : 0;
  // Apart from the rest: the compiler vectorises neither pass when 64-bit and 8-bit lanes meet in one loop.
  std::vector<std::uint8_t> stale(count);
  for (std::size_t i = 0; i < count; ++i) stale[i] = borrows(excited[i], stale_before);
  for (std::size_t i = 0; i < count; ++i) {
    const NodeState now = state[i];
    NodeState settled = now == NodeState::empty ? NodeState::empty : NodeState::loaded;
    settled = stale[i] ? NodeState::stale : settled;
    settled = activation[i] >= kActiveThreshold ? NodeState::active : settled;
    const bool keeps = (now == NodeState::inhibited) | (role[i] == NodeRole::free);
    state[i] = keeps ? now : settled;
  }
  const auto next_loaded = [&](std::size_t from) {
    if (from >= count) return count;  // an empty table has no array to search
    const void* found = std::memchr(state + from, static_cast<int>(NodeState::loaded), count - from);
    return found == nullptr ? count : static_cast<std::size_t>(static_cast<const NodeState*>(found) - state);
  };
  for (std::size_t i = next_loaded(0); i < count; i = next_loaded(i + 1)) {
    if (role[i] != NodeRole::free && mesh.nodes[i].label.empty()) state[i] = NodeState::empty;
  }
}

void pay_upkeep(Mesh& mesh) {
  const float capacity = mesh.energy_capacity;
  std::uint64_t held = 0;
  float nodes = 0.0f;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const bool inhibited = mesh.state[i] == NodeState::inhibited;
    const float activation = mesh.activation[i];
    if (mesh.node_class[i] == NodeClass::hypothesis && !inhibited && activation >= kResonance) ++held;
    // One addition after the other, in index order: the sum is the same to the last bit on every run.
    nodes += inhibited ? kInhibitedUpkeepShare * role_cost(mesh.role[i])
                       : role_cost(mesh.role[i]) + kActivationUpkeep * activation;
  }
  const float hypotheses = kHeldHypothesisUpkeep * capacity * static_cast<float>(held);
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
  mesh.pressure.gain = 1.0f / (1.0f + saturation * saturation);
  mesh.pressure.emission_threshold = 0.22f + 0.2f * std::min(saturation, 1.5f);
}

void visit(Mesh& mesh, std::span<const std::uint32_t> visits) {
  for (const std::uint32_t index : visits) {
    if (index >= mesh.nodes.size()) continue;
    MeshNode& node = mesh.nodes[index];
    if (node.visited == mesh.tick) continue;
    const std::uint64_t elapsed = std::min(ticks_since(mesh.tick, node.visited), kFatigueRecoveryTicks);
    node.visited = mesh.tick;
    node.fatigue = std::max(node.fatigue - kFatigueRecovery * static_cast<float>(elapsed), 0.0f);
    float& activation = mesh.activation[index];
    if (mesh.state[index] != NodeState::inhibited) activation = std::max(activation - kActivationDecay, 0.0f);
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
    const float change =
        std::clamp(mesh.link_weight[link_index] * e.a * kind_factor(link.kind) * kEmissionScale * emission_factor,
                   -kEmissionClamp, kEmissionClamp);
    if (std::fabs(change) > kSmallestChange) {
      pending.push_back({link.to, change, e.index});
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
    const float activation = mesh.activation[index];
    const bool gate = mesh.role[index] == NodeRole::gate;
    if (activation < mesh.pressure.emission_threshold || mesh.state[index] == NodeState::inhibited ||
        (gate && activation < kGateThreshold)) {
      continue;
    }
    const std::size_t count = mesh.outgoing[index].size();
    emitters.push_back({index, gate ? 1.0f : activation, 0, count});
    links += count;
  }
  const std::vector<EmissionResume> resume = std::exchange(mesh.emission_resume, {});
  int budget = kEmissionBudget;
  if (links <= static_cast<std::size_t>(kEmissionBudget)) {
    for (Emitter& e : emitters) emit_links(mesh, e, e.left, emission_factor, budget, pending, carriers);
    return;
  }
  for (Emitter& e : emitters) {
    const auto found = std::ranges::find(resume, e.index, &EmissionResume::node);
    if (found != resume.end() && e.left > 0) e.next = found->link % mesh.outgoing[e.index].size();
  }
  const std::size_t share = fair_share(emitters, kEmissionBudget);
  for (Emitter& e : emitters) emit_links(mesh, e, share, emission_factor, budget, pending, carriers);
  for (Emitter& e : emitters) emit_links(mesh, e, e.left, emission_factor, budget, pending, carriers);
  for (const Emitter& e : emitters) {
    if (e.left > 0) mesh.emission_resume.push_back({e.index, static_cast<std::uint32_t>(e.next)});
  }
}

bool is_hypothesis(const Mesh& mesh, std::uint32_t index) { return mesh.node_class[index] == NodeClass::hypothesis; }

std::vector<Support> gather_support(const Mesh& mesh, const std::vector<PendingChange>& pending) {
  std::vector<Support> table;
  for (const PendingChange& p : pending) {
    if (p.change <= 0.0f || !is_hypothesis(mesh, p.target)) continue;
    Support* entry = find_support(table, p.target);
    if (entry == nullptr) entry = &table.emplace_back(Support{p.target});
    const bool source_hypothesis = is_hypothesis(mesh, p.source);
    // Another hypothesis supports only while it resonates itself.
    if (source_hypothesis && (mesh.state[p.source] == NodeState::inhibited || mesh.activation[p.source] < kResonance)) {
      continue;
    }
    const std::string_view owner = mesh.nodes[p.source].owner;
    if (std::find(entry->owners.begin(), entry->owners.end(), owner) == entry->owners.end()) {
      entry->owners.push_back(owner);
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
      if (entry != nullptr && (entry->owners.size() < 2 || !entry->direct)) {
        const float capped = std::min(kHypothesisShare * change, std::max(kHypothesisCap - entry->granted, 0.0f));
        entry->granted += capped;
        change = capped;
      }
    }
    if (mesh.state[p.target] == NodeState::inhibited) continue;
    float& activation = mesh.activation[p.target];
    activation = std::clamp(activation + change, 0.0f, 1.0f);
    mesh.nodes[p.target].touched = mesh.tick;
    if (change > 0.0f) mesh.excited[p.target] = mesh.tick;
    if (!queued[p.target]) {
      queued[p.target] = 1;
      mesh.hot_queue.push_back(p.target);
    }
  }
}

// Returns the number of nodes freed.
std::size_t forget(Mesh& mesh, std::span<const std::uint32_t> swept) {
  // Only the swept nodes that the regime would inhibit or free are candidates: a node's action depends on its
  // own score and state alone, and the swept nodes are distinct, so leaving out the others before the sort acts
  // on the same nodes in the same order. Most ticks then have none, and neither sort nor allocate.
  std::vector<Candidate> candidates;
  for (const std::uint32_t index : swept) {
    if (index >= mesh.nodes.size()) continue;
    const MeshNode& node = mesh.nodes[index];
    if (mesh.role[index] == NodeRole::free || node_is_protected(node)) continue;
    const float age = static_cast<float>(ticks_since(mesh.tick, mesh.excited[index]));
    const float score = forgetting_factor(mesh.node_class[index]) *
                        (0.17f * (1.0f - node.weight) + 0.28f * (1.0f - mesh.activation[index]) +
                         0.55f * std::min(age / kForgetAgeTicks, 3.0f));
    const std::uint64_t inhibited_for =
        mesh.state[index] == NodeState::inhibited ? ticks_since(mesh.tick, node.touched) : 0;
    const Candidate candidate{index, score, inhibited_for};
    if (forgetting_action(mesh.regime, mesh.state[index], candidate) != Forget::nothing)
      candidates.push_back(candidate);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  const std::size_t quota = std::max<std::size_t>(1, mesh.nodes.size() / 20);
  std::size_t actions = 0;
  std::vector<std::uint32_t> to_free;
  for (const Candidate& candidate : candidates) {
    if (actions == quota) break;
    const std::uint32_t index = candidate.index;
    NodeState& state = mesh.state[index];
    switch (forgetting_action(mesh.regime, state, candidate)) {
      case Forget::nothing: break;
      case Forget::inhibit:
        if (state != NodeState::empty && !mesh.nodes[index].label.empty()) {
          state = NodeState::inhibited;
          mesh.activation[index] = 0.0f;
          mesh.nodes[index].touched = mesh.tick;
          ++actions;
        }
        break;
      case Forget::free:
        // Every candidate is unprotected and not free, so the freeing below succeeds.
        to_free.push_back(index);
        ++actions;
        break;
    }
  }
  return free_nodes(mesh, to_free);
}

bool is_dead(const Mesh& mesh, std::size_t position) {
  const MeshLink& link = mesh.links[position];
  return mesh.link_weight[position] == 0.0f && ticks_since(mesh.tick, link.touched) >= kPruneAge &&
         !protected_end(mesh, link.from) && !protected_end(mesh, link.to);
}

std::uint64_t count_dead_links(const Mesh& mesh) {
  std::uint64_t dead = 0;
  for (std::size_t i = 0; i < mesh.links.size(); ++i) dead += is_dead(mesh, i) ? 1 : 0;
  return dead;
}

// Returns the number of links that will be dead at pruning time unless forgetting frees a node: a link that
// carries an emission had weight left, and a freed node takes its links with it. The decay itself is one pass
// over the weights alone; only when some weight is spent are the links looked at.
std::uint64_t decay_links(Mesh& mesh) {
  float* weight = mesh.link_weight.data();
  unsigned spent = 0;
  for (std::size_t i = 0; i < mesh.link_weight.size(); ++i) {
    weight[i] = std::max(weight[i] - kLinkDecay, 0.0f);
    spent |= weight[i] == 0.0f ? 1u : 0u;
  }
  return spent == 0 ? 0 : count_dead_links(mesh);
}

// Dead links go in batches, never one at a time.
void prune(Mesh& mesh, std::uint64_t count) {
  if (count == 0 || (count < 16 && 5 * count < mesh.links.size())) return;
  std::vector<std::uint8_t> dead(mesh.links.size(), 0);
  for (std::size_t i = 0; i < mesh.links.size(); ++i) dead[i] = is_dead(mesh, i);
  remove_links(mesh, dead);
  const float refund = kPruneRefund * static_cast<float>(count);
  mesh.energy_available = std::min(mesh.energy_available + refund, mesh.energy_capacity);
  mesh.energy_recovered += refund;
  mesh.links_pruned = count > UINT64_MAX - mesh.links_pruned ? UINT64_MAX : mesh.links_pruned + count;
}

void release_slots(Mesh& mesh) {
  for (int i = 0; i < kReleasesPerTick && mesh.free_slots.size() > mesh.reserve_floor; ++i) {
    const std::uint32_t index = mesh.free_slots.back();
    mesh.free_slots.pop_back();
    mesh.state[index] = NodeState::empty;
    mesh.nodes[index].flags = 0;
    mesh.released_slots.push_back(index);
    mesh.energy_available = std::min(mesh.energy_available + kReleaseRefund, mesh.energy_capacity);
    mesh.energy_recovered += kReleaseRefund;
  }
}

void compact_hot_queue(Mesh& mesh) {
  std::erase_if(mesh.hot_queue, [&mesh](std::uint32_t index) {
    if (index >= mesh.nodes.size()) return true;
    return mesh.state[index] == NodeState::inhibited || mesh.activation[index] < kActiveThreshold;
  });
}

}  // namespace

void mesh_cycle(Mesh& mesh) {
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

  // The hot nodes, then this tick's sweep, in one allocation.
  const std::size_t hot_count = mesh.hot_queue.size();
  const std::size_t slots = mesh.nodes.size();
  const std::size_t sweep = std::min(kSweepSize, slots);
  std::vector<std::uint32_t> visits;
  visits.reserve(hot_count + sweep);
  visits.assign(mesh.hot_queue.begin(), mesh.hot_queue.end());
  if (slots > 0) {
    for (std::size_t k = 0; k < sweep; ++k) {
      visits.push_back(static_cast<std::uint32_t>((mesh.sweep_cursor + k) % slots));
    }
    mesh.sweep_cursor = (mesh.sweep_cursor + sweep) % slots;
  }
  visit(mesh, visits);

  const std::uint64_t dead_links = decay_links(mesh);

  std::vector<PendingChange> pending;
  std::vector<std::uint32_t> carriers;
  const std::span<const std::uint32_t> hot(visits.data(), hot_count);
  const std::span<const std::uint32_t> swept(visits.data() + hot_count, visits.size() - hot_count);
  emit(mesh, hot, emission_factor, pending, carriers);
  for (const std::uint32_t index : carriers) {
    MeshLink& link = mesh.links[index];
    mesh.link_weight[index] = std::min(mesh.link_weight[index] + kUseWeight, 1.0f);
    link.trust = std::min(link.trust + kUseTrust, 1.0f);
    link.touched = mesh.tick;
  }
  std::vector<Support> support = gather_support(mesh, pending);
  apply_changes(mesh, pending, support);

  settle_states(mesh);
  const std::uint64_t dead = forget(mesh, swept) == 0 ? dead_links : count_dead_links(mesh);
  prune(mesh, dead);
  if (mesh.regime == MeshRegime::critical) release_slots(mesh);
  compact_hot_queue(mesh);
}

}  // namespace quorv::substrate
