#pragma once
#include "substrate/mesh/mesh.hpp"

namespace quorv::substrate {

// One tick of the mesh's life: upkeep and regeneration, pressure and regime, decay, emission along the links of
// the hot nodes, hypothesis tempering, node states, forgetting, link pruning and the hot-queue trim. Depends on
// nothing but the mesh.
void mesh_cycle(Mesh& mesh);

}  // namespace quorv::substrate
