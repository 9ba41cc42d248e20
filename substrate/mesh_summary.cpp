/*
 * Condenses a mesh into counters in one walk over its nodes, then adds the sizes of its slot, link
 * and queue containers.
 */
#include "substrate/mesh_summary.hpp"

#include <set>
#include <string_view>
#include <utility>

namespace quorv::substrate {
namespace {

constexpr std::uint64_t kUnusedAge = 216'000;  // one hour of ticks

}  // namespace

MeshSummary mesh_summary(const Mesh& mesh) {
  MeshSummary summary;
  std::set<std::pair<NodeClass, std::string_view>> seen;
  for (const MeshNode& node : mesh.nodes) {
    summary.octets_contenu += node.label.size();
    if (node.state == NodeState::inhibited) ++summary.unites_inhibees;
    if (node.state == NodeState::empty || node.label.empty()) continue;
    ++summary.unites_chargees;
    // Copies are counted beyond the first: three loaded nodes with the same class and label add 2.
    if (!seen.emplace(node.node_class, node.label).second) ++summary.doublons;
    // A node excited at or after the current tick has idle 0; the unsigned subtraction would
    // otherwise wrap to a huge age.
    const std::uint64_t idle = mesh.tick > node.excited ? mesh.tick - node.excited : 0;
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
