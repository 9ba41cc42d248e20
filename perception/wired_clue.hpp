#pragma once
// The clue node of the device, persistence and window sections: linked to its
// hypotheses first, then marked, excited, and linked from organe.processus.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

struct ClueWiring {
  std::vector<std::pair<std::size_t, float>> hypotheses;  // slot in HYPOTHESES, corroboration weight
  bool protect = false;                                   // flag 1 besides the perception mark
  float excitation = 0.0f;
  float organ_link = 0.0f;  // causality from organe.processus
};

// Links missing hypotheses or organ nodes are left out.
void wire_clue(const SubstrateState& state, Mesh& mesh, std::uint32_t node, const ClueWiring& wiring);

// None when the mesh refuses the node; nothing is wired then.
std::optional<std::uint32_t> lay_wired_clue(const SubstrateState& state, Mesh& mesh, std::string label, float weight,
                                            std::string_view owner, const ClueWiring& wiring);

}  // namespace quorv::substrate
