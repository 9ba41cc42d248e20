#pragma once
// What a distress press acts on: every suspect, and every running process
// whose suspect-making decision waits for its signer or whose sweep's
// question waits for hyp.rancon.
#include <cstdint>
#include <map>
#include <string>

#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// By pid: the suspects, then the running processes whose accusation waits for
// their file's reading (a started program's clues, a newcomer's flow, a file
// sweep) or for hyp.rancon (a concluded sweep's question).
std::map<std::uint32_t, std::string> press_targets(const SubstrateState& state);

}  // namespace quorv::substrate
