#pragma once
// The console's half of one exchange with the guard: one request frame out,
// one reply frame back, in the channel's own framing and messages.
#include <optional>

#include "canal/byte_stream.hpp"
#include "canal/guard_reply.hpp"
#include "canal/request.hpp"

namespace quorv::app {

// The guard's reply, or none when anything went wrong: the link reacts to
// every failure alike (the connection is dropped), so no detail is kept. The
// stream is out of step after a failure and must not be used again.
std::optional<canal::GuardReply> link_exchange(canal::ByteStream& stream, canal::Request request);

}  // namespace quorv::app
