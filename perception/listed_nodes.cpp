#include "perception/listed_nodes.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

// The slot still holds the node laid in it: the mesh forgets unprotected
// nodes, and a freed slot is taken again by other nodes.
bool holds(const Mesh& mesh, const ListedNode& listed) {
  return listed.index < mesh.nodes.size() && mesh.role[listed.index] != NodeRole::free &&
         mesh.nodes[listed.index].created == listed.created;
}

void release(Mesh& mesh, std::uint32_t index) {
  mesh.nodes[index].flags &= static_cast<std::uint16_t>(~kFlagProtected);
  free_node(mesh, index);
}

}  // namespace

bool make_listed_room(Mesh& mesh, ListedShare& share, bool accuses) {
  std::erase_if(share.nodes, [&](const ListedNode& listed) { return !holds(mesh, listed); });
  if (share.laid_in_check >= kListedLaysEachCheck) return false;
  if (share.nodes.size() < kListedNodesEach) return true;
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
  if (holds(mesh, *found)) release(mesh, found->index);
  share.nodes.erase(found);
}

}  // namespace quorv::substrate
