#pragma once
// Programs held suspended, and the marker "gel.marque" that lets a later run
// resume them when this one dies while holding them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "substrate/state/platform.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

using FrozenEntry = std::pair<std::uint32_t, std::string>;

// One "pid name" line per entry; malformed lines are skipped.
std::vector<FrozenEntry> parse_frozen_marker(std::string_view text);

// Writes one line per held program, or deletes the marker when none is held.
void save_frozen_marker(const FrozenPrograms& frozen);

// Resumes a held program and forgets it; false when the pid is not held.
bool unfreeze_process(FrozenPrograms& frozen, std::uint32_t pid);

// Ends a held program as it stands, still suspended, and forgets it; on an
// error it stays held and suspended.
std::expected<void, std::string> terminate_frozen(FrozenPrograms& frozen, std::uint32_t pid);

// Forgets the held programs that have exited; true when any was.
bool forget_exited_programs(FrozenPrograms& frozen);

// Resumes the programs an earlier run left suspended, only where the pid still
// belongs to a program of the recorded name (a reused pid is left alone), then
// deletes the marker. Returns the resumed programs in marker order.
std::vector<FrozenEntry> resume_leftover_holds(const FrozenPrograms& frozen, SubstratePlatform& platform);

// Same length and the same ASCII letters compared without case.
bool same_program_name(std::string_view a, std::string_view b);

}  // namespace quorv::substrate
