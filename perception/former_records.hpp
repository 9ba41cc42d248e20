#pragma once
// Trace records and the console's clipboard reports reach the pass a while
// after their process did what they say. The records the pass takes for a pid
// whose process the table no longer lists, or that the table lists for the
// first time since another process ran under it, may be that other process's:
// they are judged by its name and act on no process, and the next process
// under the pid starts from none of them. A start record of the pid ends
// this: the records after it are the starting process's.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "substrate/state/perception_record.hpp"

namespace quorv::substrate {

// Trace records come within a second or two of their process's end; a pid
// that names no process keeps its former this many readings.
inline constexpr std::uint32_t kFormerUnlistedReadings = 10;

// The formers of this reading: the processes the last reading listed and this
// one lists no more, or under whose pid it lists another; and each of the
// last round's formers whose pid the last reading did not list, while this
// reading lists none under it (up to ten readings) or lists its first process
// since. `last_listed` and `last_names` are the last reading's pids and names.
std::map<std::uint32_t, FormerProcess> formers_of_reading(const std::map<std::uint32_t, FormerProcess> &last_round,
                                                          const std::set<std::uint32_t> &last_listed,
                                                          const std::map<std::uint32_t, std::string> &last_names,
                                                          const RoundProcessFacts &facts);

// The process the round's trace records of `pid` are judged as, when it is
// not the one the table lists; none otherwise.
const FormerProcess *former_of(const RoundProcessFacts &facts, std::uint32_t pid);

// The same for a report that is not ordered among the trace's records (the
// console's clipboard reports): the former's, whatever start record came.
const FormerProcess *former_at_reading(const RoundProcessFacts &facts, std::uint32_t pid);

// The formers the next round starts from: a pid whose start record came is
// its starting process's.
std::map<std::uint32_t, FormerProcess> formers_left(RoundProcessFacts &facts);

}  // namespace quorv::substrate
