#pragma once
// Programs seen on this station before. With a vault they are remembered by
// keyed pseudonym, so the vault never holds a program name; without one, by
// name in memory for this run only.
#include <cstdint>
#include <string_view>

#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// With a vault the test ignores letter case (the pseudonym is of the
// lower-cased name); without one the name must match byte for byte.
bool is_familiar_program(const SubstrateState& state, std::string_view name);

// One more sighting, saturating at the largest count.
void remember_program(SubstrateState& state, std::string_view name);

// True for a familiar program, which is left as it is; an unfamiliar one is
// remembered with its first sighting. The same as the two calls above, with
// one pseudonym.
bool familiar_or_remembered(SubstrateState& state, std::string_view name);

// The user declared this process his for the run; a later name replaces an earlier one.
void remember_pid_name(SubstrateState& state, std::uint32_t pid, std::string_view name);

}  // namespace quorv::substrate
