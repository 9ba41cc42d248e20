#pragma once
// The settings' trips to the disk: a save that fails is said, and tried again
// soon, so that no change looks kept that only memory holds.
#include <cstdint>

#include "substrate/state/journal_state.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// While the file lacks the settings in memory, the next save comes this soon.
inline constexpr std::uint32_t kSettingsRetryTicks = 600;

enum class SaveCause : std::uint8_t { change, periodic };

// Writes the settings vault when there is one. A failure is kept in
// `settings_unsaved` and journalled (after each change, and once for the
// periodic saves until one succeeds), and the next periodic save comes within
// kSettingsRetryTicks; the first save that succeeds after one that failed is
// journalled too.
void keep_settings(SubstrateState& state, JournalState& journal, SubstratePlatform& platform, std::uint64_t tick,
                   SaveCause cause);

}  // namespace quorv::substrate
