#pragma once
// Per-process bursts of file activity in the user's folders, as the kernel
// trace reports them: what a program touched, in how many folders, how often,
// and which extensions it read and renamed. A record lives until its process
// has been quiet for 60 rounds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "substrate/state/file_tables.hpp"

namespace quorv::substrate {

struct SubstrateState;

inline constexpr std::uint32_t kBurstKeepAliveRounds = 60;
inline constexpr std::size_t kMaxRenameExtensions = 16;
inline constexpr std::size_t kMaxReadExtensions = 32;
// A process that renamed or deleted this many files has destroyed some.
inline constexpr std::uint32_t kRenamesOfALoss = 30;

// One file event of the trace, in delivery order. `now` is the mesh tick, for
// the replaced-file zones the event also feeds.
void feed_file_event(SubstrateState& state, std::string_view path, std::uint32_t pid, bool rename_or_delete,
                     std::uint64_t now);

// Once per round after the intake: a record ends at its 60th quiet round.
void age_file_bursts(FileBurstTable& bursts);

struct BurstCandidate {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint32_t pid = 0;
  std::uint32_t renames = 0;
};

// Records that look like a sweep: at least 40 files in at least 2 folders,
// with no more than 12 operations per file.
std::vector<BurstCandidate> burst_candidates(const FileBurstTable& bursts);

// The paths the process touched in its current burst, sorted; empty when it
// has none.
std::vector<std::string> files_written_by(const SubstrateState& state, std::uint32_t pid);

}  // namespace quorv::substrate
