#pragma once
// The sizes of the substrate's in-memory tables, for the memory report and the snapshot.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

using InventoryRow = std::pair<std::string_view, std::uint64_t>;

// Always the same 26 rows in the same order; changes nothing.
std::vector<InventoryRow> state_inventory(const SubstrateState& state);

}  // namespace quorv::substrate
