#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

class PerceptionPlatform;

inline constexpr std::size_t kPublisherQueueLimit = 256;
inline constexpr std::size_t kPublisherChecksPerRound = 4;

// The round's process facts from the process table, and the publisher
// checks: the readings finished since the previous round are stored, and the
// next batch starts, read away from the loop (the oldest queued path and the
// newest). Signed and system programs are those whose file was read, and its
// signer found, since they were met.
void process_setup(SubstrateState &state, Mesh &mesh, PassContext &pass);

// The places of the views in the table, by ascending pid; equal pids in the
// table's order.
std::vector<std::uint32_t> places_by_pid(const std::vector<organs::ProcessView> &views);

// A path waits for a reading unless it is already queued or read, or the
// queue is full.
void queue_publisher_check(organs::Signatures &signatures, const std::string &path);

// The batch read since the previous round, stored before any process takes
// its signer. A batch whose reading failed is lost: its paths are asked for
// again.
void take_finished_readings(organs::Signatures &signatures, PerceptionPlatform &system);
// The next batch, read away from the loop, unless one is under way.
void start_next_readings(organs::Signatures &signatures, PerceptionPlatform &system);

// The verified signer of the round's process `pid`, as its file was read since
// the process was met; none for an unsigned process or one not checked yet.
std::optional<std::string> checked_publisher(const SubstrateState &state, const RoundProcessFacts &facts,
                                             std::uint32_t pid);

}  // namespace quorv::substrate
