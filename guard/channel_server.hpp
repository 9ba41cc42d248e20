#pragma once
#include <memory>

#include "canal/shared_state.hpp"

namespace quorv::guard {

// The guard's end of the pipe, run by the thread "quorv-canal" for the life of
// the process: several pipe instances, each served by a thread of its own; the
// console's and the probe's visits one at a time, unknown callers' short
// visits beside them; requests answered one after another. Never returns.
[[noreturn]] void serve_channel(std::shared_ptr<canal::SharedState> shared,
                                std::shared_ptr<canal::ChannelStatus> status);

}  // namespace quorv::guard
