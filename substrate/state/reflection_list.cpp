/*
 * Walks the hypothesis slots, sorts each sufficiently active node into held or weighed, and adds
 * the owners of its active sources to that list. Owners keep the order of the mesh's links. The
 * lists hold views, so the owners' text must outlive them.
 */
#include "substrate/state/reflection_list.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

constexpr float kHeld = 0.6f;
constexpr float kWeighed = 0.3f;

void add_sources(const Mesh& mesh, std::uint32_t target, std::vector<std::string_view>& owners) {
  for (const MeshLink& link : mesh.links) {
    // The target was bounds-checked by the caller; the source index is checked here before it is
    // used.
    if (link.to != target || link.from >= mesh.nodes.size()) continue;
    const std::string_view owner = mesh.nodes[link.from].owner;
    if (mesh.activation[link.from] > 0.0f && !owner.empty() && std::ranges::find(owners, owner) == owners.end())
      owners.push_back(owner);
  }
}

}  // namespace

ReflectionLists reflection_list(const HypothesisSlots& hypotheses, const Mesh& mesh) {
  ReflectionLists lists;
  for (const std::optional<std::uint32_t>& slot : hypotheses) {
    if (!slot || *slot >= mesh.nodes.size()) continue;
    const float activation = mesh.activation[*slot];
    if (activation < kWeighed) continue;
    const bool thinking = mesh.node_class[*slot] == NodeClass::hypothesis && mesh.state[*slot] != NodeState::inhibited;
    add_sources(mesh, *slot, thinking && activation >= kHeld ? lists.held : lists.weighed);
  }
  return lists;
}

}  // namespace quorv::substrate
