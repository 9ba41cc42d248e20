/*
 * Bounds the mesh nodes that lists and sweeps may hold. For both kinds of share the caller makes
 * room, lays its nodes, then records them, and the per-check counters must be reset as each check
 * begins. Entries are appended, so a share runs from oldest to newest, and the choice of what to
 * give up relies on that order. An entry names its node by slot and creation stamp, since the mesh
 * may free the slot meanwhile.
 */
#include "perception/listed_nodes.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

// The slot still holds the node laid in it: the mesh forgets unprotected
// nodes, and a freed slot is taken again by other nodes.
bool holds(const Mesh& mesh, const ListedNode& listed) {
  // The bound is tested before the slot is read. A node laid at tick 7 whose slot was taken again
  // at tick 9 no longer matches.
  return listed.index < mesh.nodes.size() && mesh.role[listed.index] != NodeRole::free &&
         mesh.nodes[listed.index].created == listed.created;
}

// The caller must know that the slot still holds its own node, or another's would be freed.
// Protection comes off first, so that a protected node can be given up too.
void release(Mesh& mesh, std::uint32_t index) {
  mesh.nodes[index].flags &= static_cast<std::uint16_t>(~kFlagProtected);
  free_node(mesh, index);
}

// The position of the newest sweep of `pid` that the mesh still holds a node of.
std::optional<std::size_t> newest_sweep_of(const Mesh& mesh, const SweepShare& share, std::uint32_t pid) {
  // Counts down without going below zero, and an empty share ends at once. Several sweeps may bear
  // the same pid.
  for (std::size_t i = share.sweeps.size(); i-- > 0;) {
    const HeldSweep& sweep = share.sweeps[i];
    if (sweep.pid == pid && std::ranges::any_of(sweep.nodes, [&](const ListedNode& n) { return holds(mesh, n); }))
      return i;
  }
  return std::nullopt;
}

}  // namespace

bool make_listed_room(Mesh& mesh, ListedShare& share, bool accuses) {
  // Forgotten nodes leave before anything is counted: they take no room, and whatever is released
  // below is still the list's own.
  std::erase_if(share.nodes, [&](const ListedNode& listed) { return !holds(mesh, listed); });
  // Tested before a victim is chosen, so a finding refused for the check's limit costs no held
  // node.
  if (share.laid_in_check >= kListedLaysEachCheck) return false;
  if (share.nodes.size() < kListedNodesEach) return true;
  // With eight nodes of which only positions 3 and 5 accuse nothing, position 3 goes, whether or
  // not the new finding accuses.
  auto victim = std::ranges::find(share.nodes, false, &ListedNode::accuses);
  if (victim == share.nodes.end()) {
    if (!accuses) return false;
    victim = share.nodes.begin();
  }
  release(mesh, victim->index);
  share.nodes.erase(victim);
  return true;
}

void keep_listed(const Mesh& mesh, ListedShare& share, std::uint32_t index, bool accuses) {
  ++share.laid_in_check;
  share.nodes.push_back({index, mesh.nodes[index].created, accuses});
}

void forget_listed(Mesh& mesh, ListedShare& share, std::uint32_t index) {
  const auto found = std::ranges::find(share.nodes, index, &ListedNode::index);
  if (found == share.nodes.end()) return;
  // When another node has taken the slot, only the entry is dropped.
  if (holds(mesh, *found)) release(mesh, found->index);
  share.nodes.erase(found);
}

bool make_sweep_room(Mesh& mesh, SweepShare& share, std::uint64_t gravity) {
  for (HeldSweep& sweep : share.sweeps)
    std::erase_if(sweep.nodes, [&](const ListedNode& listed) { return !holds(mesh, listed); });
  // A sweep keeps its place while one of its nodes lives.
  std::erase_if(share.sweeps, [](const HeldSweep& sweep) { return sweep.nodes.empty(); });
  // After two sweeps of gravity 1, a third of gravity 1 is refused and one of gravity 2 passes;
  // keep_sweep then raises the mark to 2, so another of gravity 2 is refused.
  if (share.laid_in_check >= kSweepsLaidEachCheck && gravity <= share.gravest_in_check) return false;
  if (share.sweeps.size() < kSweepsHeld) return true;
  const auto victim = std::ranges::min_element(share.sweeps, {}, &HeldSweep::gravity);  // the oldest among equals
  // An equal gravity gives way: a new 1 against 2, 1, 2, 1 replaces the second, while against 2,
  // 2, 3, 2 it is refused.
  if (victim->gravity > gravity) return false;
  for (const ListedNode& listed : victim->nodes) release(mesh, listed.index);
  share.sweeps.erase(victim);
  return true;
}

void keep_sweep(const Mesh& mesh, SweepShare& share, std::uint32_t pid, std::uint64_t gravity,
                std::span<const std::uint32_t> nodes) {
  ++share.laid_in_check;
  share.gravest_in_check = std::max(share.gravest_in_check, gravity);
  HeldSweep& sweep = share.sweeps.emplace_back(HeldSweep{.pid = pid, .gravity = gravity});
  for (const std::uint32_t index : nodes) sweep.nodes.push_back({index, mesh.nodes[index].created});
}

bool holds_sweep(const Mesh& mesh, const SweepShare& share, std::uint32_t pid) {
  return newest_sweep_of(mesh, share, pid).has_value();
}

// Spends none of the check's limit, and does nothing when no sweep of the pid is held.
void add_to_sweep(const Mesh& mesh, SweepShare& share, std::uint32_t pid, std::uint32_t index) {
  if (const std::optional<std::size_t> held = newest_sweep_of(mesh, share, pid))
    share.sweeps[*held].nodes.push_back({index, mesh.nodes[index].created});
}

}  // namespace quorv::substrate
