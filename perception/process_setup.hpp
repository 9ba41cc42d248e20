#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

class PerceptionPlatform;

inline constexpr std::size_t kPublisherQueueLimit = 256;
// The files handed over to the large lane wait in a room of their own, so that
// huge files of many running processes leave the queue room for new programs.
inline constexpr std::size_t kLargeQueueLimit = 1024;
inline constexpr std::size_t kPublisherChecksPerRound = 4;
inline constexpr std::size_t kSignerCacheLimit = 4096;

// The round's process facts from the process table, and the publisher
// checks: the readings finished since the previous round are stored, each
// process without its signer asks for its file, and the next batch starts,
// read away from the loop (the oldest queued paths). Signed and system programs are those whose file was read, and its
// signer found, since they were met.
void process_setup(SubstrateState &state, Mesh &mesh, PassContext &pass);

// The places of the views in the table, by ascending pid; equal pids in the
// table's order.
std::vector<std::uint32_t> places_by_pid(const std::vector<organs::ProcessView> &views);

// A path a decision (or a question) waits for waits for a reading, and stays
// queued until it is read, unless it is already read or the room of such
// paths is full.
void queue_publisher_check(organs::Signatures &signatures, const std::string &path,
                           organs::Asker asker = organs::Asker::decision);

// What each lane read since the previous round, stored before any process
// takes its signer.
void take_finished_readings(organs::Signatures &signatures, PerceptionPlatform &system);
// The next batch of each lane, read away from the loop, unless one is under
// way. Throws, once every lane tried, when no thread could be started for one.
void start_next_readings(organs::Signatures &signatures, PerceptionPlatform &system);

// How long a decision that needs a program's signer waits for the reading of
// its file, in rounds: the firewall changes and the outgoing flows a minute;
// the file bursts and the decoy accesses, which may be a program at work on
// the user's files, three seconds.
inline constexpr std::uint64_t kSignerWaitRounds = 120;
inline constexpr std::uint64_t kUrgentSignerWaitRounds = 6;
// Said in the journal of a decision taken without the signer it waited for.
inline constexpr std::string_view kSignerUnread = " (signataire non lu)";

// Where the signer of the round's process `pid` stands for a decision that
// needs it: settled when its file was read since the process was met, or when
// the row names no file or no longer runs; awaited while fewer than `bound`
// rounds passed since the process was met; unread after, when the decision
// takes the process as unsigned.
enum class SignerWait { settled, awaited, unread };
SignerWait signer_wait(const SubstrateState &state, const RoundProcessFacts &facts, std::uint32_t pid,
                       std::uint64_t bound);

// The file of the round's process `pid` while the decisions that need its
// signer wait for it (`signer_wait` says awaited).
std::optional<AwaitedFile> awaited_file(const SubstrateState &state, const RoundProcessFacts &facts, std::uint32_t pid,
                                        std::uint64_t bound);

// A waiting decision's reading: none while it is awaited, and the file is
// asked for again by `asker`, in case its process ended before the reading;
// once it came, the reading; after `bound` rounds in vain, a null reading.
std::optional<const organs::CheckedSigner *> settle_awaited(organs::Signatures &signatures, const AwaitedFile &file,
                                                            std::uint64_t bound,
                                                            organs::Asker asker = organs::Asker::decision);

// The verified signer of the round's process `pid`, as its file was read since
// the process was met; none for an unsigned process or one not checked yet.
std::optional<std::string> checked_publisher(const SubstrateState &state, const RoundProcessFacts &facts,
                                             std::uint32_t pid);

}  // namespace quorv::substrate
