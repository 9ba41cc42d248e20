#pragma once
// A decision that needs a program's signer takes everything else when it
// sees its facts; only its signer's step waits, here, for the reading of the
// program's file made since the process was met. The file is read even once
// its process has ended. The decisions that wait here are questions about a
// program that may be at work on the user's files (a sweep, a decoy's touch),
// which wait a few rounds only: their files are read before the others.
#include <cstdint>
#include <optional>
#include <string>

#include "canal/inbox_event.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// The file the round's process `pid` waits for, while `signer_wait` says
// awaited, queued for its reading; none when its signer is settled or the
// wait is over.
std::optional<AwaitedSigner> awaited_signer(SubstrateState& state, const RoundProcessFacts& facts, std::uint32_t pid,
                                            std::uint64_t bound);

// What a waiting decision takes once its reading came, or once `bound`
// rounds passed in vain: then it takes the program as unsigned.
struct SettledSigner {
  std::optional<std::string> signer;
  bool system_program = false;
  bool unread = false;  // the wait ended without a reading
};
std::optional<SettledSigner> settle_signer(organs::Signatures& signatures, const AwaitedSigner& awaited,
                                           std::uint64_t bound);

// The step that tells the journal and the page a decision about `program`
// was taken without its signer: the program was taken as unsigned.
canal::TraceStep signer_unread_step(std::string program, std::uint64_t tick);

}  // namespace quorv::substrate
