#pragma once
// Witness mode: until the end the user set for it, the guard notes what it
// would do and acts on nothing.
#include <cstdint>

#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline bool witness_mode(const SubstrateState& state, std::uint64_t now_ms) {
  return state.vault && state.vault->baseline.temoin_fin_ms && now_ms < *state.vault->baseline.temoin_fin_ms;
}

}  // namespace quorv::substrate
