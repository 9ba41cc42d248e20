#pragma once
// A habit of this station: a program seen often, first seen before this run,
// and accused of nothing.
#include <string_view>

#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::uint32_t kHabitSightings = 11;  // more than this many

// The name is compared byte for byte with the newcomers and the accused.
bool is_habit(const SubstrateState& state, std::string_view program);

}  // namespace quorv::substrate
