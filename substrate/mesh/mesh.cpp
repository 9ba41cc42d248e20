/*
 * Creates, links, excites and frees the mesh's nodes, charging new nodes and links to one energy
 * budget. A creation pays first, claims a slot, fills the node and its entries in the parallel
 * arrays, then puts the index on the hot queue, from which mesh_cycle spreads activation. Freeing
 * blanks the slot, returns it to the free list with a partial refund, then removes the links that
 * touched it in one pass. A slot keeps its index through reuse, but link positions can change on a
 * removal, so a position must not be held across a free.
 */
#include "substrate/mesh/mesh.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "substrate/mesh/link_table.hpp"

namespace quorv::substrate {
namespace {

// Being non-empty, it keeps the lock node's label non-empty even for an empty record;
// settle_states would mark a node without a label empty.
constexpr std::string_view kVerrouPrefix = "verrou des exceptions ";

// NaN counts as 0, so a bad argument cannot carry NaN into the mesh.
float clamp_unit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// The role decides, not kFlagFree: slots fresh from append_node_slot or taken off the list by
// release_slots have that bit clear and are still free.
bool is_free(const Mesh& mesh, std::uint32_t index) { return mesh.role[index] == NodeRole::free; }

// Empties one slot and gives it back to the free list; its links are the caller's to drop.
bool vacate(Mesh& mesh, std::uint32_t index) {
  if (index >= mesh.nodes.size()) return false;
  MeshNode& node = mesh.nodes[index];
  if (node_is_protected(node) || is_free(mesh, index)) return false;
  mesh.node_class[index] = NodeClass::none;
  node.label.clear();
  node.owner = "substrat";
  // Zero activation also makes compact_hot_queue drop the index if it is still queued.
  node.weight = node.fatigue = mesh.activation[index] = 0.0f;
  node.touched = mesh.excited[index] = mesh.tick;
  mesh.role[index] = NodeRole::free;
  mesh.state[index] = NodeState::empty;
  // Clears the low six bits, which hold the named flags, then marks the slot free; higher bits
  // survive. For example 0x48 becomes 0x44.
  node.flags = static_cast<std::uint16_t>((node.flags & ~0x3F) | kFlagFree);
  mesh.free_slots.push_back(index);
  // The refund is below kNodeCost, so creating and freeing a node costs 0.012 - 0.009 = 0.003. The
  // capacity caps the stored energy, while energy_recovered counts the whole gain.
  mesh.energy_available = std::min(mesh.energy_available + kRecycleGain, mesh.energy_capacity);
  mesh.energy_recovered += kRecycleGain;
  if (mesh.nodes_recycled != UINT64_MAX) ++mesh.nodes_recycled;
  return true;
}

// One pass over the link table for any number of freed slots.
void drop_links_touching(Mesh& mesh, std::span<const std::uint32_t> slots) {
  if (slots.empty()) return;
  // One mark per node slot makes the test of each link constant-time however many slots were
  // freed. The writes below are unchecked: slots must hold only indexes that vacate accepted.
  std::vector<std::uint8_t> gone(mesh.nodes.size(), 0);
  for (const std::uint32_t index : slots) gone[index] = 1;
  std::vector<std::uint8_t> doomed(mesh.links.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    const MeshLink& link = mesh.links[i];
    if ((link.from < gone.size() && gone[link.from]) || (link.to < gone.size() && gone[link.to])) {
      doomed[i] = any = true;
    }
  }
  // Skipped when no link was hit, since a removal rewrites every outgoing list.
  if (any) remove_links(mesh, doomed);
}

// Steps 1 to 3 of a creation: pay, then find a slot or give the payment back.
std::optional<std::uint32_t> take_slot(Mesh& mesh) {
  if (mesh.energy_available < kNodeCost) return std::nullopt;
  mesh.energy_available -= kNodeCost;
  mesh.energy_used += kNodeCost;
  // The strict test leaves the bottom reserve_floor entries untouched. A new mesh has exactly 30
  // free slots and a floor of 30, so its first creation goes on to the branch below and appends
  // slot 30.
  if (mesh.free_slots.size() > mesh.reserve_floor) {
    const std::uint32_t index = mesh.free_slots.back();
    mesh.free_slots.pop_back();
    return index;
  }
  // The ratio is taken after payment: with a capacity of 120, at least 48 must remain to use a
  // released slot or grow the table.
  if (mesh.energy_capacity > 0.0f && std::max(0.0f, mesh.energy_available / mesh.energy_capacity) >= kNewSlotRatio) {
    if (!mesh.released_slots.empty()) {
      const std::uint32_t index = mesh.released_slots.back();
      mesh.released_slots.pop_back();
      return index;
    }
    return append_node_slot(mesh);
  }
  // energy_used keeps the cost; the returned payment is booked as recovered instead.
  mesh.energy_available = std::min(mesh.energy_available + kNodeCost, mesh.energy_capacity);
  mesh.energy_recovered += kNodeCost;
  return std::nullopt;
}

template <typename Label>
NodeCreation create(Mesh& mesh, NodeRole role, NodeClass node_class, Label&& label, float weight,
                    std::string_view owner) {
  const std::optional<std::uint32_t> slot = take_slot(mesh);
  if (!slot) return {};
  // Taken only after take_slot, which may grow the nodes vector and invalidate earlier references.
  // Fatigue is not set here because vacate and append_node_slot leave it at 0.
  MeshNode& node = mesh.nodes[*slot];
  mesh.role[*slot] = role;
  mesh.state[*slot] = NodeState::loaded;
  mesh.node_class[*slot] = node_class;
  // Copies from a view but moves from a string, so a long text is not duplicated.
  node.label = std::forward<Label>(label);
  node.weight = weight;
  // Above kActiveThreshold (0.15), so settle_states can turn the new node active.
  mesh.activation[*slot] = 0.35f;
  node.owner = owner;
  node.created = node.touched = mesh.excited[*slot] = mesh.tick;
  node.flags &= static_cast<std::uint16_t>(~kFlagFree);
  if (mesh.nodes_created != UINT64_MAX) ++mesh.nodes_created;
  mesh.hot_queue.push_back(*slot);
  return {true, *slot};
}

}  // namespace

Mesh create_mesh() {
  Mesh mesh;
  mesh.nodes.reserve(120);
  mesh.outgoing.reserve(120);
  for (std::size_t i = 0; i < kReserveSlots; ++i) {
    const std::uint32_t index = append_node_slot(mesh);
    mesh.nodes[index].flags = kFlagFree;
    mesh.free_slots.push_back(index);
  }
  return mesh;
}

// Grows every per-node array by one entry together, keeping a single index valid in all of them.
// References into those arrays may dangle afterwards. The slot counts as free until the caller
// gives it a role or lists it.
std::uint32_t append_node_slot(Mesh& mesh) {
  const auto index = static_cast<std::uint32_t>(mesh.nodes.size());
  MeshNode& node = mesh.nodes.emplace_back();
  node.created = node.touched = node.visited = mesh.tick;
  node.index = index;
  mesh.activation.push_back(0.0f);
  mesh.state.push_back(NodeState::empty);
  mesh.role.push_back(NodeRole::free);
  mesh.node_class.push_back(NodeClass::none);
  mesh.excited.push_back(mesh.tick);
  mesh.outgoing.emplace_back();
  return index;
}

NodeCreation create_node(Mesh& mesh, std::string_view label, std::string_view owner) {
  return create(mesh, NodeRole::memory, NodeClass::observation, label, 0.9f, owner);
}

NodeCreation create_typed_node(Mesh& mesh, NodeRole role, NodeClass node_class, std::string_view label, float weight,
                               std::string_view owner) {
  return create(mesh, role, node_class, label, clamp_unit(weight), owner);
}

NodeCreation create_node_from_text(Mesh& mesh, NodeClass node_class, std::string label, float weight,
                                   std::string_view owner) {
  return create(mesh, NodeRole::memory, node_class, std::move(label), clamp_unit(weight), owner);
}

bool link_nodes(Mesh& mesh, std::uint32_t from, std::uint32_t to, LinkKind kind, float weight) {
  if (from == to || from >= mesh.nodes.size() || to >= mesh.nodes.size()) return false;
  if (is_free(mesh, from) || is_free(mesh, to)) return false;
  for (const std::uint32_t existing : mesh.outgoing[from]) {
    MeshLink& link = mesh.links[existing];
    if (link.to == to && link.kind == kind) {
      mesh.link_weight[existing] = clamp_unit(mesh.link_weight[existing] + 0.25f * weight);
      link.trust = clamp_unit(link.trust + 0.1f * weight);
      link.touched = mesh.tick;
      return true;
    }
  }
  if (mesh.energy_available < kLinkCost) return false;
  mesh.energy_available -= kLinkCost;
  mesh.energy_used += kLinkCost;
  // Read before the push, links.size() is the new link's position. link_weight must grow in the
  // same call to stay aligned with links.
  mesh.outgoing[from].push_back(static_cast<std::uint32_t>(mesh.links.size()));
  mesh.links.push_back({mesh.tick, mesh.tick, from, to, 0.5f, kind});
  mesh.link_weight.push_back(clamp_unit(weight));
  if (mesh.links_created != UINT64_MAX) ++mesh.links_created;
  return true;
}

void excite_node(Mesh& mesh, std::uint32_t index, float amount) {
  if (index >= mesh.nodes.size() || is_free(mesh, index)) return;
  MeshNode& node = mesh.nodes[index];
  float& activation = mesh.activation[index];
  NodeState& state = mesh.state[index];
  const float x = amount > 0.0f ? amount : 0.0f;
  const float fatigue = node.fatigue;
  // The cap of 0.9 lets at least a tenth of any later excitation through. With activation 0.2,
  // fatigue 0.4 and amount 0.5, fatigue becomes 0.575 and activation 0.2 + 0.6 * 0.5 = 0.5.
  node.fatigue = std::min(fatigue + 0.35f * x, 0.9f);
  activation = clamp_unit(activation + (1.0f - fatigue) * x);  // the new fatigue damps later calls only
  node.touched = mesh.excited[index] = mesh.tick;
  // A weaker push raises the activation but leaves the node inhibited. Running before the next
  // test lets a woken node become active in the same call.
  if (state == NodeState::inhibited && x >= 0.2f) state = NodeState::loaded;
  if (state != NodeState::inhibited && activation >= kActiveThreshold) state = NodeState::active;
  if (!hot_queue_contains(mesh, index)) mesh.hot_queue.push_back(index);
}

// Linear in the queue's length; apply_changes marks the queued nodes itself rather than calling
// this for every change.
bool hot_queue_contains(const Mesh& mesh, std::uint32_t index) {
  return std::find(mesh.hot_queue.begin(), mesh.hot_queue.end(), index) != mesh.hot_queue.end();
}

bool node_is_protected(const MeshNode& node) { return (node.flags & (kFlagProtected | kFlagHexBound)) != 0; }

bool free_node(Mesh& mesh, std::uint32_t index) {
  if (!vacate(mesh, index)) return false;
  const std::uint32_t slot[] = {index};
  drop_links_touching(mesh, slot);
  return true;
}

// A repeated index is refused the second time, its role being free by then, so it is refunded and
// counted once: {4, 4} returns 1.
std::size_t free_nodes(Mesh& mesh, std::span<const std::uint32_t> indexes) {
  std::vector<std::uint32_t> freed;
  for (const std::uint32_t index : indexes) {
    if (vacate(mesh, index)) freed.push_back(index);
  }
  drop_links_touching(mesh, freed);
  return freed.size();
}

void write_verrou_node(Mesh& mesh, std::optional<std::uint32_t>& holder, std::optional<std::string_view> record) {
  if (record) {
    std::string label;
    label.reserve(kVerrouPrefix.size() + record->size());
    label.append(kVerrouPrefix).append(*record);
    // A live node is relabelled in place, at no energy cost and with its index unchanged; a blank
    // one is replaced by a new node.
    if (holder && *holder < mesh.nodes.size()) {
      MeshNode& held = mesh.nodes[*holder];
      if (mesh.state[*holder] != NodeState::empty && !held.label.empty()) {
        held.label = std::move(label);
        return;
      }
    }
    const NodeCreation made = create(mesh, NodeRole::memory, NodeClass::observation, std::move(label), 1.0f, "verrou");
    if (made.created) {
      mesh.nodes[made.index].flags |= kFlagProtected;
      holder = made.index;
    } else {
      // Forgetting the index makes the next call with a record try a creation again.
      holder.reset();
    }
    return;
  }
  const std::optional<std::uint32_t> index = std::exchange(holder, std::nullopt);
  if (!index || *index >= mesh.nodes.size()) return;
  // Must come before free_node, because vacate refuses a protected node.
  mesh.nodes[*index].flags &= static_cast<std::uint16_t>(~kFlagProtected);
  free_node(mesh, *index);  // a hex-bound or already free node stays as it is
}

// The switch has no default, so a compiler can warn about an enumerator left out; a value outside
// the enum yields an empty view.
std::string_view node_role_word(NodeRole role) {
  switch (role) {
    case NodeRole::free: return "free";
    case NodeRole::memory: return "memory";
    case NodeRole::compute: return "compute";
    case NodeRole::link: return "link";
    case NodeRole::gate: return "gate";
    case NodeRole::reflect: return "reflect";
  }
  return "";
}

std::string_view node_state_word(NodeState state) {
  switch (state) {
    case NodeState::empty: return "empty";
    case NodeState::loaded: return "loaded";
    case NodeState::active: return "active";
    case NodeState::processing: return "processing";
    case NodeState::inhibited: return "inhibited";
    case NodeState::stale: return "stale";
  }
  return "";
}

std::string_view mesh_regime_word(MeshRegime regime) {
  switch (regime) {
    case MeshRegime::ample: return "ample";
    case MeshRegime::nominal: return "nominal";
    case MeshRegime::frugal: return "frugal";
    case MeshRegime::critical: return "critical";
  }
  return "";
}

// Like the other word functions, returns views of string literals, which stay valid for the whole
// run.
std::string_view link_kind_word(LinkKind kind) {
  switch (kind) {
    case LinkKind::causality: return "causality";
    case LinkKind::contradiction: return "contradiction";
    case LinkKind::replacement: return "replacement";
    case LinkKind::membership: return "membership";
    case LinkKind::corroboration: return "corroboration";
    case LinkKind::refutation: return "refutation";
    case LinkKind::sequence: return "sequence";
  }
  return "";
}

}  // namespace quorv::substrate
