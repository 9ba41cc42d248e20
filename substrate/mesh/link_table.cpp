/*
 * Deletes marked links by sliding the survivors down in place, then rewrites the outgoing lists
 * with the new positions, keeping their order.
 */
#include "substrate/mesh/link_table.hpp"

#include <limits>

namespace quorv::substrate {

// doomed needs an entry for each link. With {0, 1, 0}, link 2 becomes link 1, and lists naming the
// old link 1 drop it.
std::uint64_t remove_links(Mesh& mesh, const std::vector<std::uint8_t>& doomed) {
  constexpr std::uint32_t kGone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> renumbered(mesh.links.size(), kGone);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    if (doomed[i]) continue;
    renumbered[i] = static_cast<std::uint32_t>(kept);
    mesh.link_weight[kept] = mesh.link_weight[i];
    mesh.links[kept++] = mesh.links[i];
  }
  const std::uint64_t removed = mesh.links.size() - kept;
  if (removed == 0) return 0;
  mesh.links.resize(kept);
  mesh.link_weight.resize(kept);
  for (std::vector<std::uint32_t>& list : mesh.outgoing) {
    std::size_t out = 0;
    for (const std::uint32_t link : list) {
      if (renumbered[link] != kGone) list[out++] = renumbered[link];
    }
    list.resize(out);
  }
  return removed;
}

}  // namespace quorv::substrate
