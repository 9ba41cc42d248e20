#pragma once
#include <memory>

#include "canal/shared_state.hpp"
#include "canal/substrate_start.hpp"

namespace quorv::guard {

// Body of "quorv-canal": serves the console's pipe for the life of the process.
void canal_thread_main(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status);

// Body of "quorv-substrat": the substrate loop; ends by itself.
void substrat_thread_main(std::shared_ptr<canal::SharedState> shared, canal::SubstrateStart start);

}  // namespace quorv::guard
