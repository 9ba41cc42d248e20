// The snapshot's view of the mesh: counts and energy, the most active nodes,
// the links between them, and the three paced organs.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "snapshot/photographie_sections.hpp"

namespace quorv::substrate::sections {
namespace {

// Orders floats as the total order does: -NaN, -inf, ..., -0, +0, ..., +inf,
// +NaN.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // For a negative float the shift gives 0x7FFFFFFF, which flips all bits but the sign, so that a
  // larger magnitude sorts lower; a positive one is left alone. -2.0 becomes 0xBFFFFFFF and -1.0
  // becomes 0xC07FFFFF, which is greater as a signed integer.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// A mask of three flag bits; any one of them makes write_nodes report the node as protected.
constexpr std::uint16_t kRecyclingExempt = 0x23;

}  // namespace

// Returns node indexes, highest activation first. Ties keep index order, so equal meshes give
// equal lists: activations 0.2, 0.9, 0.2 give 1, 0, 2.
std::vector<std::uint32_t> shown_nodes(const Mesh &mesh) {
  std::vector<std::uint32_t> order(mesh.nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
    // Integer keys are compared because a NaN among plain floats would break the consistent order
    // that sorting requires.
    return total_order_key(mesh.activation[a]) > total_order_key(mesh.activation[b]);
  });
  if (order.size() > kSnapshotNodeLimit) order.resize(kSnapshotNodeLimit);
  return order;
}

void write_mesh(SnapshotWriter &w, const Mesh &mesh) {
  std::uint64_t by_role[6] = {};
  std::uint64_t active = 0, inhibited = 0, stale = 0;
  float sum = 0.0f;
  // Starts at 0, so a mesh with only negative activations reports a peak of 0. A NaN never becomes
  // the peak, though it does spread into the sum and the mean.
  float peak = 0.0f;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const auto role = static_cast<std::size_t>(mesh.role[i]);
    // A role beyond the six is left out of the role counts but still counts in total_nodes.
    if (role < 6) ++by_role[role];
    active += mesh.state[i] == NodeState::active;
    inhibited += mesh.state[i] == NodeState::inhibited;
    stale += mesh.state[i] == NodeState::stale;
    sum += mesh.activation[i];
    peak = std::max(peak, mesh.activation[i]);
  }
  const float mean = mesh.nodes.empty() ? 0.0f : sum / static_cast<float>(mesh.nodes.size());

  w.key("mesh");
  w.begin_object();
  w.member_u64("tick", mesh.tick);
  w.member_u64("total_nodes", mesh.nodes.size());
  // The positions follow the numeric values of the roles, so renumbering the roles would put
  // counts under the wrong names.
  w.member_u64("free_nodes", by_role[0]);
  w.member_u64("memory_nodes", by_role[1]);
  w.member_u64("compute_nodes", by_role[2]);
  w.member_u64("link_nodes", by_role[3]);
  w.member_u64("gate_nodes", by_role[4]);
  w.member_u64("reflect_nodes", by_role[5]);
  w.member_u64("active_nodes", active);
  w.member_u64("inhibited_nodes", inhibited);
  w.member_u64("stale_nodes", stale);
  w.member_u64("total_links", mesh.links.size());
  w.member_f32("mean_activation", mean);
  w.member_f32("peak_activation", peak);
  w.member_f32("energy_available", mesh.energy_available);
  w.member_f32("energy_capacity", mesh.energy_capacity);
  w.member_f32("energy_used", mesh.energy_used);
  w.member_f32("energy_recovered", mesh.energy_recovered);
  w.member_string("regime", mesh_regime_word(mesh.regime));
  w.member_u64("reserve_floor", mesh.reserve_floor);
  w.member_u64("nodes_created", mesh.nodes_created);
  w.member_u64("nodes_recycled", mesh.nodes_recycled);
  w.member_u64("links_created", mesh.links_created);
  w.member_u64("links_pruned", mesh.links_pruned);
  w.key("pressure");
  w.begin_object();
  w.member_f32("load", mesh.pressure.load);
  w.member_f32("saturation", mesh.pressure.saturation);
  w.member_f32("gain", mesh.pressure.gain);
  w.member_f32("emission_threshold", mesh.pressure.emission_threshold);
  w.end_object();
  w.end_object();
}

void write_nodes(SnapshotWriter &w, const Mesh &mesh, const std::vector<std::uint32_t> &shown) {
  w.key("nodes");
  w.begin_array();
  for (const std::uint32_t index : shown) {
    const MeshNode &node = mesh.nodes[index];
    w.begin_object();
    // The id is the node's index in the mesh, the same number that a link's from and to carry.
    w.member_u64("id", index);
    w.member_string("role", node_role_word(mesh.role[index]));
    w.member_string("state", node_state_word(mesh.state[index]));
    w.member_f32("activation", mesh.activation[index]);
    w.member_bool("protected", (node.flags & kRecyclingExempt) != 0);
    w.member_bool("hex_bound", (node.flags & kFlagHexBound) != 0);
    w.end_object();
  }
  w.end_array();
}

void write_links(SnapshotWriter &w, const Mesh &mesh, const std::vector<std::uint32_t> &shown) {
  // One flag per node, so that checking a link's ends does not search the shown list each time.
  std::vector<bool> in_view(mesh.nodes.size(), false);
  for (const std::uint32_t index : shown) in_view[index] = true;
  // The range test comes first because a link may name an index past the last node; such a link is
  // treated as out of view.
  const auto visible = [&](std::uint32_t index) { return index < in_view.size() && in_view[index]; };

  w.key("links");
  w.begin_array();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    const MeshLink &link = mesh.links[i];
    // Counts the links written, not those looked at. When the limit cuts the list, the first in
    // storage order stay, whatever their weight.
    if (kept == kSnapshotLinkLimit) break;
    if (!visible(link.from) || !visible(link.to)) continue;
    ++kept;
    w.begin_object();
    w.member_u64("from", link.from);
    w.member_u64("to", link.to);
    w.member_string("kind", link_kind_word(link.kind));
    // Weights sit in a separate array parallel to the links, so the index is the link's storage
    // position and not `kept`.
    w.member_f32("weight", mesh.link_weight[i]);
    w.end_object();
  }
  w.end_array();
}

void write_organs(SnapshotWriter &w, const SnapshotInputs &in) {
  w.key("organs");
  w.begin_array();
  for (const OrganPulse &organ : in.organs) {
    w.begin_object();
    w.member_string("name", organ.name);
    w.member_u64("pulse_hz", organ.pulse_hz);
    w.member_u64("pulses", organ.pulses);
    w.member_f32("metabolism", organ.metabolism);
    w.end_object();
  }
  w.end_array();
}

}  // namespace quorv::substrate::sections
