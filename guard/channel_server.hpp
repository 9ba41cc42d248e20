#pragma once
#include <memory>

#include "canal/shared_state.hpp"

namespace quorv::guard {

// The pipe belongs to Administrators, which a standard user's program cannot
// name as an owner: the console checks the owner before it says anything.
// The system account and Administrators may do everything, the interactive
// user read and write (0x12019b: generic file reading and writing) but not
// create an instance of the pipe (0x4), which would let a user's program
// serve the guard's name beside it and take the console's connections.
inline constexpr const wchar_t* kChannelSddl = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;IU)";

// The guard's end of the pipe, run by the thread "quorv-canal" for the life of
// the process: pipe instances made as callers come, each served by a thread of
// its own, a few always free; the console's and the probe's visits one at a
// time (one that comes meanwhile is told the pipe is busy), a few unknown
// callers' short visits beside them; requests answered one after another.
// Never returns.
[[noreturn]] void serve_channel(std::shared_ptr<canal::SharedState> shared,
                                std::shared_ptr<canal::ChannelStatus> status);

}  // namespace quorv::guard
