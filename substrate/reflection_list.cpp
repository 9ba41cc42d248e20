/*
 * Lists the owners of the active nodes linked into the nodes the hypothesis slots point to, split
 * between held and weighed by the slot node's activation, class and state.
 */
#include "substrate/reflection_list.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

constexpr float kHeld = 0.6f;
constexpr float kWeighed = 0.3f;

void add_sources(const Mesh& mesh, std::uint32_t target, std::vector<std::string_view>& owners) {
  for (const MeshLink& link : mesh.links) {
    if (link.to != target || link.from >= mesh.nodes.size()) continue;
    const MeshNode& source = mesh.nodes[link.from];
    if (source.activation > 0.0f && !source.owner.empty() && std::ranges::find(owners, source.owner) == owners.end())
      owners.push_back(source.owner);
  }
}

}  // namespace

ReflectionLists reflection_list(const HypothesisSlots& hypotheses, const Mesh& mesh) {
  ReflectionLists lists;
  for (const std::optional<std::uint32_t>& slot : hypotheses) {
    if (!slot || *slot >= mesh.nodes.size()) continue;
    const MeshNode& node = mesh.nodes[*slot];
    if (node.activation < kWeighed) continue;
    const bool thinking = node.node_class == NodeClass::hypothesis && node.state != NodeState::inhibited;
    // An inhibited hypothesis at 0.7 still counts as weighed. Duplicates are sought only in the
    // list being filled, so one owner can stand in both.
    add_sources(mesh, *slot, thinking && node.activation >= kHeld ? lists.held : lists.weighed);
  }
  return lists;
}

}  // namespace quorv::substrate
