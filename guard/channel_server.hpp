#pragma once
#include <memory>

#include "canal/shared_state.hpp"

namespace quorv::guard {

// The pipe belongs to Administrators, which a standard user's program cannot
// name as an owner: the console checks the owner before it says anything.
// The system account and Administrators may do everything, the interactive
// user read and write.
inline constexpr const wchar_t* kChannelSddl = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

// The guard's end of the pipe, run by the thread "quorv-canal" for the life of
// the process: several pipe instances, each served by a thread of its own; the
// console's and the probe's visits one at a time, unknown callers' short
// visits beside them; requests answered one after another. Never returns.
[[noreturn]] void serve_channel(std::shared_ptr<canal::SharedState> shared,
                                std::shared_ptr<canal::ChannelStatus> status);

}  // namespace quorv::guard
