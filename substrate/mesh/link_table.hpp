#pragma once
#include <cstdint>
#include <vector>

#include "substrate/mesh/mesh.hpp"

namespace quorv::substrate {

// Removes every link whose entry in `doomed` is non-zero, keeps the others in their order and rewrites every
// outgoing list with the new positions. Returns the number removed.
std::uint64_t remove_links(Mesh& mesh, const std::vector<std::uint8_t>& doomed);

}  // namespace quorv::substrate
