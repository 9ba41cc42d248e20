#pragma once
// Folders of the user's files in which files are being renamed, replaced or
// deleted, whatever program does it: ransom encryption that writes an
// encrypted copy and removes the source leaves many replaced files in one
// folder within a short time, even when the work is spread over processes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "substrate/state/file_tables.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kZoneBreachPaths = 30;
inline constexpr std::size_t kMaxZones = 96;
inline constexpr std::size_t kMaxZonePaths = 512;
inline constexpr std::size_t kMaxZoneExtensions = 16;
inline constexpr std::uint64_t kZoneLifetimeTicks = 216'000;  // one hour
inline constexpr std::uint64_t kZoneReportTicks = 18'000;     // five minutes

// A rename or deletion of `path`; not counted when programs write files of
// its extension in that folder anyway (an editor's save cycle).
void note_replacement(ZoneTable& zones, std::string_view path, std::uint64_t now);

// A file opened or created: its extension becomes one written in its folder.
void note_written_extension(ZoneTable& zones, std::string_view path, std::uint64_t now);

// Drops the zones whose last update is more than `limit` ticks before `now`.
void forget_older_than(ZoneTable& zones, std::uint64_t now, std::uint64_t limit);

// The breached zone (30 replaced paths or more) with the most paths, the last
// met on a tie; none when no zone is breached.
const Zone* largest_breached_zone(const ZoneTable& zones);

}  // namespace quorv::substrate
