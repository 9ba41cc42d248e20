#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kPublisherQueueLimit = 256;
inline constexpr std::size_t kPublisherChecksPerRound = 4;

// The round's process facts from the process table, and this round's
// publisher checks: the newest queued paths first. Signed and system programs
// are those whose file's check is done.
void process_setup(SubstrateState &state, Mesh &mesh, PassContext &pass);

// The places of the views in the table, by ascending pid; equal pids in the
// table's order.
std::vector<std::uint32_t> places_by_pid(const std::vector<organs::ProcessView> &views);

// A path waits for its check unless it is cached, already queued, or the queue
// is full. Its cache entry, if it has one.
const organs::CheckedSigner *queue_publisher_check(organs::Signatures &signatures, const std::string &path);

}  // namespace quorv::substrate
