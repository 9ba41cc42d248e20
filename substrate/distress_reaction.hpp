#pragma once
// The reaction to a distress press: every suspect and an unfamiliar foreground
// program are put to the user as questions (the hold logic freezes them), the
// emergency report is left in the guard's data folder, a "signal de detresse"
// node enters the mesh and a suspect event is journalled.
#include <cstdint>
#include <filesystem>
#include <string>

#include "organs/file_safety.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// Run by the round when a new press is seen outside the cooldown.
void distress_reaction(SubstrateState& state, Mesh& mesh, std::uint64_t unix_seconds);

// Writes `text` as "urgence.txt" in `folder`, created with its parents: a new
// file renamed over the name, never written through a file already there. A
// linked name is left alone (see organs::replace_file_no_follow).
organs::Replacement write_emergency_report(const std::filesystem::path& folder, const std::string& text);

}  // namespace quorv::substrate
