#pragma once
// Trace records and the console's clipboard reports reach the pass a while
// after their process did what they say, when the pid they name may name
// another process. A record stamped with its time is the process's that had
// the pid at that time:
// - the process the table lists under the pid, when its row gives its
//   creation time and that time is not after the record's;
// - where the table gives no such time (the pid is not listed, or its
//   process is still starting), the process a start record of the pid began,
//   when the record is not older than that start;
// - else the process listed before under the pid (its former);
// - else a process the guard never knew.
// A record without a time, or of a pid whose listed process gives no creation
// time yet, is judged by the order of readings: the former's while the pid
// names no process, or names its first process since, until a start record
// of the pid comes.
//
// The records of a former, or of a process never known, are kept apart from
// the pid's own, under a key of their own: the sections judge them by the
// former's name, or by none, and act on no process; the pid's listed process
// starts from none of them.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "substrate/state/perception_record.hpp"

namespace quorv::substrate {

// Trace records come within a second or two of their process's end: a former
// is kept this many readings after the last one that listed it (10 s at two
// readings a second), and a record without a time is taken as its own up to
// the readings that follow the ten after it.
inline constexpr std::uint32_t kFormerReadings = 20;
inline constexpr std::uint32_t kFormerUntimedReadings = 10;

// The system takes process ids from a handle table, far below 2^30: a key's
// two high bits mark the records that are not the listed process's.
inline constexpr std::uint32_t kFormerKeyBit = 0x8000'0000u;
inline constexpr std::uint32_t kUnknownKeyBit = 0x4000'0000u;

inline std::uint32_t former_key(std::uint32_t pid) { return pid | kFormerKeyBit; }
inline std::uint32_t unknown_key(std::uint32_t pid) { return pid | kUnknownKeyBit; }
inline bool is_former_key(std::uint32_t key) { return (key & kFormerKeyBit) != 0; }
inline bool is_unknown_key(std::uint32_t key) { return (key & kFormerKeyBit) == 0 && (key & kUnknownKeyBit) != 0; }
// The pid a key was made from; a pid is its own key.
inline std::uint32_t pid_of_key(std::uint32_t key) { return key & ~(kFormerKeyBit | kUnknownKeyBit); }

struct ReadingFormers {
  std::map<std::uint32_t, FormerProcess> formers;
  // The pids whose former of the last round is no longer kept, or was
  // replaced by another: what is kept under its key goes.
  std::set<std::uint32_t> gone;
};

// The formers of this reading: the last round's, a reading older, while they
// are kept; and the processes the last reading listed and this one lists no
// more, or under whose pid it lists another. `last_listed` and `last_names`
// are the last reading's pids and names; `facts.given_again_names` names the
// process a pid given again named before.
ReadingFormers formers_of_reading(const std::map<std::uint32_t, FormerProcess> &last_round,
                                  const std::set<std::uint32_t> &last_listed,
                                  const std::map<std::uint32_t, std::string> &last_names,
                                  const RoundProcessFacts &facts);

// Whether the time of a record of `pid` tells whose it is: the record has a
// time and the table gives the creation time of the pid's listed process.
bool time_decides(const RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time);

// The key under which a record of `pid` stamped at `time` (0: not known) is
// kept and judged.
std::uint32_t record_key(const RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time);

// The key of a start record of `pid`: the pid's own, but for a start older
// than the creation of the process listed under the pid.
std::uint32_t start_key(const RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time);

// A start record of `pid`: with a time, the records of the pid not older are
// the starting process's; without, the pid's later records without a time are.
void note_start(RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time);

// The process a key's records are judged as when it is not the one the table
// lists under the pid: its former, or one never known (no name); none for a
// pid's own key.
const FormerProcess *former_of(const RoundProcessFacts &facts, std::uint32_t key);

// The same for a report that is not stamped with a time (the console's
// clipboard reports): the former's while the pid names no process, or names
// its first process since, whatever start record came.
const FormerProcess *former_at_reading(const RoundProcessFacts &facts, std::uint32_t pid);

}  // namespace quorv::substrate
