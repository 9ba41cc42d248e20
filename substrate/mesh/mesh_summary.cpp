/*
 * Walks the slots once to count loaded, inhibited, repeated and long-idle nodes, then adds the
 * totals that are plain container sizes, leaving the mesh unchanged.
 */
#include "substrate/mesh/mesh_summary.hpp"

#include <set>
#include <string_view>
#include <utility>

namespace quorv::substrate {
namespace {

constexpr std::uint64_t kUnusedAge = 216'000;  // one hour of ticks

}  // namespace

MeshSummary mesh_summary(const Mesh& mesh) {
  MeshSummary summary;
  // The views point into the mesh's own labels, which hold still for the length of the call.
  std::set<std::pair<NodeClass, std::string_view>> seen;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const MeshNode& node = mesh.nodes[i];
    summary.octets_contenu += node.label.size();
    if (mesh.state[i] == NodeState::inhibited) ++summary.unites_inhibees;
    if (mesh.state[i] == NodeState::empty || node.label.empty()) continue;
    ++summary.unites_chargees;
    if (!seen.emplace(mesh.node_class[i], node.label).second) ++summary.doublons;
    // Held at 0 when excited is ahead of the tick; the unsigned difference would wrap to a huge
    // age.
    const std::uint64_t idle = mesh.tick > mesh.excited[i] ? mesh.tick - mesh.excited[i] : 0;
    if (!node_is_protected(node) && idle > kUnusedAge) ++summary.chargees_inutilisees;
  }
  summary.unites = mesh.nodes.size();
  summary.unites_libres = mesh.free_slots.size();
  summary.liaisons = mesh.links.size();
  for (const auto& list : mesh.outgoing) summary.liaisons_sortantes += list.size();
  summary.file_chaude = mesh.hot_queue.size();
  return summary;
}

}  // namespace quorv::substrate
