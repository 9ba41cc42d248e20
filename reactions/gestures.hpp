#pragma once
// The console's gestures, taken from the shared state once a tick after the
// hold decisions and applied in a fixed order, each journalled.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "canal/shared_state.hpp"
#include "responses/grant.hpp"

namespace quorv::substrate {

struct Substrate;
class SubstratePlatform;

// Tick step 12: lock outcomes and the lock request, answers, exceptions,
// answers applied, response setting, witness period, traps, witness end,
// distress shortcut, network restore, forgotten consents, granted exceptions;
// then the hold upkeep.
void apply_console_gestures(Substrate& s, canal::SharedState& shared, SubstratePlatform& platform);

// The shortcut's label once it is in force, or the catalogue key of what is
// wrong with it. The console holds the shortcut, so nothing waits on a listener.
std::expected<std::string, std::string> set_distress_combo(Substrate& s, std::uint32_t modifiers, std::uint32_t vk);

// The consents as the settings record keeps them; dropped without a record.
void store_consents(Substrate& s);

}  // namespace quorv::substrate
