#pragma once
// Body of the substrate thread "quorv-substrat".
#include <functional>
#include <memory>

#include "canal/shared_state.hpp"
#include "canal/substrate_start.hpp"
#include "substrate/state/publication.hpp"

namespace quorv::substrate {

// Serialises the state snapshot into the channel's slot; the guard provides it.
using Publisher = std::function<void(const Publication&)>;

// Sets up the substrate, runs its loop until the guard is told to stop, and
// returns once the journal has been written out and the end flags are set.
void substrat_run(std::shared_ptr<canal::SharedState> shared, canal::SubstrateStart start, Publisher publish);

}  // namespace quorv::substrate
