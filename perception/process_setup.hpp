#pragma once
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kPublisherQueueLimit = 256;
inline constexpr std::size_t kPublisherChecksPerRound = 4;

// The round's process facts from the process table, and this round's
// publisher checks: the newest queued paths first.
void process_setup(SubstrateState &state, Mesh &mesh, PassContext &pass);

// A path waits for its check unless it is cached, already queued, or the queue
// is full.
void queue_publisher_check(organs::Signatures &signatures, const std::string &path);

// An executable directly below system32, syswow64 or winsxs of the system root
// (or deeper), never through "..".
bool in_system_folders(std::string_view exe, std::string_view system_root);

}  // namespace quorv::substrate
